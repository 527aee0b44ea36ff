#include "StreamDocument.h"

#include "xml/document/Windows1250.h"

#include <xercesc/util/XMLChar.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One reading of the text. Markup is ASCII in both encodings it reads, so it is looked at
// byte by byte; names and text are decoded.
class CScanner {
public:
    CScanner(const CString &text, std::vector<std::u16string> &names,
             const std::function<void(const std::vector<std::u16string> &)> *pRow)
        : m_p(reinterpret_cast<const unsigned char *>(text.data())), m_end(m_p + text.size()),
          m_bAll(true), m_names(names), m_pRow(pRow) {}
    // The text read a piece at a time: each row is read once at least `nAhead` bytes after its
    // start are in the buffer (or the rest of the text), and again with more when it needs them.
    CScanner(const CStreamDocument::CReadMore &read, size_t nAhead,
             std::vector<std::u16string> &names,
             const std::function<void(const std::vector<std::u16string> &)> *pRow)
        : m_p(nullptr), m_end(nullptr), m_bAll(false), m_pRead(&read),
          m_nAhead(std::max<size_t>(nAhead, 64)), m_names(names), m_pRow(pRow) {}

    bool Document() {
        Fill();
        if (!Declaration())
            return false;
        SkipSpace();
        if (!Take('<') || RawName() != "vertano_data")
            return false;
        SkipSpace();
        if (Take('/')) {
            if (!Take('>'))
                return false;
        } else if (!Take('>') || !Content()) {
            return false;
        }
        for (;;) {
            SkipSpace();
            if (m_p != m_end)
                return false;
            if (m_bAll)
                return true;
            Fill();
        }
    }

private:
    // At least the look-ahead's bytes from the current place on, or all that is left.
    void Fill() {
        const size_t nKept = static_cast<size_t>(m_end - m_p);
        if (m_bAll || nKept >= m_nAhead)
            return;
        if (m_buffer.size() < 2 * m_nAhead) {
            std::string larger(2 * m_nAhead, '\0');
            if (nKept != 0)
                std::memcpy(&larger[0], m_p, nKept);
            m_buffer.swap(larger);
        } else if (nKept != 0) {
            std::memmove(&m_buffer[0], m_p, nKept);
        }
        const size_t nAsked = m_buffer.size() - nKept;
        const size_t nGot = (*m_pRead)(&m_buffer[nKept], nAsked);
        if (nGot < nAsked)
            m_bAll = true;
        m_p = reinterpret_cast<const unsigned char *>(m_buffer.data());
        m_end = m_p + nKept + nGot;
    }
    // More than the buffer holds from the current place on.
    void Grow() {
        m_nAhead = 2 * static_cast<size_t>(m_end - m_p) + m_nAhead;
        Fill();
    }

    bool Take(char c) {
        if (m_p == m_end || *m_p != static_cast<unsigned char>(c))
            return false;
        ++m_p;
        return true;
    }
    bool TakeWord(const char *word) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }
    // True when there was any.
    bool SkipSpace() {
        const unsigned char *start = m_p;
        while (m_p != m_end && IsSpace(*m_p))
            ++m_p;
        return m_p != start;
    }
    bool Equals() {
        SkipSpace();
        if (!Take('='))
            return false;
        SkipSpace();
        return true;
    }
    // A quoted value of ASCII letters, digits and - . _
    bool Quoted(std::string &value) {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        const unsigned char quote = *m_p++;
        value.clear();
        while (m_p != m_end && *m_p != quote) {
            const unsigned char c = *m_p++;
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_'))
                return false;
            value.push_back(static_cast<char>(c));
        }
        return Take(static_cast<char>(quote));
    }

    bool Declaration() {
        // A byte-order mark, or text in UTF-16 or UTF-32, is left to the parser.
        if (m_p != m_end && (*m_p == 0xEF || *m_p == 0xFE || *m_p == 0xFF || *m_p == 0))
            return false;
        if (!TakeWord("<?xml")) {
            m_bUtf8 = true;
            return true;
        }
        std::string value;
        if (!SkipSpace() || !TakeWord("version") || !Equals() || !Quoted(value) || value != "1.0")
            return false;
        m_bUtf8 = true;
        bool bSpace = SkipSpace();
        if (bSpace && TakeWord("encoding")) {
            if (!Equals() || !Quoted(value))
                return false;
            if (value == "UTF-8" || value == "utf-8")
                m_bUtf8 = true;
            else if (value == "windows-1250")
                m_bUtf8 = false;
            else
                return false;
            bSpace = SkipSpace();
        }
        if (bSpace && TakeWord("standalone")) {
            if (!Equals() || !Quoted(value) || (value != "yes" && value != "no"))
                return false;
            SkipSpace();
        }
        return TakeWord("?>");
    }

    // The character at the current place, decoded and moved past; false when the bytes are not
    // one in the encoding, or it is none XML allows.
    bool Character(char32_t &c) {
        const unsigned char b = *m_p;
        if (b < 0x80) {
            ++m_p;
            c = b;
            return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        }
        if (!m_bUtf8) {
            ++m_p;
            const int character = Windows1250Character(b);
            c = static_cast<char32_t>(character);
            return character >= 0;
        }
        size_t nMore = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            nMore = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nMore = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            nMore = 3;
            c = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(m_end - m_p) <= nMore)
            return false;
        ++m_p;
        for (size_t i = 0; i < nMore; ++i) {
            const unsigned char next = *m_p++;
            if (next < (i == 0 ? low : 0x80) || next > (i == 0 ? high : 0xBF))
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        return IsXmlCharacter(c);
    }
    static bool IsXmlCharacter(char32_t c) {
        if (c >= 0x10000)
            return c <= 0x10FFFF;
        return xercesc::XMLChar1_0::isXMLChar(static_cast<XMLCh>(c));
    }
    static void Append(std::u16string &text, char32_t c) {
        if (c < 0x10000) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }

    // An element name's bytes, up to the white space, '/' or '>' after it.
    std::string_view RawName() {
        const unsigned char *begin = m_p;
        while (m_p != m_end && !IsSpace(*m_p) && *m_p != '/' && *m_p != '>')
            ++m_p;
        return {reinterpret_cast<const char *>(begin), static_cast<size_t>(m_p - begin)};
    }
    // Whether a name's bytes are one name without a prefix; `name` gets it decoded.
    bool Decoded(std::string_view raw, std::u16string &name) {
        name.clear();
        const unsigned char *const p = m_p;
        const unsigned char *const end = m_end;
        m_p = reinterpret_cast<const unsigned char *>(raw.data());
        m_end = m_p + raw.size();
        bool bDecoded = true;
        while (bDecoded && m_p != m_end) {
            char32_t c = 0;
            bDecoded = Character(c);
            Append(name, c);
        }
        m_p = p;
        m_end = end;
        return bDecoded && !name.empty() && name.find(u':') == std::u16string::npos &&
               xercesc::XMLChar1_0::isValidName(name.data(), name.size());
    }

    // The rest of an end tag after its "</", for an element whose name has the bytes `raw`.
    bool EndTag(std::string_view raw) {
        if (RawName() != raw)
            return false;
        SkipSpace();
        return Take('>');
    }

    // A start tag after its "<": false when it is anything else. `bEmpty` tells of "<name/>".
    bool StartTag(std::string_view &raw, bool &bEmpty) {
        raw = RawName();
        if (raw.empty())
            return false;
        SkipSpace();
        bEmpty = Take('/');
        return Take('>');
    }

    // The rows, after the document element's start tag, up to its end tag.
    bool Content() {
        size_t nRows = 0;
        std::string_view row;
        std::u16string name;
        for (;;) {
            Fill();
            const unsigned char *const start = m_p;
            const EItem item = Item(nRows == 0, row, name);
            if (item == EItem::Broken && !m_bAll) {
                // Perhaps only cut off by the end of the buffer: again, with more of the text.
                m_p = start;
                if (nRows == 0) {
                    m_rawNames.clear();
                    if (m_pRow == nullptr)
                        m_names.clear();
                }
                Grow();
                continue;
            }
            if (item != EItem::Row)
                return item == EItem::End;
            ++nRows;
            if (m_pRow != nullptr)
                (*m_pRow)(m_values);
        }
    }

    enum class EItem { Row, End, Broken };
    // A row, or the document element's end tag, after the white space before it.
    EItem Item(bool bFirst, std::string_view &row, std::u16string &name) {
        SkipSpace();
        if (!Take('<'))
            return EItem::Broken;
        if (Take('/'))
            return EndTag("vertano_data") ? EItem::End : EItem::Broken;
        bool bEmpty = false;
        if (!StartTag(row, bEmpty))
            return EItem::Broken;
        // Rows mostly have one name: each new one is looked at.
        if (row != m_validRow) {
            if (!Decoded(row, name))
                return EItem::Broken;
            if (bFirst)
                m_rowName = name;
            else
                m_bOneRowName = false;
            m_validRow = row;
        }
        if (!Row(bFirst, bEmpty) || (!bEmpty && !EndTag(row)))
            return EItem::Broken;
        return EItem::Row;
    }

    // A row's columns, after its start tag, up to its end tag's "</".
    bool Row(bool bFirst, bool bEmpty) {
        size_t nColumns = 0;
        std::string_view column;
        while (!bEmpty) {
            if (SkipSpace())
                m_bSpaceInRows = true;
            if (!Take('<'))
                return false;
            if (Take('/'))
                break;
            bool bEmptyColumn = false;
            if (!StartTag(column, bEmptyColumn))
                return false;
            if (bFirst) {
                if (!Decoded(column, m_name))
                    return false;
                m_rawNames.emplace_back(column);
                if (m_pRow == nullptr)
                    m_names.push_back(m_name);
            } else if (nColumns >= m_rawNames.size() ||
                       std::string_view(m_rawNames[nColumns]) != column) {
                // The same bytes are the same name.
                return false;
            }
            if (m_values.size() <= nColumns)
                m_values.emplace_back();
            std::u16string *pValue = m_pRow != nullptr ? &m_values[nColumns] : nullptr;
            if (pValue != nullptr)
                pValue->clear();
            if (!bEmptyColumn && (!Text(pValue) || !Take('<') || !Take('/') || !EndTag(column)))
                return false;
            ++nColumns;
        }
        return nColumns == m_rawNames.size();
    }

    // A column's text, up to the '<' after it, into `pValue` when given.
    bool Text(std::u16string *pValue) {
        const unsigned char *start = m_p;
        bool bSpaceOnly = true;
        while (m_p != m_end) {
            const unsigned char b = *m_p;
            if (b >= 0x20 && b < 0x80 && b != '<' && b != '&' && b != '>') {
                // Most of a text: printable ASCII, which stands for itself.
                const unsigned char *run = m_p;
                while (m_p != m_end && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '<' && *m_p != '&' &&
                       *m_p != '>')
                    ++m_p;
                if (pValue != nullptr)
                    pValue->append(run, m_p);
                for (const unsigned char *q = run; bSpaceOnly && q != m_p; ++q)
                    bSpaceOnly = *q == ' ';
                continue;
            }
            if (b == '<')
                break;
            char32_t c = 0;
            if (b == '&') {
                ++m_p;
                if (!Reference(c))
                    return false;
            } else {
                // A carriage return is read as a line feed, "]]>" is not allowed.
                if (b == '\r' || (b == '>' && m_p - start >= 2 && m_p[-1] == ']' && m_p[-2] == ']'))
                    return false;
                if (!Character(c))
                    return false;
            }
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                bSpaceOnly = false;
            if (pValue != nullptr)
                Append(*pValue, c);
        }
        // A text of white space alone, however written, might be stripped by the stylesheet.
        return !(bSpaceOnly && m_p != start);
    }

    // After "&", up to and with its ";".
    bool Reference(char32_t &c) {
        static const struct {
            const char *m_name;
            char16_t m_c;
        } kEntities[] = {
            {"lt;", u'<'}, {"gt;", u'>'}, {"amp;", u'&'}, {"apos;", u'\''}, {"quot;", u'"'}};
        for (const auto &entity : kEntities)
            if (TakeWord(entity.m_name)) {
                c = entity.m_c;
                return true;
            }
        if (!Take('#'))
            return false;
        const bool bHex = Take('x');
        c = 0;
        size_t nDigits = 0;
        for (; m_p != m_end && *m_p != ';'; ++m_p, ++nDigits) {
            const unsigned char d = *m_p;
            unsigned digit = 0;
            if (d >= '0' && d <= '9')
                digit = d - '0';
            else if (bHex && d >= 'a' && d <= 'f')
                digit = d - 'a' + 10;
            else if (bHex && d >= 'A' && d <= 'F')
                digit = d - 'A' + 10;
            else
                return false;
            c = c * (bHex ? 16 : 10) + digit;
            if (c > 0x10FFFF)
                return false;
        }
        return nDigits != 0 && Take(';') && IsXmlCharacter(c);
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    bool m_bAll; // the text's end is the buffer's
    const CStreamDocument::CReadMore *m_pRead = nullptr;
    size_t m_nAhead = 0;
    std::string m_buffer;
    bool m_bUtf8 = true;
    std::vector<std::u16string> &m_names;
    const std::function<void(const std::vector<std::u16string> &)> *m_pRow;
    std::vector<std::u16string> m_values;
    std::vector<std::string> m_rawNames; // the first row's columns' names, as bytes
    std::string m_validRow;              // a row name looked at
    std::u16string m_name;

public:
    bool m_bSpaceInRows = false;
    bool m_bOneRowName = true;
    std::u16string m_rowName;
};

} // namespace

template <class TSource> bool CStreamDocument::ReadFrom(const TSource &source) {
    m_names.clear();
    CScanner scanner = source(m_names, nullptr);
    if (!scanner.Document()) {
        m_names.clear();
        return false;
    }
    m_rowName = scanner.m_rowName;
    m_bPlainRows = !scanner.m_bSpaceInRows && scanner.m_bOneRowName;
    return true;
}

bool CStreamDocument::Read(const CString &text) {
    return ReadFrom([&](std::vector<std::u16string> &names, const CRowHandler *pRow) {
        return CScanner(text, names, pRow);
    });
}

bool CStreamDocument::Read(const CReadMore &read) {
    return ReadFrom([&](std::vector<std::u16string> &names, const CRowHandler *pRow) {
        return CScanner(read, m_nAhead, names, pRow);
    });
}

bool CStreamDocument::Rows(const CString &text, const CRowHandler &row) const {
    std::vector<std::u16string> names = m_names;
    return CScanner(text, names, &row).Document();
}

bool CStreamDocument::Rows(const CReadMore &read, const CRowHandler &row) const {
    std::vector<std::u16string> names = m_names;
    return CScanner(read, m_nAhead, names, &row).Document();
}
