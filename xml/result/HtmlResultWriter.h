#pragma once

#include "CopyableWriter.h"
#include "ResultOutput.h"

#include <xalanc/PlatformSupport/DOMStringHelper.hpp>
#include <xalanc/PlatformSupport/FormatterListener.hpp>
#include <xalanc/XMLSupport/XalanHTMLElementsProperties.hpp>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The result as HTML: the bytes of the library's HTML formatter for the same events, with its
// element properties (empty, block, raw, script and style elements), its table of entity
// names, its indenting, its <META> element after <HEAD>, its URL escaping, and elements in a
// namespace written as XML. The one difference: a character beyond U+FFFF is written as one
// reference to the character everywhere, where the library writes a wrong one in attribute
// values (&#62345; for U+1F389) and in CDATA sections, and references to its two halves in
// unescaped text in an encoding that lacks it.
class CHtmlResultWriter : public xalanc::FormatterListener, public CCopyableWriter {
public:
    struct CSettings {
        std::u16string m_mediaType;
        std::u16string m_doctypeSystem;
        std::u16string m_doctypePublic;
        bool m_bIndent = false;
        int m_nIndentAmount = 0;
        bool m_bEscapeUriAttributes = true;
        bool m_bOmitMetaTag = false;
        // False: the library's wrong references too (EFormatterFaults::AsLibrary).
        bool m_bMended = true;
    };
    // `prefixes` tells which namespace a prefix of a result element stands for (null: none).
    CHtmlResultWriter(std::unique_ptr<CResultOutput> output, const CSettings &settings,
                      const xalanc::PrefixResolver *prefixes);
    ~CHtmlResultWriter() override;

    void setDocumentLocator(const xercesc::Locator *const) override {}
    void startDocument() override;
    void endDocument() override;
    void startElement(const XMLCh *const name, xercesc::AttributeList &attrs) override;
    void endElement(const XMLCh *const name) override;
    void characters(const XMLCh *const chars, const size_type length) override;
    void charactersRaw(const XMLCh *const chars, const size_type length) override;
    void entityReference(const XMLCh *const name) override;
    void ignorableWhitespace(const XMLCh *const chars, const size_type length) override;
    void processingInstruction(const XMLCh *const target, const XMLCh *const data) override;
    void resetDocument() override {}
    void comment(const XMLCh *const data) override;
    void cdata(const XMLCh *const chars, const size_type length) override;

    const xalanc::XalanDOMString &getDoctypeSystem() const override { return m_doctypeSystem; }
    const xalanc::XalanDOMString &getDoctypePublic() const override { return m_doctypePublic; }
    const xalanc::XalanDOMString &getEncoding() const override { return m_pOutput->Name(); }
    const xalanc::XalanDOMString &getMediaType() const override { return m_mediaType; }
    int getIndent() const override { return m_nIndent; }

    std::unique_ptr<CCopyableWriter> Copy(CByteSink &sink) const override;
    xalanc::FormatterListener &Listener() override { return *this; }
    void TakeState(const CCopyableWriter &other) override;
    bool SameState(const CCopyableWriter &other) const override;
    void Flush() override { m_pOutput->Flush(); }
    void Append(const char *bytes, size_t count) override { m_pOutput->Bytes(bytes, count); }

private:
    // Everything that decides how the next event is written, taken and compared as one; the
    // open elements' properties (m_properties) go beside it, and the remembered ones of
    // element names only save looking them up again.
    template <class TWriter> static auto StateOf(TWriter &writer) {
        return std::tie(writer.m_bSpaceBeforeClose, writer.m_nCurrentIndent, writer.m_bStartNewLine,
                        writer.m_bPreserve, writer.m_bPrevText, writer.m_bNextIsRaw,
                        writer.m_elements, writer.m_preserves, writer.m_bInBlock,
                        writer.m_bScriptOrStyle, writer.m_bFirstElement, writer.m_nLevel,
                        writer.m_raw, writer.m_inScript, writer.m_hasNamespace);
    }
    using CElementProperties = xalanc::XalanHTMLElementsProperties::ElementProperties;

    // The library's two ways of putting characters in: names (a character beyond what the
    // encoding is taken to hold becomes "?") and content (it becomes a reference).
    void Name(XMLCh c);
    void Name(const XMLCh *text, size_t length);
    void Name(const XMLCh *text) { Name(text, xalanc::length(text)); }
    void Content(XMLCh c);
    void Content(const XMLCh *text, size_t length);
    void Content(const xalanc::XalanDOMString &text) { Content(text.c_str(), text.length()); }
    template <size_t N> void Markup(const char (&text)[N]) { m_pOutput->Ascii(text); }
    void Reference(char32_t c) { m_pOutput->Reference(c); }
    void LineSeparator() { m_pOutput->Ascii('\n'); }

    bool ShouldIndent() const { return m_bIndent && !m_bPreserve && !m_bPrevText; }
    void Indent(int n);
    void WriteParentTagEnd();
    bool EntityFor(XMLCh c);
    void WriteCharacters(const XMLCh *text, size_t length);
    void WriteAttribute(const XMLCh *value, size_t length);
    void WriteUri(const XMLCh *value, size_t length);
    void WriteHexByte(unsigned byte);
    void WriteNormalized(const XMLCh *chars, size_t length, bool bCdata);
    void WriteAttributeOf(const XMLCh *name, const XMLCh *value,
                          const CElementProperties &properties);
    // The library's properties of an element name, remembered for the few names a result uses.
    CElementProperties PropertiesOf(const XMLCh *name);
    bool PushHasNamespace(const XMLCh *name);
    bool PopHasNamespace();
    // Elements in a namespace, and the CDATA sections outside script and style: the library's
    // XML formatter underneath its HTML one.
    void StartXmlElement(const XMLCh *name, xercesc::AttributeList &attrs);
    void EndXmlElement(const XMLCh *name);
    void XmlCdata(const XMLCh *chars, size_t length);

    std::unique_ptr<CResultOutput> m_pOutput;
    const CSettings m_settings;
    const XMLCh m_nMaximum;
    const bool m_bUnicode;
    const xalanc::XalanDOMString m_mediaType;
    const xalanc::XalanDOMString m_doctypeSystem;
    const xalanc::XalanDOMString m_doctypePublic;
    const bool m_bIndent;
    const int m_nIndent;
    const bool m_bEscapeUris;
    const bool m_bOmitMeta;
    const bool m_bMended;
    bool m_bSpaceBeforeClose = false;
    // Characters that take the slow way in text and in attribute values.
    bool m_special[256] = {};
    bool m_attributeSpecial[256] = {};

    int m_nCurrentIndent = 0;
    bool m_bStartNewLine = false;
    bool m_bPreserve = false;
    bool m_bPrevText = false;
    bool m_bNextIsRaw = false;
    // (char, not bool: vector<bool> costs the writer a tenth of its time.)
    std::vector<char> m_elements;
    std::vector<char> m_preserves;

    bool m_bInBlock = false;
    bool m_bScriptOrStyle = false;
    bool m_bFirstElement = false;
    int m_nLevel = 0;
    std::vector<char> m_raw;
    std::vector<char> m_inScript;
    std::vector<char> m_hasNamespace;
    std::vector<CElementProperties> m_properties;
    std::vector<std::pair<std::u16string, CElementProperties>> m_knownElements;
    xalanc::XalanDOMString m_prefix;
};
