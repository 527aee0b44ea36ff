#include "XmlProcessor.h"

#include "EncodingName.h"
#include "InputResolver.h"
#include "NodeSort.h"
#include "ResultFormatter.h"
#include "SourceTree.h"
#include "StreamPlan.h"
#include "TextCheckParser.h"
#include "TransformationStack.h"
#include "Windows1250.h"
#include "Windows1250Transcoder.h"
#include "XmlString.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/RunContext.h"

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/PlatformSupport/XalanStdOutputStream.hpp>
#include <xalanc/XSLT/StylesheetExecutionContext.hpp>
#include <xalanc/XSLT/TraceListener.hpp>
#include <xalanc/XSLT/TracerEvent.hpp>
#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanParsedSource.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cerrno>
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
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        InstallDocumentFunction();
    } catch (...) {
        XMLPlatformUtils::Terminate();
        throw;
    }
    ++g_nLibraryUsers;
}

void CXmlProcessor::CLibraries::KeepToEnd() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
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

// What the library says while it works, besides the error that ends a transformation (its
// warnings, xsl:message), goes to the user, file URIs shown as paths.
void ReportLibraryMessage(const CRunContext &context, CString text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty())
        context.UserInterface().TransformationMessage(FileUrisToPaths(text));
}

// The library's warning stream: it writes each warning or message whole, in one piece.
class CMessageBuffer : public std::streambuf {
public:
    explicit CMessageBuffer(const CRunContext &context) : m_context(context) {}

protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(ch));
        if (traits_type::eq_int_type(ch, '\n')) {
            ReportLibraryMessage(m_context, m_pending);
            m_pending.clear();
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        m_pending.append(s, static_cast<size_t>(n));
        ReportLibraryMessage(m_context, m_pending);
        m_pending.clear();
        return n;
    }

private:
    const CRunContext &m_context;
    CString m_pending;
};

// Parse errors in the document or the stylesheet end the transformation as the library's own
// handling does, but without it printing them on the console first: the message reaches the
// user through the error text. Warnings reach the user as the library's other messages.
class CQuietParseErrors : public ErrorHandler {
public:
    explicit CQuietParseErrors(const CRunContext &context) : m_context(context) {}

    void warning(const SAXParseException &e) override { Report(e); }
    void error(const SAXParseException &e) override { Report(e); }
    void fatalError(const SAXParseException &e) override { throw e; }
    void resetErrors() override {}

private:
    void Report(const SAXParseException &e) {
        XalanDOMString text(XalanMemMgrs::getDefaultXercesMemMgr());
        XALAN_CPP_NAMESPACE::XSLException::defaultFormat(e.getMessage(), e.getSystemId(),
                                                         e.getLineNumber(), e.getColumnNumber(),
                                                         u"SAXParseException", text);
        ReportLibraryMessage(m_context, ToLocal(text.c_str()));
    }

    const CRunContext &m_context;
};

} // namespace

namespace {

// A file's location as a URI, against which references in it resolve; none for a path that
// stands for a descriptor (/dev/stdin, /dev/fd/N), whose folder holds nothing of its own.
CString LocationUri(const CString &strPath) {
    CResolvedPath resolved;
    if (strPath.empty() || (ResolvePath(strPath, resolved) && resolved.nDescriptor >= 0))
        return CString();
    return FileUri(MakeAbsolutePath(strPath));
}

} // namespace

// The library's warnings and messages, and those of its parser.
struct CXmlProcessor::CMessageStream {
    explicit CMessageStream(const CRunContext &context) : buffer(context), errors(context) {}

    CMessageBuffer buffer;
    std::ostream stream{&buffer};
    CQuietParseErrors errors;
};

struct CXmlProcessor::CRemains {
    std::unique_ptr<CRecursionGuard, CRecursionGuardRelease> recursionGuard;
    std::unique_ptr<CInputResolver> resolver;
    std::unique_ptr<CMessageStream> messages;
    std::unique_ptr<XalanTransformer> transformer;
    std::unique_ptr<XMLCh, CEncodingNameRelease> encodingName;
    std::unique_ptr<DOMDocument, CDocumentRelease> document;
    std::unique_ptr<CSourceTree> sourceTree;
    CString strXml;
};

CXmlProcessor::~CXmlProcessor() {
    if (!m_context.EndsProgram())
        return;
    // The program ends with the run: the trees, the transformer and the libraries are left
    // to the system. They stay reachable from here, so a leak checker takes none of them for
    // lost.
    static auto *const remains = new std::vector<CRemains>();
    remains->push_back(CRemains{std::move(m_recursionGuard), std::move(m_resolver),
                                std::move(m_messages), std::move(m_transformer),
                                std::move(m_encodingName), std::move(m_pDocument),
                                std::move(m_pSourceTree), std::move(m_strXml)});
    CLibraries::KeepToEnd();
}

bool CXmlProcessor::LoadXmlFile(CString strPath) {
    m_strXml.clear();
    m_strXmlUri.clear();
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
    m_strXmlUri = LocationUri(strPath);
    m_bDataFilled = true;
    return true;
}

void CXmlProcessor::SetXmlLocation(const CString &strPath) {
    m_strXmlUri = LocationUri(strPath);
}

bool CXmlProcessor::TransformWithXsltFile(CString strPath) {
    CString strXslt;
    m_strErrorDetail.clear();
    if (m_bStreamed) {
        // The rows were transformed as they arrived, with this file read before them.
        m_bStreamed = false;
        // As a transformation stops at a cancel made before it began.
        m_context.ThrowIfCancelled();
        m_context.TransformationFinished();
        return true;
    }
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
    if (StreamXmlText(strXslt)) {
        m_context.TransformationFinished();
        return true;
    }
    const bool bEmpty = strXslt.empty();
    if (Transform(strXslt, LocationUri(strPath)))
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

// Collects the result, zero bytes included: from our writers as a byte sink, from the
// library's formatters as a stream buffer. Once the user cancels the run, writes fail, and the
// library ends the transformation as after any failed write. (A trace listener would stop it
// as well, but costs the transformation more than half its time again.) While an exception
// unwinds, the library's writers flush in their destructors, where a failure would end the
// program: those writes are taken.
class CResultText : public std::streambuf, public CByteSink {
public:
    // `stops` tells whether the user's cancel is to stop the transformation now. With
    // `pTarget`, the bytes go there instead of into the text; what a write into it raises is
    // kept in `failure`, and that write and every later one fail.
    CResultText(std::function<bool()> stops, CByteSink *pTarget, std::exception_ptr &failure)
        : m_stops(std::move(stops)), m_pTarget(pTarget), m_failure(failure) {}
    CString &Text() { return m_text; }

    // Fails as the library's output stream fails a write.
    void Write(const void *buffer, size_t count) override {
        int error = ECANCELED;
        if (!IsStopped()) {
            error = Append(static_cast<const char *>(buffer), count);
            if (error == 0)
                return;
        }
        XalanDOMString message;
        throw XALAN_CPP_NAMESPACE::XalanStdOutputStream::XalanStdOutputStreamWriteException(
            error, message);
    }

protected:
    int_type overflow(int_type ch) override {
        if (IsStopped())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            // The library reports the failed write as such; the run says what it was.
            if (Append(&c, 1) != 0)
                return traits_type::eof();
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        if (IsStopped() || Append(s, static_cast<size_t>(n)) != 0)
            return 0;
        return n;
    }

private:
    bool IsStopped() const { return std::uncaught_exceptions() == 0 && m_stops(); }

    // The bytes appended; 0, or the error number of the failure.
    int Append(const char *s, size_t n) {
        if (m_failure)
            return EIO;
        try {
            if (m_pTarget != nullptr)
                m_pTarget->Write(s, n);
            else
                m_text.append(s, n);
            return 0;
        } catch (const std::bad_alloc &) {
            NoteMemoryRanOut();
            return ENOMEM;
        } catch (...) {
            m_failure = std::current_exception();
            return EIO;
        }
    }

    std::function<bool()> m_stops;
    CByteSink *m_pTarget;
    std::exception_ptr &m_failure;
    CString m_text;
};

// The stack a transformation runs on. The library recurses for a top-level variable read
// inside another's value (up to a kilobyte a link, 5000 links allowed), for an included or
// imported module (2 kilobytes, 1000), an expression (750 bytes a level, 1000) and the chain
// of operators in one (150 bytes, 10 000), besides the caller's frames and the sanitizers'
// larger ones. Only what is used of it takes memory.
constexpr size_t kTransformationStackSize = 64u << 20;
// Template recursion, counted as the entries of the library's variables stack: one for each
// call, one for each parameter or local variable in scope, so about three a level for a
// template with one parameter. A template with a few parameters recurses 10 000 deep well
// within the limit, and an endless recursion stops within a second, having taken 10 to 25 MB.
constexpr size_t kMaxStackFrames = 100000;

CString RecursionMessage() {
    return "the templates recurse deeper than " + std::to_string(kMaxStackFrames) + " stack frames";
}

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

// The main thread's stack grows on demand up to the soft limit, which the process may raise as
// far as the hard one allows; the system keeps the space below it free for at least 128 MB.
void RaiseMainThreadStack() {
    if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid)))
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kTransformationStackSize ||
        (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kTransformationStackSize))
        return;
    limit.rlim_cur = kTransformationStackSize;
    ::setrlimit(RLIMIT_STACK, &limit);
}

// Runs `work` on a stack of at least kTransformationStackSize: the calling thread's when it
// has one that large (a second thread would make every later allocation of the process take
// the allocator's multi-thread path, 15% slower on a large table), otherwise a thread of its
// own, waited for. What `work` throws is thrown here. False, with the reason, when no thread
// can start. The XML libraries keep no per-thread state, so their initialisation on the
// calling thread holds on another.
bool RunOnLargeStack(const std::function<void()> &work, CString &strError) {
    RaiseMainThreadStack();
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

bool RunOnTransformationStack(const std::function<void()> &work, CString &strError) {
    return RunOnLargeStack(work, strError);
}

// The transformer's memory manager. The library keeps its execution stack on the heap, so a
// template that recurses without end grows until memory is gone; every allocation of a
// transformation in progress looks at the depth of that stack first and fails once it is
// beyond the limit. The stack grows by doubling, so a recursion is stopped at most twice as
// deep as the limit. The same place stops a transformation that the user cancels. It also
// keeps why another check stopped the transformation.
class CXmlProcessor::CRecursionGuard : public MemoryManager {
public:
    explicit CRecursionGuard(const CRunContext &context) : m_runContext(context) {}

    // Only while a transformation runs is the context sure to exist.
    void Arm(const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *pContext) {
        m_pContext = pContext;
        m_strStopped.clear();
    }
    void Disarm() { m_pContext = nullptr; }
    // Why the transformation was stopped, or empty.
    const CString &Stopped() const { return m_strStopped; }
    void Stopping(const CString &message) {
        if (m_strStopped.empty())
            m_strStopped = message;
    }

    MemoryManager *getExceptionMemoryManager() override {
        return m_library.getExceptionMemoryManager();
    }
    void *allocate(XMLSize_t size) override {
        if (m_pContext != nullptr && std::uncaught_exceptions() == 0 &&
            static_cast<size_t>(m_pContext->getCurrentStackFrameIndex()) > kMaxStackFrames) {
            // Once only: unwinding the library's frames may allocate too.
            m_pContext = nullptr;
            Stopping(RecursionMessage());
            throw OutOfMemoryException();
        }
        if (std::uncaught_exceptions() == 0 && StopsForCancel())
            throw OutOfMemoryException();
        try {
            return m_library.allocate(size);
        } catch (const OutOfMemoryException &) {
            NoteMemoryRanOut();
            throw;
        }
    }
    // Whether the transformation is to stop now because the user cancelled the run: true once,
    // for the first allocation or result write that finds the cancel, so that the library's
    // clean-up afterwards (which allocates and writes, in destructors too) runs unhindered.
    bool StopsForCancel() {
        if (m_pContext == nullptr || !m_runContext.IsCancelRequested())
            return false;
        m_pContext = nullptr;
        return true;
    }
    void deallocate(void *p) override { m_library.deallocate(p); }

private:
    const CRunContext &m_runContext;
    MemoryManager &m_library = XALAN_CPP_NAMESPACE::XalanMemMgrs::getDefaultXercesMemMgr();
    const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *m_pContext = nullptr;
    CString m_strStopped;
};

void CXmlProcessor::CRecursionGuardRelease::operator()(CRecursionGuard *pGuard) const {
    delete pGuard;
}

CXmlProcessor::CXmlProcessor(CRunContext &context)
    : m_context(context), m_recursionGuard(new CRecursionGuard(context)),
      m_resolver(std::make_unique<CInputResolver>(
          [this](const CString &message) { m_recursionGuard->Stopping(message); })),
      m_messages(std::make_unique<CMessageStream>(context)),
      m_transformer(std::make_unique<XalanTransformer>(*m_recursionGuard)),
      m_encodingName(XMLString::transcode(kWindows1250)) {
    g_encodingName = m_encodingName.get();
    // The library's warnings and xsl:message output reach the user through the user
    // interface, not the console.
    m_transformer->setWarningStream(&m_messages->stream);
    m_transformer->setErrorHandler(&m_messages->errors);
    m_transformer->setXMLEntityResolver(m_resolver.get());
    InstallBoundedEvaluate(*m_transformer);
    // xsl:sort through this program's sort (see NodeSort.h).
    OwnSortActive();
}

bool CXmlProcessor::RunTransformation(const CString &strXslt, const CString &strXsltUri,
                                      const CTransformCall &transform) {
    if (!CheckStylesheetText(strXslt, CXmlString(strXsltUri).Get(), m_resolver.get(),
                             m_resolver->Counts(), m_strError))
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
                // resolve against its location; errors name it.
                if (!strXsltUri.empty())
                    xsltSource.setSystemId(CXmlString(strXsltUri).Get());

                CResultText resultBuffer([this] { return m_recursionGuard->StopsForCancel(); },
                                         m_pResultSink, m_resultWriteFailure);
                // Room for a result about as long as its document, so that it does not grow by
                // copies (whose freed memory a large-page heap keeps); only what is written of
                // it takes memory.
                const size_t nDocument = m_pSourceTree ? m_nTreeTextBytes : m_strXml.size();
                try {
                    if (m_pResultSink == nullptr)
                        resultBuffer.Text().reserve(nDocument + nDocument / 4);
                } catch (const std::exception &) {
                    // It grows as it goes instead.
                }
                std::ostream resultStream(&resultBuffer);
                {
                    // Our own writers for the stylesheet's output settings, where they cover
                    // them; otherwise the library's formatters, which it makes itself from a
                    // target on a stream.
                    std::unique_ptr<CResultFormatter> pFormatter;
                    if (!m_bLibraryFormatters && m_pExecutionContext != nullptr)
                        pFormatter = std::make_unique<CResultFormatter>(*m_pExecutionContext,
                                                                        resultBuffer, resultStream);
                    const XSLTResultTarget resultTarget =
                        pFormatter ? XSLTResultTarget(*pFormatter) : XSLTResultTarget(resultStream);
                    nRunOuts = MemoryRunOuts();
                    code = transform(xsltSource, resultTarget);
                }
                resultStream.flush();
                m_strResult.swap(resultBuffer.Text());
            },
            m_strError);
    } catch (const std::bad_alloc &) {
        NoteMemoryRanOut();
    } catch (...) {
        // An exception let through by the library: its text as it then stands.
        m_strError = FileUrisToPaths(m_transformer->getLastError());
    }
    m_recursionGuard->Disarm();
    if (!bRan || code != 0 || !m_recursionGuard->Stopped().empty()) {
        // A cancelled run ends the transformation through any of its failures.
        m_context.ThrowIfCancelled();
        // The library's own text says nothing of it, or speaks of a failed write.
        if (nRunOuts && MemoryRunOuts() != *nRunOuts)
            throw CMemoryException();
        if (!m_recursionGuard->Stopped().empty())
            m_strError = m_recursionGuard->Stopped();
        else if (bRan)
            m_strError = FileUrisToPaths(m_transformer->getLastError());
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
    return Transform(strXslt, CString());
}

bool CXmlProcessor::Transform(const CString &strXslt, const CString &strXsltUri) {
    if (!m_bDataFilled) {
        m_strError = "Data nejsou naplněna !!!!!";
        return false;
    }
    if (strXslt.empty()) {
        m_strError = "XSLT data jsou prázdná !!!!!";
        return false;
    }
    // Everything the transformation reads besides its two texts goes through the resolver,
    // from the check of the first text on.
    m_resolver->Begin(strXsltUri, m_strXmlUri);
    struct CEnd {
        CInputResolver &resolver;
        ~CEnd() { resolver.End(); }
    } end{*m_resolver};
    if (m_pSourceTree) {
        // Rows read by BuildSourceTree: their tree is the source, there is no text to parse.
        m_pSourceTree->SetUri(CXmlString(m_strXmlUri).Get());
        return RunTransformation(
            strXslt, strXsltUri,
            [this](const XSLTInputSource &xsltSource, const XSLTResultTarget &resultTarget) {
                return m_transformer->transform(*m_pSourceTree, xsltSource, resultTarget);
            });
    }
    CTextScan scan;
    const CXmlString xmlUri(m_strXmlUri);
    if (!CheckDocumentText(m_strXml, xmlUri.Get(), m_resolver.get(), m_strError, &scan))
        return false;
    return RunTransformation(
        strXslt, strXsltUri,
        [&](const XSLTInputSource &xsltSource, const XSLTResultTarget &resultTarget) {
            CMemoryInputBuffer xmlBuffer(m_strXml, m_context);
            std::istream xmlStream(&xmlBuffer);
            XSLTInputSource xmlSource(&xmlStream);
            if (!m_strXmlUri.empty())
                xmlSource.setSystemId(xmlUri.Get());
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
