#pragma once

#include "CopyableWriter.h"
#include "ResultOutput.h"

#include <xalanc/PlatformSupport/FormatterListener.hpp>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The result as XML: the bytes of the library's XML formatter for the same events, in each of
// its three writers (UTF-8, UTF-16 and every other encoding) and its two indenting modes, with
// the same declaration, document type declaration, escapes, CDATA sections and errors. The
// differences, in unescaped text and names in a single-byte encoding: a character beyond
// U+FFFF is written as one reference, where the library writes references to its two halves;
// a surrogate on its own (which substring() can cut off a pair) is written as a reference,
// where the library hands it to its converter, whose bytes then depend on what came before.
class CXmlResultWriter : public xalanc::FormatterListener, public CCopyableWriter {
public:
    struct CSettings {
        bool m_bVersion11 = false; // version "1.1"; anything else is 1.0
        bool m_bIndent = false;
        int m_nIndentAmount = 0;
        std::u16string m_doctypeSystem;
        std::u16string m_doctypePublic;
        bool m_bXmlDeclaration = true;
        std::u16string m_standalone;
        // False: the library's references to halves too (EFormatterFaults::AsLibrary).
        bool m_bMended = true;
    };
    CXmlResultWriter(std::unique_ptr<CResultOutput> output, const CSettings &settings);
    ~CXmlResultWriter() override;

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

    std::unique_ptr<CCopyableWriter> Copy(CByteSink &sink) const override;
    xalanc::FormatterListener &Listener() override { return *this; }
    void TakeState(const CCopyableWriter &other) override;
    bool SameState(const CCopyableWriter &other) const override;
    void Flush() override { m_pOutput->Flush(); }
    void Append(const char *bytes, size_t count) override { m_pOutput->Bytes(bytes, count); }

private:
    // Everything that decides how the next event is written, taken and compared as one.
    template <class TWriter> static auto StateOf(TWriter &writer) {
        return std::tie(writer.m_bNextIsRaw, writer.m_bSpaceBeforeClose, writer.m_bNeedDoctype,
                        writer.m_bWriteHeader, writer.m_elements, writer.m_nCurrentIndent,
                        writer.m_bStartNewLine, writer.m_bPreserve, writer.m_bPrevText,
                        writer.m_preserves);
    }
    // The library's character classes, per XML version.
    bool IsBig(XMLCh c) const { return c > m_nLastSpecial; }
    int Class(XMLCh c) const;
    bool InAttribute(XMLCh c) const;
    bool InContent(XMLCh c) const;
    bool IsForbidden(XMLCh c) const;
    bool IsReferenceForbidden(XMLCh c) const;

    // The library's writer operations.
    void WriteText(const XMLCh *text, size_t length);
    void WriteName(const XMLCh *name);
    size_t WriteCharacterAt(const XMLCh *chars, size_t start, size_t length);
    size_t WriteCdataCharacterAt(const XMLCh *chars, size_t start, size_t length, bool &bOutside);
    char32_t PairAt(const XMLCh *chars, size_t start, size_t length) const;
    void WriteSafe(const XMLCh *chars, size_t length) { m_pOutput->Units(chars, length); }
    void Newline() { m_pOutput->Ascii('\n'); }

    void WriteHeader();
    void WriteDoctype(const XMLCh *name);
    void WriteParentTagEnd();
    // Text with what needs escaping in element content, or in an attribute value, escaped.
    template <bool bAttribute> void WriteEscaped(const XMLCh *chars, size_t length);
    void WriteCharacters(const XMLCh *chars, size_t length);
    void WriteAttribute(const XMLCh *value, size_t length);
    void WriteEscape(XMLCh c, bool bAttribute);
    size_t WriteBig(const XMLCh *chars, size_t start, size_t length);
    void WriteNormalized(const XMLCh *data, size_t length);
    void WriteCdata(const XMLCh *chars, size_t length);
    [[noreturn]] void ThrowForbidden(XMLCh c) const;

    // The indenting of the library's indent writer; nothing when not indenting.
    void Indent();
    void LineBreak() {
        if (m_bIndent)
            Newline();
    }

    std::unique_ptr<CResultOutput> m_pOutput;
    const CSettings m_settings;
    const bool m_bVersion11;
    const bool m_bMended;
    const XMLCh m_nLastSpecial;
    const xalanc::XalanDOMString m_doctypeSystem;
    const xalanc::XalanDOMString m_doctypePublic;
    const xalanc::XalanDOMString m_standalone;
    bool m_bNextIsRaw = false;
    bool m_bSpaceBeforeClose = false;
    bool m_bNeedDoctype = false;
    bool m_bWriteHeader;
    // For each open element: whether its start tag has been closed with ">".
    std::vector<char> m_elements;

    const bool m_bIndent;
    const size_t m_nIndent;
    size_t m_nCurrentIndent = 0;
    bool m_bStartNewLine = false;
    bool m_bPreserve = false;
    bool m_bPrevText = false;
    std::vector<char> m_preserves;
};
