#include "XmlProcessor.h"

#include "EncodingName.h"
#include "SourceTree.h"
#include "Windows1250.h"
#include "Windows1250Transcoder.h"
#include "XmlString.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/RunContext.h"

#include <xalanc/XSLT/StylesheetExecutionContext.hpp>
#include <xalanc/XSLT/TraceListener.hpp>
#include <xalanc/XSLT/TracerEvent.hpp>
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
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <pthread.h>
#include <sstream>
#include <streambuf>

XERCES_CPP_NAMESPACE_USE
using XALAN_CPP_NAMESPACE::XalanDOMString;
using XALAN_CPP_NAMESPACE::XalanMemMgrs;
using XALAN_CPP_NAMESPACE::XalanParsedSource;
using XALAN_CPP_NAMESPACE::XalanTransformer;
using XALAN_CPP_NAMESPACE::XSLTInputSource;
using XALAN_CPP_NAMESPACE::XSLTResultTarget;

const XMLCh *g_encodingName = nullptr;

namespace {

// A run that the dialog stopped waiting for may still hold its processor while the next run
// makes one: the libraries start with the first processor and end with the last.
std::mutex g_librariesMutex;
size_t g_nLibraryUsers = 0;

} // namespace

CXmlProcessor::CLibraries::CLibraries() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
    if (g_nLibraryUsers > 0) {
        ++g_nLibraryUsers;
        return;
    }
    XMLPlatformUtils::Initialize();
    RegisterWindows1250Transcoder();
    try {
        XalanTransformer::initialize();
    } catch (...) {
        XMLPlatformUtils::Terminate();
        throw;
    }
    ++g_nLibraryUsers;
}

CXmlProcessor::CLibraries::~CLibraries() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
    if (--g_nLibraryUsers > 0)
        return;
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

CXmlProcessor::~CXmlProcessor() = default;

bool CXmlProcessor::LoadXmlFile(CString strPath) {
    m_strXml.clear();
    m_strErrorDetail.clear();
    try {
        int error = 0;
        if (!ReadWholeFile(strPath, m_strXml, &error)) {
            m_strError = "Nepovedlo otevřít XML !!!";
            m_strErrorDetail = DescribeFileError(strPath, error);
            return false;
        }
    } catch (const CException &e) {
        e.ReportError(m_context);
        return false;
    }
    m_bDataFilled = true;
    return true;
}

bool CXmlProcessor::TransformWithXsltFile(CString strPath) {
    CString strXslt;
    m_strErrorDetail.clear();
    try {
        int error = 0;
        if (!ReadWholeFile(strPath, strXslt, &error)) {
            m_strError = "Nepovedlo otevřít XSLT !!!";
            m_strErrorDetail = DescribeFileError(strPath, error);
            return false;
        }
    } catch (const CException &e) {
        e.ReportError(m_context);
        return false;
    }
    const bool bEmpty = strXslt.empty();
    if (TransformWithXslt(std::move(strXslt)))
        return true;
    // With data, an empty text is what failed ("XSLT data jsou prázdná"): the file is to blame.
    if (bEmpty && m_bDataFilled)
        m_strErrorDetail = DescribeFileError(strPath, "the file is empty");
    return false;
}

namespace {

// Reads a text in place, without a copy. The parser gets it a piece at a time, so that a
// cancelled run ends its parse at the next piece, as if the text ended there.
class CMemoryInputBuffer : public std::streambuf {
public:
    CMemoryInputBuffer(const CString &text, const CRunContext &context)
        : m_context(context), m_pNext(const_cast<char *>(text.data())),
          m_pEnd(m_pNext + text.size()) {
        setg(m_pNext, m_pNext, m_pNext);
    }

protected:
    int_type underflow() override {
        constexpr size_t kPiece = 1 << 20;
        if (m_pNext == m_pEnd || m_context.IsCancelRequested())
            return traits_type::eof();
        char *begin = m_pNext;
        m_pNext += std::min<size_t>(kPiece, static_cast<size_t>(m_pEnd - m_pNext));
        setg(begin, begin, m_pNext);
        return traits_type::to_int_type(*begin);
    }

private:
    const CRunContext &m_context;
    char *m_pNext;
    char *m_pEnd;
};

// Collects everything written, zero bytes included. Once the user cancels the run, writes
// fail, and the library ends the transformation as after any failed write. (A trace listener
// would stop it as well, but costs the transformation more than half its time again.) While
// an exception unwinds, the library's writers flush in their destructors, where a failure
// would end the program: those writes are taken.
class CStringOutputBuffer : public std::streambuf {
public:
    explicit CStringOutputBuffer(const CRunContext &context) : m_context(context) {}
    CString &Text() { return m_text; }

protected:
    int_type overflow(int_type ch) override {
        if (IsStopped())
            return traits_type::eof();
        try {
            if (!traits_type::eq_int_type(ch, traits_type::eof()))
                m_text.push_back(traits_type::to_char_type(ch));
        } catch (const std::bad_alloc &) {
            // The library reports the failed write as such, with the error number of the
            // allocation; the run says what it was.
            NoteMemoryRanOut();
            return traits_type::eof();
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        if (IsStopped())
            return 0;
        try {
            m_text.append(s, static_cast<size_t>(n));
        } catch (const std::bad_alloc &) {
            NoteMemoryRanOut();
            return 0;
        }
        return n;
    }

private:
    bool IsStopped() const {
        return std::uncaught_exceptions() == 0 && m_context.IsCancelRequested();
    }

    const CRunContext &m_context;
    CString m_text;
};

// Nesting the processor accepts. Element depth: Xalan-C and Xerces-C get quadratically slower
// with it (a document nested 100 000 deep takes 22 s, a stylesheet nested 10 000 deep 14 s),
// and no real document comes near 10 000.
// Expression nesting: the XPath compiler recurses for every ( and [, about 750 bytes of stack
// each, and crashes once the stack is gone; 1000 levels need well under a megabyte.
constexpr size_t kMaxElementDepth = 10000;
constexpr size_t kMaxExpressionNesting = 1000;
// The stack a transformation runs on: every expression under the bound and the library's
// recursion over a document or stylesheet of the depth allowed need less than 1 MB, and the
// caller's frames and the sanitizers' larger ones fit in the rest. A main thread has 8 MB
// (less a guard page, as the system reports it).
constexpr size_t kTransformationStackSize = 4u << 20;
// Template recursion, counted as the entries of the library's variables stack: one for each
// call, one for each parameter or local variable in scope, so about three a level for a
// template with one parameter. A template with a few parameters recurses 10 000 deep well
// within the limit, and an endless recursion stops within a second, having taken 10 to 25 MB.
constexpr size_t kMaxStackFrames = 100000;

CString DepthMessage(const char *what) {
    return CString("the ") + what + " nests elements deeper than " +
           std::to_string(kMaxElementDepth) + " levels";
}

CString NestingMessage() {
    return "an expression in the stylesheet nests parentheses and brackets deeper than " +
           std::to_string(kMaxExpressionNesting) + " levels";
}

CString RecursionMessage() {
    return "the templates recurse deeper than " + std::to_string(kMaxStackFrames) + " stack frames";
}

// What one linear pass over an XML text finds out.
struct CTextScan {
    size_t maxDepth = 0;
    bool bDoctype = false;
    // Xalan-C's own source tree gathers a text by copying it anew for every piece the parser
    // hands over, and the parser cuts a text at every reference (&amp;, &#x41F;). A long value
    // full of them would take hours; the Xerces-C tree has no such cost but is several times
    // slower for everything else. Set when a text, or a tag's attribute values, holds more
    // references than a limit.
    bool bManyReferences = false;
};

// Reads the markup of a text without parsing it: comments, CDATA sections, processing
// instructions, the document type declaration and quoted attribute values are skipped as
// wholes, so nothing inside them counts as a tag. Stops as soon as the depth exceeds the
// limit. A text that is not well-formed is scanned as far as it goes; the parser reports it.
CTextScan ScanText(const CString &text) {
    constexpr size_t kReferenceLimit = 2000;
    CTextScan scan;
    const char *p = text.data();
    const char *const end = p + text.size();
    size_t depth = 0;
    size_t references = 0;
    const auto startsWith = [&](const char *prefix) {
        const size_t n = std::strlen(prefix);
        return static_cast<size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
    };
    const auto skipPast = [&](const char *close) {
        const char *at = std::search(p, end, close, close + std::strlen(close));
        return at == end ? end : at + std::strlen(close);
    };
    const auto skipQuoted = [&](const char quote) {
        for (++p; p < end && *p != quote; ++p)
            if (*p == '&' && ++references > kReferenceLimit)
                scan.bManyReferences = true;
    };
    while (p < end) {
        if (*p == '&') {
            if (++references > kReferenceLimit)
                scan.bManyReferences = true;
            ++p;
            continue;
        }
        if (*p != '<') {
            ++p;
            continue;
        }
        references = 0;
        if (startsWith("<!--")) {
            p = skipPast("-->");
        } else if (startsWith("<![CDATA[")) {
            p = skipPast("]]>");
        } else if (startsWith("<?")) {
            p = skipPast("?>");
        } else if (startsWith("<!")) {
            // The document type declaration: its internal subset may hold quoted texts,
            // comments and declarations, each of which may contain '>'.
            scan.bDoctype = scan.bDoctype || startsWith("<!DOCTYPE");
            size_t brackets = 0;
            for (p += 2; p < end; ++p) {
                if (*p == '"' || *p == '\'') {
                    skipQuoted(*p);
                } else if (startsWith("<!--")) {
                    p = skipPast("-->") - 1;
                } else if (*p == '[') {
                    ++brackets;
                } else if (*p == ']') {
                    brackets -= brackets > 0;
                } else if (*p == '>' && brackets == 0) {
                    break;
                }
            }
            p += p < end;
        } else if (startsWith("</")) {
            depth -= depth > 0;
            p = skipPast(">");
        } else {
            // A start tag; '>' inside a quoted attribute value does not end it.
            bool bEmpty = false;
            for (++p; p < end; ++p) {
                if (*p == '"' || *p == '\'') {
                    skipQuoted(*p);
                    if (p == end)
                        break;
                } else if (*p == '>') {
                    bEmpty = p[-1] == '/';
                    break;
                }
            }
            p += p < end;
            // An empty element is a level of its own too.
            scan.maxDepth = std::max(scan.maxDepth, depth + 1);
            if (scan.maxDepth > kMaxElementDepth)
                break;
            depth += !bEmpty;
        }
    }
    return scan;
}

// The deepest nesting of ( and [ in an expression, string literals left out. Over-counts only
// where a literal's quote is written as a reference, which the parser has replaced already.
size_t ExpressionNesting(const XMLCh *value) {
    size_t depth = 0;
    size_t deepest = 0;
    XMLCh quote = 0;
    for (const XMLCh *p = value; *p != 0; ++p) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '(' || *p == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (*p == ')' || *p == ']') {
            depth -= depth > 0;
        }
    }
    return deepest;
}

// Ends the check's parse at the first limit a text exceeds.
struct CLimitExceeded {};

// Reads a text the way the transformer will see it, entities expanded, to learn what the raw
// scan cannot: whether it exceeds the parser's limit on entity expansions (Xalan-C parses
// without one, so entities that expand into each other, "billion laughs", would run until
// memory is gone), how deep its elements nest and, for a stylesheet, how deep its expressions
// nest.
class CTextCheckParser : public SAXParser, private HandlerBase {
public:
    explicit CTextCheckParser(bool bStylesheet) : m_bStylesheet(bStylesheet) {
        // The parser hands its errors to error() below only while it has an error handler;
        // the library's default one stops the parse at the first fatal error.
        setErrorHandler(this);
        setDocumentHandler(this);
        setSecurityManager(&m_securityManager);
        setDoNamespaces(true);
    }

    // Parses the text; false with the message when it exceeds a limit. Any other fault is
    // left for the transformer to report.
    bool Check(const CString &text, CString &strError) {
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "");
        try {
            parse(source);
        } catch (...) {
        }
        strError = m_strLimitError;
        return m_strLimitError.empty();
    }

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
    void startElement(const XMLCh *const, AttributeList &attributes) override {
        if (++m_depth > kMaxElementDepth) {
            m_strLimitError = DepthMessage(m_bStylesheet ? "stylesheet" : "document");
            throw CLimitExceeded();
        }
        if (!m_bStylesheet)
            return;
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            if (ExpressionNesting(attributes.getValue(i)) > kMaxExpressionNesting) {
                m_strLimitError = NestingMessage();
                throw CLimitExceeded();
            }
        }
    }
    void endElement(const XMLCh *const) override { m_depth -= m_depth > 0; }

    const bool m_bStylesheet;
    SecurityManager m_securityManager;
    size_t m_depth = 0;
    CString m_strLimitError;
};

// Learns the transformer's execution context from the first event it sees. The library
// fires its events for every instruction once any listener is installed, which costs about
// half as much again, so it is installed for one tiny transformation only.
class CContextCapture : public XALAN_CPP_NAMESPACE::TraceListener {
public:
    const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *Context() const { return m_pContext; }

    void trace(const XALAN_CPP_NAMESPACE::TracerEvent &ev) override {
        m_pContext = &ev.m_executionContext;
    }
    void selected(const XALAN_CPP_NAMESPACE::SelectionEvent &) override {}
    void generated(const XALAN_CPP_NAMESPACE::GenerateEvent &) override {}

private:
    const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *m_pContext = nullptr;
};

// Runs `work` on a stack of at least kTransformationStackSize: the calling thread's when it
// has one that large (a second thread would make every later allocation of the process take
// the allocator's multi-thread path, 15% slower on a large table), otherwise a thread of its
// own, waited for. What `work` throws is thrown here. False, with the reason, when no thread
// can start. The XML libraries keep no per-thread state, so their initialisation on the
// calling thread holds on another.
bool RunOnLargeStack(const std::function<void()> &work, CString &strError) {
    size_t ownSize = 0;
    pthread_attr_t own;
    if (pthread_getattr_np(pthread_self(), &own) == 0) {
        pthread_attr_getstacksize(&own, &ownSize);
        pthread_attr_destroy(&own);
    }
    if (ownSize >= kTransformationStackSize) {
        work();
        return true;
    }
    struct CJob {
        const std::function<void()> &work;
        std::exception_ptr error;
    } job{work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kTransformationStackSize);
    pthread_t thread;
    const int code = pthread_create(
        &thread, &attributes,
        [](void *p) -> void * {
            CJob &running = *static_cast<CJob *>(p);
            try {
                running.work();
            } catch (...) {
                running.error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        strError = CString("cannot start the transformation thread: ") + std::strerror(code);
        return false;
    }
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
    return true;
}

// The transformer evaluates a parameter's value as an XPath expression, so a string must
// arrive as a literal. XPath 1.0 literals have no escapes: a text holding both quote marks is
// joined from pieces with concat().
std::u16string XPathStringLiteral(const std::u16string &value) {
    if (value.find(u'\'') == std::u16string::npos)
        return u"'" + value + u"'";
    if (value.find(u'"') == std::u16string::npos)
        return u"\"" + value + u"\"";
    std::u16string literal = u"concat('";
    for (const char16_t c : value) {
        if (c == u'\'')
            literal += u"', \"'\", '";
        else
            literal.push_back(c);
    }
    return literal + u"')";
}

} // namespace

// The transformer's memory manager. The library keeps its execution stack on the heap, so a
// template that recurses without end grows until memory is gone; every allocation of a
// transformation in progress looks at the depth of that stack first and fails once it is
// beyond the limit. The stack grows by doubling, so a recursion is stopped at most twice as
// deep as the limit. The same place stops a transformation that the user cancels.
class CXmlProcessor::CRecursionGuard : public MemoryManager {
public:
    explicit CRecursionGuard(const CRunContext &context) : m_runContext(context) {}

    // Only while a transformation runs is the context sure to exist.
    void Arm(const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *pContext) {
        m_pContext = pContext;
        m_bStopped = false;
    }
    void Disarm() { m_pContext = nullptr; }
    bool Stopped() const { return m_bStopped; }

    MemoryManager *getExceptionMemoryManager() override {
        return m_library.getExceptionMemoryManager();
    }
    void *allocate(XMLSize_t size) override {
        if (m_pContext != nullptr &&
            (static_cast<size_t>(m_pContext->getCurrentStackFrameIndex()) > kMaxStackFrames ||
             m_runContext.IsCancelRequested())) {
            // Once only: unwinding the library's frames may allocate too.
            m_pContext = nullptr;
            m_bStopped = true;
            throw OutOfMemoryException();
        }
        try {
            return m_library.allocate(size);
        } catch (const OutOfMemoryException &) {
            NoteMemoryRanOut();
            throw;
        }
    }
    void deallocate(void *p) override { m_library.deallocate(p); }

private:
    const CRunContext &m_runContext;
    MemoryManager &m_library = XALAN_CPP_NAMESPACE::XalanMemMgrs::getDefaultXercesMemMgr();
    const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *m_pContext = nullptr;
    bool m_bStopped = false;
};

void CXmlProcessor::CRecursionGuardRelease::operator()(CRecursionGuard *pGuard) const {
    delete pGuard;
}

CXmlProcessor::CXmlProcessor(CRunContext &context)
    : m_context(context), m_recursionGuard(new CRecursionGuard(context)),
      m_transformer(std::make_unique<XalanTransformer>(*m_recursionGuard)),
      m_encodingName(XMLString::transcode(kWindows1250)) {
    g_encodingName = m_encodingName.get();
    // The library's warnings and xsl:message output would go to the console; the user learns
    // of a failure through the error text alone.
    m_transformer->setWarningStream(nullptr);
    m_transformer->setErrorHandler(&g_quietParseErrors);
}

bool CXmlProcessor::RunTransformation(const CString &strXslt, const CTransformCall &transform) {
    CTextCheckParser stylesheetCheck(true);
    if (!stylesheetCheck.Check(strXslt, m_strError))
        return false;
    int code = -1;
    bool bRan = false;
    // Allocations that found no memory before the transformation began, once it has.
    std::optional<unsigned long> nRunOuts;
    try {
        if (m_pExecutionContext == nullptr) {
            // The transformer keeps one execution context for its whole life and resets it
            // between transformations: learn it once, from a transformation of nothing.
            CContextCapture capture;
            m_transformer->addTraceListener(&capture);
            // Gone on every way out: the library would call it on every later transformation.
            struct CDetach {
                XalanTransformer &transformer;
                CContextCapture &capture;
                ~CDetach() { transformer.removeTraceListener(&capture); }
            } detach{*m_transformer, capture};
            std::istringstream xml("<a/>"),
                xslt("<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                     "<xsl:template match=\"/\"><a/></xsl:template></xsl:stylesheet>");
            std::ostringstream result;
            m_transformer->transform(&xml, &xslt, result);
            m_pExecutionContext = capture.Context();
        }
        m_recursionGuard->Arm(m_pExecutionContext);
        bRan = RunOnLargeStack(
            [&] {
                CMemoryInputBuffer xsltBuffer(strXslt, m_context);
                std::istream xsltStream(&xsltBuffer);
                XSLTInputSource xsltSource(&xsltStream);
                // Relative references in the stylesheet (includes, imports, document())
                // resolve against this name, so against the current directory.
                const XalanDOMString systemId("foo");
                xsltSource.setSystemId(systemId.c_str());

                CStringOutputBuffer resultBuffer(m_context);
                // Room for a result about as long as its document, so that it does not grow by
                // copies (whose freed memory a large-page heap keeps); only what is written of
                // it takes memory.
                const size_t nDocument = m_pSourceTree ? m_nTreeTextBytes : m_strXml.size();
                try {
                    resultBuffer.Text().reserve(nDocument + nDocument / 4);
                } catch (const std::exception &) {
                    // It grows as it goes instead.
                }
                std::ostream resultStream(&resultBuffer);
                XSLTResultTarget resultTarget(resultStream);

                nRunOuts = MemoryRunOuts();
                code = transform(xsltSource, resultTarget);
                resultStream.flush();
                m_strResult.swap(resultBuffer.Text());
            },
            m_strError);
    } catch (const std::bad_alloc &) {
        NoteMemoryRanOut();
    } catch (...) {
        // An exception let through by the library: its text as it then stands.
        m_strError = m_transformer->getLastError();
    }
    m_recursionGuard->Disarm();
    if (!bRan || code != 0) {
        // A cancelled run ends the transformation through any of its failures.
        m_context.ThrowIfCancelled();
        // The library's own text says nothing of it, or speaks of a failed write.
        if (nRunOuts && MemoryRunOuts() != *nRunOuts)
            throw CMemoryException();
        if (m_recursionGuard->Stopped())
            m_strError = RecursionMessage();
        else if (bRan)
            m_strError = m_transformer->getLastError();
        return false;
    }
    m_context.TransformationFinished();
    return true;
}

void CXmlProcessor::SetStringParam(const CString &strName, const CString &strValue) {
    std::u16string name;
    std::u16string value;
    // The batch program lets through only names and values that are UTF-8 text.
    AppendUtf8ToUtf16(strName.data(), strName.size(), name);
    AppendUtf8ToUtf16(strValue.data(), strValue.size(), value);
    const std::u16string expression = XPathStringLiteral(value);
    m_transformer->setStylesheetParam(
        XalanDOMString(name.c_str(), XalanMemMgrs::getDefaultXercesMemMgr(), name.size()),
        XalanDOMString(expression.c_str(), XalanMemMgrs::getDefaultXercesMemMgr(),
                       expression.size()));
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
    if (m_pSourceTree) {
        // Rows read by BuildSourceTree: their tree is the source, there is no text to parse.
        return RunTransformation(strXslt, [this](const XSLTInputSource &xsltSource,
                                                 const XSLTResultTarget &resultTarget) {
            return m_transformer->transform(*m_pSourceTree, xsltSource, resultTarget);
        });
    }
    const CTextScan scan = ScanText(m_strXml);
    if (scan.maxDepth > kMaxElementDepth) {
        m_strError = DepthMessage("document");
        return false;
    }
    // Without a document type declaration no entity can add elements or expansions.
    if (scan.bDoctype && !CTextCheckParser(false).Check(m_strXml, m_strError))
        return false;
    return RunTransformation(
        strXslt, [&](const XSLTInputSource &xsltSource, const XSLTResultTarget &resultTarget) {
            CMemoryInputBuffer xmlBuffer(m_strXml, m_context);
            std::istream xmlStream(&xmlBuffer);
            XSLTInputSource xmlSource(&xmlStream);
            if (!scan.bManyReferences)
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
