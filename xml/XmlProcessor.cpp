#include "XmlProcessor.h"

#include "SourceTree.h"
#include "Windows1250Transcoder.h"
#include "XmlString.h"
#include "platform/Exceptions.h"
#include "platform/File.h"

#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanParsedSource.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <istream>
#include <ostream>
#include <streambuf>

XERCES_CPP_NAMESPACE_USE
using XALAN_CPP_NAMESPACE::XalanDOMString;
using XALAN_CPP_NAMESPACE::XalanParsedSource;
using XALAN_CPP_NAMESPACE::XalanTransformer;
using XALAN_CPP_NAMESPACE::XSLTInputSource;
using XALAN_CPP_NAMESPACE::XSLTResultTarget;

const XMLCh *g_encodingName = nullptr;

CString ToLocal(const XMLCh *text) {
    if (text == nullptr)
        return CString();
    std::unique_ptr<char, void (*)(char *)> local(XMLString::transcode(text),
                                                  [](char *p) { XMLString::release(&p); });
    return local ? CString(local.get()) : CString();
}

CXmlProcessor::CLibraries::CLibraries() {
    XMLPlatformUtils::Initialize();
    RegisterWindows1250Transcoder();
    try {
        XalanTransformer::initialize();
    } catch (...) {
        XMLPlatformUtils::Terminate();
        throw;
    }
}

CXmlProcessor::CLibraries::~CLibraries() {
    XalanTransformer::terminate();
    XMLPlatformUtils::Terminate();
    XalanTransformer::ICUCleanUp();
}

void CXmlProcessor::CDocumentRelease::operator()(DOMDocument *pDocument) const {
    pDocument->release();
}

void CXmlProcessor::CEncodingNameRelease::operator()(XMLCh *pName) const {
    if (g_encodingName == pName)
        g_encodingName = nullptr;
    XMLString::release(&pName);
}

namespace {

// Parse errors in the document or the stylesheet end the transformation as the library's own
// handling does, but without it printing them on the console first: the message reaches the
// user through the error text.
class CQuietParseErrors : public ErrorHandler {
public:
    void warning(const SAXParseException &) override {}
    void error(const SAXParseException &) override {}
    void fatalError(const SAXParseException &e) override { throw e; }
    void resetErrors() override {}
};

CQuietParseErrors g_quietParseErrors;

} // namespace

CXmlProcessor::CXmlProcessor()
    : m_transformer(std::make_unique<XalanTransformer>()),
      m_encodingName(XMLString::transcode("windows-1250")) {
    g_encodingName = m_encodingName.get();
    // The library's warnings and xsl:message output would go to the console; the user learns
    // of a failure through the error text alone.
    m_transformer->setWarningStream(nullptr);
    m_transformer->setErrorHandler(&g_quietParseErrors);
}

CXmlProcessor::~CXmlProcessor() = default;

bool CXmlProcessor::LoadXmlFile(CString strPath) {
    m_strXml.clear();
    try {
        if (!ReadWholeFile(strPath, m_strXml)) {
            m_strError = "Nepovedlo otevřít XML !!!";
            return false;
        }
    } catch (const CException &e) {
        e.ReportError();
        return false;
    }
    m_bDataFilled = true;
    return true;
}

bool CXmlProcessor::TransformWithXsltFile(CString strPath) {
    CString strXslt;
    try {
        if (!ReadWholeFile(strPath, strXslt)) {
            m_strError = "Nepovedlo otevřít XSLT !!!";
            return false;
        }
    } catch (const CException &e) {
        e.ReportError();
        return false;
    }
    return TransformWithXslt(std::move(strXslt));
}

namespace {

// Reads a text in place, without a copy.
class CMemoryInputBuffer : public std::streambuf {
public:
    CMemoryInputBuffer(const CString &text) {
        char *begin = const_cast<char *>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Collects everything written, zero bytes included.
class CStringOutputBuffer : public std::streambuf {
public:
    CString &Text() { return m_text; }

protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            m_text.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        m_text.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    CString m_text;
};

// Reads a text only to learn whether it exceeds the parser's limit on entity expansions.
class CExpansionCheckParser : public SAXParser {
public:
    // The parser hands its errors to error() below only while it has an error handler; the
    // library's default one stops the parse at the first fatal error.
    CExpansionCheckParser() { setErrorHandler(&m_stopAtFatalError); }
    const CString &LimitError() const { return m_strLimitError; }

    void error(const unsigned int errCode, const XMLCh *const msgDomain,
               const XMLErrorReporter::ErrTypes errType, const XMLCh *const errorText,
               const XMLCh *const systemId, const XMLCh *const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override {
        if (errCode == XMLErrs::EntityExpansionLimitExceeded &&
            XMLString::equals(msgDomain, XMLUni::fgXMLErrDomain))
            m_strLimitError = ToLocal(errorText);
        SAXParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum,
                         colNum);
    }

private:
    HandlerBase m_stopAtFatalError;
    CString m_strLimitError;
};

// Xalan-C parses without a limit on entity expansion, so entities that expand into each other
// ("billion laughs") would run until memory is gone. A text that can declare entities, one with
// a document type declaration, is read once beforehand with the limit set; one that exceeds it
// gives the parser's message. Any other fault is left for the transformer to report.
bool ExceedsEntityLimit(const CString &text, CString &strError) {
    if (text.find("<!DOCTYPE") == CString::npos)
        return false;
    SecurityManager securityManager;
    CExpansionCheckParser parser;
    parser.setSecurityManager(&securityManager);
    parser.setDoNamespaces(true);
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "");
    try {
        parser.parse(source);
    } catch (...) {
        // A fault other than the limit is the transformer's to report.
    }
    if (parser.LimitError().empty())
        return false;
    strError = parser.LimitError();
    return true;
}

// Xalan-C's own source tree gathers a text by copying it anew for every piece the parser hands
// over, and the parser cuts a text at every reference (&amp;, &#x41F;). A long value full of
// them would take hours; the Xerces-C tree has no such cost but is several times slower for
// everything else. Counts the references between two consecutive '<' (a text, or a tag's
// attribute values) and tells whether any such stretch holds more than a limit.
bool HasTextWithManyReferences(const CString &text) {
    constexpr size_t kLimit = 2000;
    size_t count = 0;
    for (const char c : text) {
        if (c == '&') {
            if (++count > kLimit)
                return true;
        } else if (c == '<') {
            count = 0;
        }
    }
    return false;
}

} // namespace

template <class Transform>
bool CXmlProcessor::RunTransformation(const CString &strXslt, Transform transform) {
    try {
        CMemoryInputBuffer xsltBuffer(strXslt);
        std::istream xsltStream(&xsltBuffer);

        XSLTInputSource xsltSource(&xsltStream);
        // Relative references in the stylesheet (includes, imports, document()) resolve
        // against this name, so against the current directory.
        const XalanDOMString systemId("foo");
        xsltSource.setSystemId(systemId.c_str());

        CStringOutputBuffer resultBuffer;
        std::ostream resultStream(&resultBuffer);
        XSLTResultTarget resultTarget(resultStream);

        const int code = transform(xsltSource, resultTarget);
        resultStream.flush();
        m_strResult.swap(resultBuffer.Text());
        if (code != 0) {
            m_strError = m_transformer->getLastError();
            return false;
        }
        return true;
    } catch (...) {
        m_strError = m_transformer->getLastError();
        return false;
    }
}

bool CXmlProcessor::TransformWithXslt(CString strXslt) {
    if (!m_bDataFilled) {
        m_strError = "Data nejsou naplněna !!!!!";
        return false;
    }
    if (strXslt.empty()) {
        m_strError = "XSLT data jsou prázdná !!!!!";
        return false;
    }
    if (ExceedsEntityLimit(m_strXml, m_strError) || ExceedsEntityLimit(strXslt, m_strError))
        return false;
    if (m_pSourceTree) {
        // Rows read by BuildSourceTree: their tree is the source, there is no text to parse.
        return RunTransformation(strXslt, [this](const XSLTInputSource &xsltSource,
                                                 const XSLTResultTarget &resultTarget) {
            return m_transformer->transform(*m_pSourceTree, xsltSource, resultTarget);
        });
    }
    return RunTransformation(
        strXslt, [this](const XSLTInputSource &xsltSource, const XSLTResultTarget &resultTarget) {
            CMemoryInputBuffer xmlBuffer(m_strXml);
            std::istream xmlStream(&xmlBuffer);
            XSLTInputSource xmlSource(&xmlStream);
            if (!HasTextWithManyReferences(m_strXml))
                return m_transformer->transform(xmlSource, xsltSource, resultTarget);
            const XalanParsedSource *pParsed = nullptr;
            int code = m_transformer->parseSource(xmlSource, pParsed, true);
            const auto destroy = [this](const XalanParsedSource *p) {
                m_transformer->destroyParsedSource(p);
            };
            std::unique_ptr<const XalanParsedSource, decltype(destroy)> parsed(pParsed, destroy);
            if (code == 0)
                code = m_transformer->transform(*parsed, xsltSource, resultTarget);
            return code;
        });
}
