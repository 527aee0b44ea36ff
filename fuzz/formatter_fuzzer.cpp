// Our result writers against the library's formatters. One input is read as output settings
// (method, encoding, version, indenting, declaration, document type, URL escaping, <META>)
// and a stream of formatter events (elements with attributes, text, unescaped text, CDATA,
// comments, processing instructions, entity references; the names and texts drawn from HTML's
// special elements and attributes, markup characters, line ends, controls, entity characters,
// characters the encodings lack, characters beyond U+FFFF and stray surrogates). The events go
// into the library's formatter for the settings, made as the library makes it for a
// transformation, and into ours.
//
// Ours with the library's faults reproduced must give the same bytes, or fail with the same
// message. Where the library cannot finish (a high surrogate at the end of a UTF-8 result sends
// its transcoder round for ever; here its memory runs out) ours must fail with the library's
// message for a lone surrogate. Ours as the program runs it, with the faults mended, must give
// those bytes too, except in the mended cases, which are named and checked for what they
// should do instead:
//   - text output with a character the encoding lacks: the transformation fails with a message
//     that names the first such character and its line and column in the result;
//   - a character beyond U+FFFF, where the library writes a wrong reference (HTML attribute
//     values and CDATA) or references to its two halves (unescaped text and names in an
//     encoding without it): one reference to the character, and no reference to a surrogate.

#include "FuzzSupport.h"

#include "platform/RunContext.h"
#include "xml/engine/XmlProcessor.h"
#include "xml/result/ByteSink.h"
#include "xml/result/LibraryFormatter.h"
#include "xml/result/OutputSettings.h"
#include "xml/result/ResultOutput.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <xalanc/PlatformSupport/AttributeListImpl.hpp>
#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/PlatformSupport/XalanOutputStream.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using xalanc::FormatterListener;
using xalanc::XalanDOMString;
using xalanc::XalanMemMgrs;

namespace {

const char16_t *const kEncodings[] = {
    u"",         u"UTF-8",        u"utf-8",        u"UTF-16",          u"UTF-16LE",
    u"UTF-16BE", u"windows-1250", u"WINDOWS-1250", u"ISO-8859-1",      u"iso-8859-2",
    u"US-ASCII", u"windows-1252", u"KOI8-R",       u"no-such-encoding"};

// Names: HTML's elements with properties (empty, block, raw, script, style, head,
// white-space sensitive), ordinary ones, prefixed ones, non-ASCII ones.
const char16_t *const kElements[] = {
    u"html",       u"HEAD",    u"head",   u"body",   u"p",        u"br",    u"img",  u"a",
    u"script",     u"STYLE",   u"style",  u"pre",    u"textarea", u"title", u"td",   u"table",
    u"input",      u"option",  u"span",   u"div",    u"hr",       u"meta",  u"link", u"xmp",
    u"plaintext",  u"listing", u"form",   u"object", u"ul",       u"li",    u"x:p",  u"svg:rect",
    u"n\u00e1zev", u"cena",    u"\u010d", u"r",      u"a:b:c"};
const char16_t *const kAttributes[] = {
    u"href",       u"src",      u"title",   u"class",    u"checked", u"selected",
    u"disabled",   u"nowrap",   u"compact", u"action",   u"name",    u"value",
    u"style",      u"readonly", u"x:a",     u"xmlns",    u"xmlns:x", u"n\u00e1zev",
    u"id",         u"CHECKED",  u"HREF",    u"longdesc", u"usemap",  u"cite",
    u"background", u"codebase", u"data",    u"multiple", u"noshade"};
const char16_t *const kEntityNames[] = {u"amp", u"nbsp", u"x", u"\u010d", u"lt"};
const char16_t *const kPiTargets[] = {u"php", u"xml-stylesheet", u"t", u"\u010d"};

// Characters for texts: plain ASCII and digits, the markup characters, white space and line
// ends, controls, C1 controls, Latin-1 with and without entity names, Czech letters (with
// names in some encodings only), Greek (the library's table leaves its names out), characters
// with names above Latin-1, line and paragraph separators, private use, U+FFFF, characters
// beyond the plane, and the pieces of "]]>" and "&{".
const char16_t kPool[] = u"aZ09 .-_/:;=?#%"
                         u"<>&\"'"
                         u"\t\n\r \r\n"
                         u"\x01\x08\x0b\x0c\x1f\x7f"
                         u"\x80\x85\x9f\xa0\xa9\xe9\xf8\xff\xd7"
                         u"\u010d\u0159\u016f\u0160\u00e1"
                         u"\u03b1\u03a9\u0152\u20ac\u2122\u2030\u25ca\u2666"
                         u"\u2028\u2029\ue000\uffff\uffef"
                         u"]]]>>&{}";

const char16_t kEmoji[][3] = {u"\U0001F389", u"\U0001D11E", u"\U00010000", u"\U0010FFFF"};

struct CEvent {
    enum EKind {
        StartElement,
        EndElement,
        Characters,
        Raw,
        Cdata,
        Comment,
        Instruction,
        RawMarker,
        Entity,
        Whitespace
    } m_kind;
    std::u16string m_name;
    std::u16string m_text;
    std::vector<std::pair<std::u16string, std::u16string>> m_attributes;
};

struct CInput {
    COutputSettings m_settings;
    bool m_bPrefixes = false;
    bool m_bDefaultNamespace = false;
    std::vector<CEvent> m_events;
};

std::u16string Text(FuzzedDataProvider &data, bool bStrays) {
    std::u16string text;
    const size_t n = data.ConsumeIntegralInRange<size_t>(0, 40);
    for (size_t i = 0; i < n && data.remaining_bytes() > 0; ++i) {
        const int kind = data.ConsumeIntegralInRange(0, 19);
        if (kind < 16) {
            text += kPool[data.ConsumeIntegralInRange<size_t>(0, sizeof kPool / 2 - 2)];
        } else if (kind < 18) {
            text += kEmoji[data.ConsumeIntegralInRange<size_t>(0, 3)];
        } else if (kind == 18) {
            // A long run, so that the library's buffers fill and flush in the middle of a text.
            text.append(data.ConsumeIntegralInRange<size_t>(100, 1200), u'x');
        } else if (bStrays) {
            // A surrogate on its own, as substring() can cut one off a pair.
            text += data.ConsumeBool() ? u'\xD83C' : u'\xDF89';
        }
    }
    return text;
}

template <size_t N>
std::u16string Pick(FuzzedDataProvider &data, const char16_t *const (&names)[N]) {
    return names[data.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

CInput ReadInput(FuzzedDataProvider &data) {
    CInput input;
    COutputSettings &s = input.m_settings;
    const int method = data.ConsumeIntegralInRange(0, 2);
    s.m_method = method == 0   ? FormatterListener::OUTPUT_METHOD_HTML
                 : method == 1 ? FormatterListener::OUTPUT_METHOD_XML
                               : FormatterListener::OUTPUT_METHOD_TEXT;
    s.m_encoding = Pick(data, kEncodings);
    s.m_version = data.ConsumeBool() ? u"1.1" : (data.ConsumeBool() ? u"1.0" : u"");
    s.m_bIndent = data.ConsumeBool();
    s.m_nIndentAmount = s.m_bIndent ? data.ConsumeIntegralInRange(0, 3) : -1;
    s.m_bXmlDeclaration = data.ConsumeBool();
    s.m_standalone = data.ConsumeBool() ? u"" : u"yes";
    if (data.ConsumeBool())
        s.m_doctypeSystem = data.ConsumeBool() ? u"about:legacy-compat" : u"x\u010d.dtd";
    if (data.ConsumeBool())
        s.m_doctypePublic =
            data.ConsumeBool() ? u"-//W3C//DTD XHTML 1.0 Strict//EN" : u"-//W3C//DTD HTML 4.01//EN";
    s.m_mediaType = data.ConsumeBool() ? u"" : u"text/html";
    s.m_bEscapeUriAttributes = data.ConsumeBool();
    s.m_bOmitMetaTag = data.ConsumeBool();
    input.m_bPrefixes = data.ConsumeBool();
    input.m_bDefaultNamespace = data.ConsumeBool();
    const bool bStrays = data.ConsumeIntegralInRange(0, 7) == 0;

    std::vector<std::u16string> open;
    while (data.remaining_bytes() > 0 && input.m_events.size() < 200) {
        CEvent event{};
        event.m_kind = static_cast<CEvent::EKind>(data.ConsumeIntegralInRange(0, 9));
        switch (event.m_kind) {
        case CEvent::StartElement: {
            event.m_name = Pick(data, kElements);
            const size_t n = data.ConsumeIntegralInRange(0, 3);
            for (size_t i = 0; i < n; ++i) {
                std::u16string value;
                switch (data.ConsumeIntegralInRange(0, 3)) {
                case 0:
                    value = u"";
                    break;
                case 1:
                    value = Pick(data, kAttributes);
                    break;
                default:
                    value = Text(data, bStrays);
                }
                event.m_attributes.emplace_back(Pick(data, kAttributes), value);
            }
            open.push_back(event.m_name);
            break;
        }
        case CEvent::EndElement:
            if (open.empty())
                continue;
            event.m_name = open.back();
            open.pop_back();
            break;
        case CEvent::Comment:
        case CEvent::Characters:
        case CEvent::Raw:
        case CEvent::Cdata:
        case CEvent::Whitespace:
            event.m_text = Text(data, bStrays);
            break;
        case CEvent::Instruction:
            event.m_name = Pick(data, kPiTargets);
            event.m_text = Text(data, bStrays);
            break;
        case CEvent::RawMarker:
            break;
        case CEvent::Entity:
            event.m_name = Pick(data, kEntityNames);
            break;
        }
        input.m_events.push_back(event);
    }
    // The transformation closes every element it opens.
    while (!open.empty()) {
        input.m_events.push_back(CEvent{CEvent::EndElement, open.back(), u"", {}});
        open.pop_back();
    }
    return input;
}

// Namespaces for prefixed result elements, which the HTML formatters write as XML.
class CPrefixes : public xalanc::PrefixResolver {
public:
    explicit CPrefixes(bool bDefault) : m_bDefault(bDefault) {}
    const XalanDOMString *getNamespaceForPrefix(const XalanDOMString &prefix) const override {
        if (prefix.empty())
            return m_bDefault ? &m_namespace : nullptr;
        return prefix == m_x || prefix == m_svg ? &m_namespace : nullptr;
    }
    const XalanDOMString &getURI() const override { return m_empty; }

private:
    const bool m_bDefault;
    const XalanDOMString m_namespace{"urn:n"};
    const XalanDOMString m_x{"x"};
    const XalanDOMString m_svg{"svg"};
    const XalanDOMString m_empty;
};

void Replay(const CInput &input, FormatterListener &formatter) {
    const XMLCh kEmpty[] = {0};
    formatter.startDocument();
    for (const CEvent &event : input.m_events) {
        switch (event.m_kind) {
        case CEvent::StartElement: {
            xalanc::AttributeListImpl attributes(XalanMemMgrs::getDefaultXercesMemMgr());
            const XMLCh kCdata[] = {'C', 'D', 'A', 'T', 'A', 0};
            for (const auto &attribute : event.m_attributes)
                attributes.addAttribute(attribute.first.c_str(), kCdata, attribute.second.c_str());
            formatter.startElement(event.m_name.c_str(), attributes);
            break;
        }
        case CEvent::EndElement:
            formatter.endElement(event.m_name.c_str());
            break;
        case CEvent::Characters:
            formatter.characters(event.m_text.c_str(), event.m_text.size());
            break;
        case CEvent::Raw:
            formatter.charactersRaw(event.m_text.c_str(), event.m_text.size());
            break;
        case CEvent::Cdata:
            formatter.cdata(event.m_text.c_str(), event.m_text.size());
            break;
        case CEvent::Whitespace:
            formatter.ignorableWhitespace(event.m_text.c_str(), event.m_text.size());
            break;
        case CEvent::Comment:
            formatter.comment(event.m_text.c_str());
            break;
        case CEvent::Instruction:
            formatter.processingInstruction(event.m_name.c_str(), event.m_text.c_str());
            break;
        case CEvent::RawMarker:
            formatter.processingInstruction(FormatterListener::s_piTarget,
                                            FormatterListener::s_piData);
            break;
        case CEvent::Entity:
            formatter.entityReference(event.m_name.c_str());
            break;
        }
    }
    (void)kEmpty;
    formatter.endDocument();
}

// How a run ended: its bytes, or its error.
struct COutcome {
    std::string m_bytes;
    std::string m_error;
    bool m_bFailed = false;
    bool m_bOutOfMemory = false;
};

std::string Narrow(const XMLCh *text) {
    std::string s;
    for (; text && *text; ++text)
        s += *text < 0x80 ? static_cast<char>(*text) : '?';
    return s;
}

template <typename Run> COutcome Outcome(Run run) {
    COutcome outcome;
    try {
        run(outcome.m_bytes);
    } catch (const xalanc::XSLException &e) {
        outcome.m_bFailed = true;
        outcome.m_error = Narrow(e.getMessage().c_str());
    } catch (const xercesc::SAXException &e) {
        outcome.m_bFailed = true;
        outcome.m_error = Narrow(e.getMessage());
    } catch (const xercesc::OutOfMemoryException &) {
        outcome.m_bFailed = true;
        outcome.m_bOutOfMemory = true;
    }
    return outcome;
}

// The library's memory for its formatter, small enough that its endless transcoding loop
// fails at once.
class CLimitedMemory : public xercesc::MemoryManager {
public:
    xercesc::MemoryManager *getExceptionMemoryManager() override { return this; }
    void *allocate(XMLSize_t size) override {
        if (size > (64u << 20))
            throw xercesc::OutOfMemoryException();
        return XalanMemMgrs::getDefaultXercesMemMgr().allocate(size);
    }
    void deallocate(void *p) override { XalanMemMgrs::getDefaultXercesMemMgr().deallocate(p); }
};

class CStringSink : public CByteSink {
public:
    explicit CStringSink(std::string &text) : m_text(text) {}
    void Write(const void *buffer, size_t count) override {
        m_text.append(static_cast<const char *>(buffer), count);
    }

private:
    std::string &m_text;
};

COutcome RunLibrary(const CInput &input, const CPrefixes &prefixes) {
    return Outcome([&](std::string &bytes) {
        static CLimitedMemory memory;
        std::ostringstream stream;
        {
            CLibraryFormatter formatter(input.m_settings, stream, memory,
                                        input.m_bPrefixes ? &prefixes : nullptr);
            // One buffer for the whole result: in the library's own 512-character pieces a
            // pair cut in two also sends the transcoder round for ever.
            formatter.Stream().setBufferSize(1 << 20);
            Replay(input, formatter.Formatter());
        }
        bytes = stream.str();
    });
}

COutcome RunOurs(const CInput &input, const CPrefixes &prefixes, EFormatterFaults faults) {
    return Outcome([&](std::string &bytes) {
        CStringSink sink(bytes);
        const std::unique_ptr<FormatterListener> writer = MakeResultWriter(
            input.m_settings, sink, input.m_bPrefixes ? &prefixes : nullptr, faults);
        if (!writer) {
            std::fprintf(
                stderr, "no writer for the encoding %s\n",
                Narrow(reinterpret_cast<const XMLCh *>(input.m_settings.m_encoding.c_str()))
                    .c_str());
            std::abort();
        }
        Replay(input, *writer);
    });
}

std::string Visible(const std::u16string &text) {
    std::string s;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char code[12];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            s += code;
        }
    }
    return s;
}

// The input as settings and events, for a report.
void Dump(const CInput &input) {
    const COutputSettings &s = input.m_settings;
    std::fprintf(stderr,
                 "method %d encoding '%s' version '%s' indent %d/%d declaration %d standalone "
                 "'%s' system '%s' public '%s' media '%s' escape %d omit-meta %d prefixes %d/%d\n",
                 static_cast<int>(s.m_method), Visible(s.m_encoding).c_str(),
                 Visible(s.m_version).c_str(), s.m_bIndent, s.m_nIndentAmount, s.m_bXmlDeclaration,
                 Visible(s.m_standalone).c_str(), Visible(s.m_doctypeSystem).c_str(),
                 Visible(s.m_doctypePublic).c_str(), Visible(s.m_mediaType).c_str(),
                 s.m_bEscapeUriAttributes, s.m_bOmitMetaTag, input.m_bPrefixes,
                 input.m_bDefaultNamespace);
    static const char *const kKinds[] = {"start",   "end", "text",   "raw",    "cdata",
                                         "comment", "pi",  "raw-pi", "entity", "space"};
    for (const CEvent &event : input.m_events) {
        std::fprintf(stderr, "  %s %s \"%s\"", kKinds[event.m_kind], Visible(event.m_name).c_str(),
                     Visible(event.m_text).c_str());
        for (const auto &attribute : event.m_attributes)
            std::fprintf(stderr, " %s=\"%s\"", Visible(attribute.first).c_str(),
                         Visible(attribute.second).c_str());
        std::fprintf(stderr, "\n");
    }
}

const CInput *g_pInput = nullptr;

[[noreturn]] void Differ(const char *what, const COutcome &expected, const COutcome &actual) {
    if (g_pInput != nullptr)
        Dump(*g_pInput);
    std::fprintf(stderr, "%s\nexpected: %s%s (%zu bytes)\n  actual: %s%s (%zu bytes)\n", what,
                 expected.m_bFailed ? "failed: " : "", expected.m_error.c_str(),
                 expected.m_bytes.size(), actual.m_bFailed ? "failed: " : "",
                 actual.m_error.c_str(), actual.m_bytes.size());
    std::string a = expected.m_bytes, b = actual.m_bytes;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const auto hex = [](const std::string &bytes, size_t from) {
        std::string text;
        for (size_t i = from; i < bytes.size() && i < from + 48; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(bytes[i]));
            text += byte;
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.';
            text += ' ';
        }
        return text;
    };
    const size_t from = at > 16 ? at - 16 : 0;
    std::fprintf(stderr, "first difference at byte %zu\n  expected: %s\n    actual: %s\n", at,
                 hex(a, from).c_str(), hex(b, from).c_str());
    std::abort();
}

bool SameOutcome(const COutcome &a, const COutcome &b) {
    if (a.m_bFailed != b.m_bFailed)
        return false;
    return a.m_bFailed ? a.m_error == b.m_error : a.m_bytes == b.m_bytes;
}

bool HasPair(const std::u16string &text) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            return true;
    return false;
}

bool HasSurrogate(const std::u16string &text) {
    for (const char16_t c : text)
        if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    return false;
}

bool IsStateful(const CInput &input) {
    if (input.m_settings.m_method == FormatterListener::OUTPUT_METHOD_HTML)
        return false;
    std::string ignored;
    CStringSink sink(ignored);
    const XalanDOMString encoding(input.m_settings.m_encoding.c_str());
    if (CResultOutput::Make(encoding, sink)->Form() != CResultOutput::EForm::Other)
        return false;
    for (const CEvent &event : input.m_events) {
        if (HasSurrogate(event.m_text) || HasSurrogate(event.m_name))
            return true;
        for (const auto &attribute : event.m_attributes)
            if (HasSurrogate(attribute.second) || HasSurrogate(attribute.first))
                return true;
    }
    return false;
}

bool AnyPair(const CInput &input) {
    for (const CEvent &event : input.m_events) {
        if (HasPair(event.m_text) || HasPair(event.m_name))
            return true;
        for (const auto &attribute : event.m_attributes)
            if (HasPair(attribute.second))
                return true;
    }
    return false;
}

// The first character of a text result that the encoding lacks, and its place, as the
// program's message gives them; empty when there is none.
std::string ExpectedTextFailure(const CInput &input) {
    std::u16string text;
    for (const CEvent &event : input.m_events)
        if (event.m_kind == CEvent::Characters || event.m_kind == CEvent::Raw ||
            event.m_kind == CEvent::Cdata || event.m_kind == CEvent::Whitespace)
            text += event.m_text;
    std::string ignored;
    CStringSink sink(ignored);
    const XalanDOMString encoding(input.m_settings.m_encoding.c_str());
    const std::unique_ptr<CResultOutput> output = CResultOutput::Make(encoding, sink);
    size_t line = 1, column = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!output->CanEncode(c)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return std::string("the text result holds the character ") + code +
                   ", which the encoding " + Narrow(output->Name().c_str()) +
                   " cannot represent, at line " + std::to_string(line) + ", column " +
                   std::to_string(column);
        }
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::string();
}

bool HasSurrogateReference(const std::string &bytes) {
    // "&#55296;" to "&#57343;"
    for (size_t at = bytes.find("&#5"); at != std::string::npos; at = bytes.find("&#5", at + 1)) {
        const size_t end = bytes.find(';', at);
        if (end == std::string::npos || end - at != 7)
            continue;
        const long value = std::strtol(bytes.c_str() + at + 2, nullptr, 10);
        if (value >= 0xD800 && value <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The libraries stay initialised for the whole run, and end at its exit before the
    // program's static objects do: the XSLT library, linked in statically, frees the storage of
    // its global function table with its static objects, but the functions in it only when it
    // ends, which would leave them unreachable for the leak check.
    static CRunContext *context = new CRunContext;
    static CXmlProcessor *processor = [] {
        auto *pProcessor = new CXmlProcessor(*context);
        std::atexit([] {
            delete processor;
            delete context;
        });
        return pProcessor;
    }();

    FuzzedDataProvider provider(data, size);
    const CInput input = ReadInput(provider);
    g_pInput = &input;
    const CPrefixes prefixes(input.m_bDefaultNamespace);

    const COutcome asLibrary = RunOurs(input, prefixes, EFormatterFaults::AsLibrary);
    // A surrogate that reaches one of ICU's single-byte converters changes what the converter
    // does with the characters after it (the library hands it text in pieces, unflushed, and
    // its "can it be written?" question leaves a high surrogate waiting inside the converter),
    // so those bytes cannot be made again character by character. Only the XML and text
    // methods let surrogates through to the converter; their results are compared as mended.
    const COutcome library = IsStateful(input) ? asLibrary : RunLibrary(input, prefixes);
    if (library.m_bOutOfMemory) {
        // The library's transcoder would go round for ever on a high surrogate at the end.
        if (!asLibrary.m_bFailed ||
            asLibrary.m_error.find("Invalid UTF-16 high surrogate") == std::string::npos)
            Differ("the library cannot finish; ours must fail on the lone surrogate", library,
                   asLibrary);
    } else if (!SameOutcome(library, asLibrary)) {
        Differ("ours with the library's faults against the library", library, asLibrary);
    }

    const COutcome mended = RunOurs(input, prefixes, EFormatterFaults::Mended);
    if (input.m_settings.m_method == FormatterListener::OUTPUT_METHOD_TEXT) {
        const std::string failure = ExpectedTextFailure(input);
        if (!failure.empty()) {
            // Mended: a character the encoding lacks fails the text result.
            COutcome expected;
            expected.m_bFailed = true;
            expected.m_error = failure;
            if (!SameOutcome(expected, mended))
                Differ("text with a character the encoding lacks", expected, mended);
            return 0;
        }
    } else if (AnyPair(input) && !mended.m_bFailed) {
        // Mended: characters beyond U+FFFF are one reference each, never one to a half.
        if (HasSurrogateReference(mended.m_bytes) && !HasSurrogateReference(asLibrary.m_bytes))
            Differ("a reference to a surrogate", asLibrary, mended);
        if (asLibrary.m_bFailed)
            Differ("mending made a result of a failure", asLibrary, mended);
        return 0;
    }
    if (!SameOutcome(asLibrary, mended))
        Differ("mended against the library's faults, where nothing is mended", asLibrary, mended);
    return 0;
}
