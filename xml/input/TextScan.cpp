#include "TextScan.h"

#include "InputLimits.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

bool IsNameUnit(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || c >= 0x80;
}

namespace {

// The code units of a text in one of the encodings the linear pass reads, as characters;
// only ASCII ones matter to it.
struct CByteUnits {
    const unsigned char *m_p;
    size_t m_n;
    size_t size() const { return m_n; }
    char32_t operator[](size_t i) const { return m_p[i]; }
};

template <bool bBigEndian> struct CUtf16Units {
    const unsigned char *m_p;
    size_t m_n;
    size_t size() const { return m_n / 2; }
    char32_t operator[](size_t i) const {
        return bBigEndian ? char32_t(m_p[2 * i] << 8 | m_p[2 * i + 1])
                          : char32_t(m_p[2 * i] | m_p[2 * i + 1] << 8);
    }
};

template <bool bBigEndian> struct CUtf32Units {
    const unsigned char *m_p;
    size_t m_n;
    size_t size() const { return m_n / 4; }
    char32_t operator[](size_t i) const {
        const unsigned char *q = m_p + 4 * i;
        return bBigEndian
                   ? char32_t(q[0]) << 24 | char32_t(q[1]) << 16 | char32_t(q[2]) << 8 | q[3]
                   : char32_t(q[3]) << 24 | char32_t(q[2]) << 16 | char32_t(q[1]) << 8 | q[0];
    }
};

// An entity's name, units [from, to) of the text, in the parser's characters.
template <class Units>
void AppendName(const Units &units, size_t from, size_t to, std::u16string &name) {
    for (size_t i = from; i < to; ++i) {
        const char32_t c = units[i];
        if (c >= 0x10000) {
            name.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            name.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            name.push_back(static_cast<char16_t>(c));
        }
    }
}

void AppendName(const CByteUnits &units, size_t from, size_t to, std::u16string &name) {
    // UTF-8; a name in another 8-bit encoding matches no declaration, which the count of the
    // entity text allows for.
    if (!AppendUtf8ToUtf16(reinterpret_cast<const char *>(units.m_p + from), to - from, name))
        for (size_t i = from; i < to; ++i)
            name.push_back(units.m_p[i]);
}

// Whether a code unit continues the character before it (columns count characters).
bool Continues(const CByteUnits &, char32_t c) {
    return c >= 0x80 && c < 0xC0;
}
template <bool bBigEndian> bool Continues(const CUtf16Units<bBigEndian> &, char32_t c) {
    return c >= 0xDC00 && c < 0xE000;
}
template <bool bBigEndian> bool Continues(const CUtf32Units<bBigEndian> &, char32_t) {
    return false;
}

size_t FirstZero(const CByteUnits &u) {
    const void *zero = std::memchr(u.m_p, 0, u.m_n);
    return zero == nullptr ? u.m_n
                           : static_cast<size_t>(static_cast<const unsigned char *>(zero) - u.m_p);
}
template <class Units> size_t FirstZero(const Units &u) {
    size_t i = 0;
    while (i < u.size() && u[i] != 0)
        ++i;
    return i;
}

template <class Units> void FindZero(const Units &u, CTextScan &scan) {
    const size_t zero = FirstZero(u);
    if (zero == u.size())
        return;
    scan.m_nZeroLine = 1;
    scan.m_nZeroColumn = 1;
    for (size_t i = 0; i < zero; ++i) {
        if (u[i] == '\n') {
            ++scan.m_nZeroLine;
            scan.m_nZeroColumn = 1;
        } else if (!Continues(u, u[i])) {
            ++scan.m_nZeroColumn;
        }
    }
}

template <class Units> void Scan(const Units &u, CTextScan &scan) {
    FindZero(u, scan);
    constexpr size_t kReferenceLimit = 2000;
    const size_t n = u.size();
    size_t i = 0;
    size_t depth = 0;
    size_t references = 0;
    const auto at = [&](size_t where, const char *text) {
        for (size_t k = 0; text[k] != 0; ++k)
            if (where + k >= n || u[where + k] != static_cast<unsigned char>(text[k]))
                return false;
        return true;
    };
    const auto skipPast = [&](const char *close) {
        while (i < n && !at(i, close))
            ++i;
        i = i < n ? i + std::strlen(close) : n;
    };
    // A reference at i ('&'): counted, and after a document type tallied by name.
    const auto reference = [&] {
        if (++references > kReferenceLimit)
            scan.m_bManyReferences = true;
        if (!scan.m_bDoctype || i + 1 >= n || u[i + 1] == '#')
            return;
        size_t end = i + 1;
        while (end < n && end - i < 1000 && IsNameUnit(u[end]))
            ++end;
        if (end == i + 1 || end >= n || u[end] != ';')
            return;
        std::u16string name;
        AppendName(u, i + 1, end, name);
        if (name != u"lt" && name != u"gt" && name != u"amp" && name != u"apos" && name != u"quot")
            ++scan.m_references[name];
    };
    // Past a quoted value at i.
    const auto skipQuoted = [&](bool bTally) {
        const char32_t quote = u[i];
        for (++i; i < n && u[i] != quote; ++i) {
            if (u[i] != '&')
                continue;
            if (bTally)
                reference();
            else if (++references > kReferenceLimit)
                scan.m_bManyReferences = true;
        }
    };
    while (i < n) {
        const char32_t c = u[i];
        if (c == '&') {
            reference();
            ++i;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        references = 0;
        if (at(i, "<!--")) {
            skipPast("-->");
        } else if (at(i, "<![CDATA[")) {
            skipPast("]]>");
        } else if (at(i, "<?")) {
            skipPast("?>");
        } else if (at(i, "<!")) {
            // The document type declaration: its internal subset may hold quoted texts,
            // comments and declarations, each of which may contain '>'.
            const bool bDoctype = at(i, "<!DOCTYPE");
            size_t brackets = 0;
            for (i += 2; i < n; ++i) {
                const char32_t d = u[i];
                if (d == '"' || d == '\'') {
                    skipQuoted(false);
                } else if (at(i, "<!--")) {
                    skipPast("-->");
                    --i;
                } else if (d == '[') {
                    ++brackets;
                } else if (d == ']') {
                    brackets -= brackets > 0;
                } else if (d == '>' && brackets == 0) {
                    break;
                }
            }
            i += i < n;
            scan.m_bDoctype = scan.m_bDoctype || bDoctype;
        } else if (at(i, "</")) {
            depth -= depth > 0;
            skipPast(">");
        } else {
            // A start tag; '>' inside a quoted attribute value does not end it. Each attribute
            // has one quoted value.
            bool bEmpty = false;
            size_t attributes = 0;
            for (++i; i < n; ++i) {
                const char32_t d = u[i];
                if (d == '"' || d == '\'') {
                    ++attributes;
                    skipQuoted(true);
                    if (i == n)
                        break;
                } else if (d == '>') {
                    bEmpty = u[i - 1] == '/';
                    break;
                }
            }
            i += i < n;
            scan.m_maxAttributes = std::max(scan.m_maxAttributes, attributes);
            // An empty element is a level of its own too.
            scan.m_maxDepth = std::max(scan.m_maxDepth, depth + 1);
            if (scan.m_maxDepth > kMaxElementDepth)
                break;
            depth += !bEmpty;
        }
    }
}

// Encodings whose bytes below 0x80 are always ASCII characters, so that the markup can be
// read byte by byte.
bool IsAsciiCompatible(CString name) {
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *prefix : {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859-", "iso8859-",
                               "iso_8859-", "latin", "windows-", "cp12", "koi8"})
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            return true;
    return false;
}

// The encoding a text declares in its first line, or empty.
CString DeclaredEncoding(const CString &text) {
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0)
        return CString();
    const size_t end = text.find("?>", start);
    const size_t at = text.find("encoding", start);
    if (end == CString::npos || at == CString::npos || at > end)
        return CString();
    const size_t quote = text.find_first_of("\"'", at);
    if (quote == CString::npos || quote > end)
        return CString();
    const size_t close = text.find(text[quote], quote + 1);
    return close == CString::npos || close > end ? CString()
                                                 : text.substr(quote + 1, close - quote - 1);
}

} // namespace

CTextScan ScanText(const CString &text) {
    CTextScan scan;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    const auto starts = [&](std::initializer_list<int> bytes) {
        size_t k = 0;
        for (const int b : bytes)
            if (k >= n || p[k++] != b)
                return false;
        return true;
    };
    // By the byte-order mark, else by how "<?" of the declaration is spelt, as the parser
    // itself tells them apart.
    if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0x00, 0x00, 0x00, '<'}))
        Scan(CUtf32Units<true>{p, n}, scan);
    else if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({'<', 0x00, 0x00, 0x00}))
        Scan(CUtf32Units<false>{p, n}, scan);
    else if (starts({0xFE, 0xFF}) || starts({0x00, '<', 0x00, '?'}))
        Scan(CUtf16Units<true>{p, n}, scan);
    else if (starts({0xFF, 0xFE}) || starts({'<', 0x00, '?', 0x00}))
        Scan(CUtf16Units<false>{p, n}, scan);
    else if (DeclaredEncoding(text).empty() || IsAsciiCompatible(DeclaredEncoding(text)))
        Scan(CByteUnits{p, n}, scan);
    else
        scan.m_bUnreadable = true;
    return scan;
}
