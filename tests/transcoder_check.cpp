// Checks the table transcoder for windows-1250 against ICU: the same XML text from the DOM
// writer, the same result from the XSLT processor reading windows-1250 and writing
// windows-1250, and the same error texts, for every character of the Basic Multilingual Plane
// and the awkward cases (surrogates, control characters, unmapped bytes). Each case runs once
// with ICU alone and once with the table transcoder registered, each in its own initialisation
// of the libraries.
//
// The differences are deliberate and named here, nothing else may differ: ICU claims 65
// invisible characters it then writes as nothing and writes U+0081, U+0083, U+0088, U+0090 and
// U+0098 as the bytes windows-1250 leaves undefined (and reads those bytes back as them); the
// table has none of them, so they become references and the bytes are refused. ICU also
// claims half a surrogate pair, which loses the first character beyond the plane in a text.

#include "xml/document/Windows1250.h"
#include "xml/document/Windows1250Transcoder.h"

#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_USE
using XALAN_CPP_NAMESPACE::XalanTransformer;
using XALAN_CPP_NAMESPACE::XSLTInputSource;
using XALAN_CPP_NAMESPACE::XSLTResultTarget;

namespace {

// The characters ICU and the table deliberately disagree on.
bool IsDeliberateDifference(char32_t c) {
    static const std::pair<char32_t, char32_t> kRanges[] = {
        {0x0081, 0x0081}, {0x0083, 0x0083}, {0x0088, 0x0088}, {0x0090, 0x0090}, {0x0098, 0x0098},
        {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
    };
    for (const auto &range : kRanges)
        if (c >= range.first && c <= range.second)
            return true;
    return false;
}

std::string Narrow(const XMLCh *text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// One round of the libraries, with or without the table transcoder.
std::string WithLibraries(bool bTables, const std::function<std::string()> &work) {
    XMLPlatformUtils::Initialize();
    if (bTables)
        RegisterWindows1250Transcoder();
    XalanTransformer::initialize();
    std::string out;
    try {
        out = work();
    } catch (const XMLException &e) {
        out = "XMLException: " + Narrow(e.getMessage());
    } catch (const DOMLSException &e) {
        out = "DOMLSException: " + Narrow(e.getMessage());
    } catch (const DOMException &e) {
        out = "DOMException: " + Narrow(e.getMessage());
    }
    XalanTransformer::terminate();
    XMLPlatformUtils::Terminate();
    XalanTransformer::ICUCleanUp();
    return out;
}

template <class T> struct CRelease {
    void operator()(T *p) const { p->release(); }
};

// Builds <vertano_data><row><c>text</c>...</row></vertano_data> and writes it the way the
// processor does.
std::string Serialize(const std::vector<std::u16string> &texts, const std::u16string &column) {
    const XMLCh core[] = u"Core";
    DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(core);
    std::unique_ptr<DOMDocument, CRelease<DOMDocument>> doc(
        impl->createDocument(nullptr, u"vertano_data", nullptr));
    DOMElement *row = doc->createElement(u"row");
    doc->getDocumentElement()->appendChild(row);
    for (const std::u16string &text : texts) {
        DOMElement *cell = doc->createElement(column.c_str());
        row->appendChild(cell);
        cell->appendChild(doc->createTextNode(text.c_str()));
    }
    const XMLCh ls[] = u"LS";
    DOMImplementation *lsImpl = DOMImplementationRegistry::getDOMImplementation(ls);
    std::unique_ptr<DOMLSSerializer, CRelease<DOMLSSerializer>> writer(
        lsImpl->createLSSerializer());
    writer->setNewLine(nullptr);
    std::unique_ptr<DOMLSOutput, CRelease<DOMLSOutput>> output(lsImpl->createLSOutput());
    output->setEncoding(u"windows-1250");
    MemBufFormatTarget target(1023);
    output->setByteStream(&target);
    writer->write(doc.get(), output.get());
    return std::string(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
}

std::string Transform(const std::string &xml, const std::string &xslt) {
    std::istringstream xmlStream(xml);
    std::istringstream xsltStream(xslt);
    XSLTInputSource xmlSource(&xmlStream);
    XSLTInputSource xsltSource(&xsltStream);
    std::ostringstream result;
    XSLTResultTarget target(result);
    XalanTransformer transformer;
    transformer.setWarningStream(nullptr);
    const int code = transformer.transform(xmlSource, xsltSource, target);
    return result.str() + "\n[code " + std::to_string(code) + "] " + transformer.getLastError();
}

std::u16string Chars(char32_t from, char32_t to) {
    std::u16string out;
    for (char32_t c = from; c <= to; ++c) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

int g_nFailed = 0;
int g_nPassed = 0;

void Compare(const char *name, const std::function<std::string()> &work) {
    const std::string icu = WithLibraries(false, work);
    const std::string tables = WithLibraries(true, work);
    if (icu == tables) {
        ++g_nPassed;
        std::printf("same      %s (%zu bytes)%s%s\n", name, icu.size(),
                    icu.size() < 400 ? ": " : "", icu.size() < 400 ? icu.c_str() : "");
        return;
    }
    ++g_nFailed;
    size_t at = 0;
    while (at < icu.size() && at < tables.size() && icu[at] == tables[at])
        ++at;
    std::printf("DIFFERENT %s at byte %zu of %zu/%zu\n  icu:    %.80s\n  tables: %.80s\n", name, at,
                icu.size(), tables.size(), icu.c_str() + std::min(at, icu.size()),
                tables.c_str() + std::min(at, tables.size()));
}

// A case where the table transcoder must give exactly `expected`, whatever ICU gives.
void Expect(const char *name, const std::function<std::string()> &work,
            const std::string &expected) {
    const std::string tables = WithLibraries(true, work);
    if (tables == expected) {
        ++g_nPassed;
        std::printf("expected  %s: %s\n", name, tables.c_str());
        return;
    }
    ++g_nFailed;
    std::printf("WRONG     %s\n  expected: %s\n  tables:   %s\n", name, expected.c_str(),
                tables.c_str());
}

// Every character of the plane on which ICU's converter and the one table disagree, as
// "U+XXXX " each, and the same list of the named differences.
std::string IcuTableDifferences(bool bNamed) {
    std::string out;
    const auto work = [&] {
        XMLTransService::Codes code = XMLTransService::Ok;
        std::unique_ptr<XMLTranscoder> icu(
            XMLPlatformUtils::fgTransService->makeNewTranscoderFor(kWindows1250, code, 16));
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            int icuByte = -1;
            if (icu->canTranscodeTo(c)) {
                const XMLCh ch = static_cast<XMLCh>(c);
                XMLByte bytes[8] = {};
                XMLSize_t eaten = 0;
                const XMLSize_t n = icu->transcodeTo(&ch, 1, bytes, sizeof bytes, eaten,
                                                     XMLTranscoder::UnRep_Throw);
                icuByte = n == 1 ? bytes[0] : -2;
            }
            if (bNamed ? IsDeliberateDifference(c) : icuByte != Windows1250Byte(c)) {
                char text[16];
                std::snprintf(text, sizeof text, "U+%04X ", static_cast<unsigned>(c));
                out += text;
            }
        }
        return out;
    };
    return WithLibraries(false, work);
}

} // namespace

int main() {
    {
        const std::string named = IcuTableDifferences(true);
        const std::string found = IcuTableDifferences(false);
        ++(named == found ? g_nPassed : g_nFailed);
        std::printf("%s ICU and the table differ on the named characters only\n  named: %s\n"
                    "  found: %s\n",
                    named == found ? "same     " : "DIFFERENT", named.c_str(), found.c_str());
    }

    // Every character of the plane that XML allows, in text nodes of 64, each run followed by
    // the characters that must be escaped.
    std::vector<std::u16string> plane;
    for (char32_t c = 0x20; c < 0xFFFE; c += 64) {
        std::u16string text;
        for (char32_t d = c; d < c + 64 && d < 0xFFFE; ++d)
            if ((d < 0xD800 || d > 0xDFFF) && !IsDeliberateDifference(d))
                text += static_cast<char16_t>(d);
        plane.push_back(text + u"&<>\"'");
    }
    Compare("writer: every BMP character", [&] { return Serialize(plane, u"c"); });
    Compare("writer: every BMP character, one per node", [&] {
        std::vector<std::u16string> one;
        for (char32_t c = 0x20; c < 0xFFFE; ++c)
            if ((c < 0xD800 || c > 0xDFFF) && !IsDeliberateDifference(c))
                one.push_back(std::u16string(1, static_cast<char16_t>(c)) + u"a");
        return Serialize(one, u"c");
    });
    // Characters as code units, so the cases do not depend on how this file is encoded:
    // U+010D c with caron, U+0159 r with caron, U+017E z with caron, U+540D U+524D two CJK.
    struct CWriterCase {
        const char *m_name;
        std::vector<std::u16string> m_texts;
        std::u16string m_column;
    };
    const CWriterCase writerCases[] = {
        {"a lone high surrogate",
         {u"a\xD83D"
          u"b\x010D",
          u"\x0159"},
         u"c"},
        {"a lone low surrogate",
         {u"a\xDE00"
          u"b\x010D",
          u"\x0159"},
         u"c"},
        {"control characters",
         {u"a\x01"
          u"b",
          u"\x010D"},
         u"c"},
        {"C1 controls and DEL",
         {Chars(0x7F, 0x80) + u"\x0082" + Chars(0x84, 0x87) + Chars(0x89, 0x8F) +
              Chars(0x91, 0x97) + Chars(0x99, 0x9F),
          u"\x010D"},
         u"c"},
        {"a name outside windows-1250", {u"a"}, u"\x540D\x524D"},
        {"a Czech name", {u"a"}, u"\x010D\x00EDslo"},
        {"a name beyond the plane", {u"a"}, u"n" + Chars(0x10000, 0x10000)},
    };
    for (const CWriterCase &c : writerCases)
        Compare((std::string("writer: ") + c.m_name).c_str(),
                [&] { return Serialize(c.m_texts, c.m_column); });

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\" "
                                    "standalone=\"no\" ?><vertano_data><row>";
    Expect(
        "writer: the named characters become references",
        [&] {
            return Serialize({u"a\x200B"
                              u"b\x0081"
                              u"c\xFEFF\x2060\xFE0F"},
                             u"c");
        },
        declaration + "<c>a&#x200B;b&#x81;c&#xFEFF;&#x2060;&#xFE0F;</c></row></vertano_data>");
    Expect(
        "writer: characters beyond the plane are whole references",
        [&] {
            return Serialize({Chars(0x1F600, 0x1F601) + u"\x010D", u"x\xD83D\xDE00"}, u"c");
        },
        declaration + "<c>&#x1F600;&#x1F601;\xE8</c><c>x&#x1F600;</c></row></vertano_data>");

    // Reading windows-1250: every byte that may stand in text, then the generated document.
    const std::string copy = "<xsl:stylesheet version=\"1.0\" "
                             "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                             "<xsl:output method=\"xml\" encoding=\"UTF-8\"/>"
                             "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>"
                             "</xsl:stylesheet>";
    std::string bytes = "<?xml version=\"1.0\" encoding=\"windows-1250\"?><t>";
    for (int b = 0x20; b < 0x100; ++b)
        if (b != '<' && b != '&' && Windows1250Character(static_cast<unsigned char>(b)) >= 0)
            bytes += static_cast<char>(b);
    bytes += "</t>";
    Compare("parser: every byte", [&] { return Transform(bytes, copy); });
    const auto withByte = [&](int b) {
        return Transform("<?xml version=\"1.0\" encoding=\"windows-1250\"?><t>a" +
                             std::string(1, static_cast<char>(b)) + "\xE8</t>",
                         copy);
    };
    Compare("parser: the byte 127", [&] { return withByte(0x7F); });
    for (int b : {0x81, 0x83, 0x88, 0x90, 0x98})
        Expect(("parser: the undefined byte " + std::to_string(b)).c_str(),
               [&] { return withByte(b); },
               "\n[code -2] SAXParseException: invalid multi-byte sequence (Occurred in an "
               "unknown entity, at line 1, column 46.)");
    Compare("parser: the encoding spelt in capitals", [&] {
        return Transform("<?xml version=\"1.0\" encoding=\"WINDOWS-1250\"?><t>\xE8\x8A</t>", copy);
    });

    // Writing windows-1250 from the XSLT processor: every character of the plane.
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>";
    for (char32_t c = 0x20; c < 0xFFFE; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == '<' || c == '&' || IsDeliberateDifference(c))
            continue;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    utf8 += "\xF0\x9F\x98\x80</t>";
    for (const char *method : {"xml", "html", "text"}) {
        const std::string out = std::string("<xsl:stylesheet version=\"1.0\" "
                                            "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                            "<xsl:output method=\"") +
                                method +
                                "\" encoding=\"windows-1250\"/>"
                                "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/>"
                                "</xsl:template></xsl:stylesheet>";
        Compare((std::string("XSLT output in windows-1250, method ") + method).c_str(),
                [&] { return Transform(utf8, out); });
    }

    const std::string named = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>a\xE2\x80\x8B"
                              "b\xC2\x81"
                              "c\xEF\xBB\xBF</t>";
    for (const char *method : {"xml", "html"}) {
        const std::string out = std::string("<xsl:stylesheet version=\"1.0\" "
                                            "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                            "<xsl:output method=\"") +
                                method +
                                "\" encoding=\"windows-1250\" omit-xml-declaration=\"yes\"/>"
                                "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/>"
                                "</xsl:template></xsl:stylesheet>";
        Expect((std::string("XSLT output of the named characters, method ") + method).c_str(),
               [&] { return Transform(named, out); },
               "<t>a&#8203;b&#129;c&#65279;</t>" + std::string(method[0] == 'h' ? "\n" : "") +
                   "\n[code 0] ");
    }

    std::printf("%d passed, %d failed\n", g_nPassed, g_nFailed);
    return g_nFailed == 0 ? 0 : 1;
}
