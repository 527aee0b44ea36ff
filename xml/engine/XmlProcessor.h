#pragma once

#include "platform/String.h"

#include <xalanc/Include/PlatformDefinitions.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XALAN_CPP_NAMESPACE {
class StylesheetExecutionContext;
class XalanTransformer;
class XSLTInputSource;
class XSLTResultTarget;
} // namespace XALAN_CPP_NAMESPACE

class CByteSink;
class CFile;
class CInputResolver;
class CRecordset;
class CRecursionGuard; // the transformer's memory manager, which also bounds template recursion
class CDeadlineTimer;
class CRunContext;
class CStopToken;
class CUserInterface;
class CSourceTree;
class CRowPartPlan;
class CStreamPlan;
struct CMessageStream; // where the library's warnings and messages are written

// The XML work of one transfer run. Constructing a processor initialises Xerces-C and
// Xalan-C, destroying it terminates them, so at most one exists at a time. It reports progress
// through `ui`, and is stopped and timed through `deadlines` (the run's time limits and their
// stop token), which must outlive it. A call that fails returns false with its text in
// GetErrorText; the only exceptions that leave it are the platform's (platform/Exceptions.h)
// and std::bad_alloc.
class CXmlProcessor {
public:
    CXmlProcessor(CUserInterface &ui, CDeadlineTimer &deadlines);
    // Over the parts of a run's context.
    explicit CXmlProcessor(CRunContext &context);
    ~CXmlProcessor();
    CXmlProcessor(const CXmlProcessor &) = delete;
    CXmlProcessor &operator=(const CXmlProcessor &) = delete;

    // Reads the file's bytes, all of them, as the XML text to transform; relative references
    // in the document resolve against the file's folder.
    bool LoadXmlFile(const CString &strPath);
    // The file the rows' document is saved to, against whose folder relative references from
    // the document resolve; none when empty.
    void SetXmlLocation(const CString &strPath);
    // Reads the stylesheet file and transforms the XML text with it. Relative references in
    // the stylesheet resolve against the file's folder, and errors name the file.
    bool TransformWithXsltFile(const CString &strPath);
    // Transforms the XML text with a stylesheet held as text, which has no location: its
    // relative references resolve against the current folder.
    bool TransformWithXslt(const CString &strXslt);
    // Sets the stylesheet's top-level parameter `strName` to the string `strValue` for the
    // transformations that follow.
    void SetStringParam(const CString &strName, const CString &strValue);
    // The strict rule for the transformations that follow: a warning of the library (a
    // variable that is not declared, a document() that fails) fails the transformation with
    // the warning as its error, and so does a stylesheet without a single XSLT element (one in
    // another namespace, a literal result only), which the library would copy out as the
    // result.
    void SetStrict(bool bStrict);
    // Nothing is fetched from the network: any address but a local file is refused before it
    // is read. Off by default.
    void SetNoNetwork(bool bNoNetwork);
    // The program ends as soon as the run is over (the batch program): the processor leaves
    // its trees, its transformer and the libraries to the system, which frees them at once,
    // instead of taking them apart piece by piece. Off by default.
    void SetEndsProgram(bool bEnds) { m_bEndsProgram = bEnds; }
    // Reads every row of an open record set into the transformer's tree of the "vertano_data"
    // document, which a transformation then reads instead of the XML text, and writes the
    // document's windows-1250 text into `pXmlFile` as the rows arrive (nothing when null).
    bool BuildSourceTree(CRecordset *pRecordset, const CString &strTable, CByteSink *pXmlFile);
    // A reference: the result can be tens of megabytes, and a copy of it is a copy too many.
    const CString &GetResultText() const { return m_strResult; }
    // The result handed over, for the last use of it; the processor holds none afterwards.
    CString TakeResultText() { return std::move(m_strResult); }
    CString GetErrorText() const { return m_strError; }
    // What the program knows beyond the last error: the file behind an error of LoadXmlFile or
    // TransformWithXsltFile and the system's reason ("PATH: reason"), or the column a name
    // refusal of a build is about; empty when there is nothing to add.
    CString GetErrorDetail() const { return m_strErrorDetail; }
    // Where the transformations' results go from now on, as they are made, instead of into the
    // result text (null: the text again). When a write into it fails, the transformation
    // stops as after a failed write of its own, and the processor keeps what the write raised
    // (the sink's own exception, a platform one) for ThrowIfResultWriteFailed.
    void SetResultSink(CByteSink *pSink) {
        m_pResultSink = pSink;
        m_resultWriteFailure = nullptr;
    }
    // Raises what a failed write into the sink raised, if one failed: the caller raises it
    // where its own order of steps writes the whole result.
    void ThrowIfResultWriteFailed() const {
        if (m_resultWriteFailure)
            std::rethrow_exception(m_resultWriteFailure);
    }
    // Reads the stylesheet file ahead of the rows. When it is of a shape that one pass over the
    // rows runs (CStreamPlan), the next BuildSourceTree transforms the rows as they arrive, with
    // no tree, and the transformation with the same file that follows only hands over its
    // result. Anything that fails here, or a stylesheet of another shape, leaves the run as it
    // was: the transformation then reads the file again and reports what it finds.
    void PrepareStreaming(const CString &strXsltPath);

private:
    // The reference paths that the tests compare the routes and writers with, what they
    // observe of the route chosen, and what their DOM reference of the rows' document sets
    // (tests/support/ProcessorTestAccess.h).
    friend class CXmlProcessorTestAccess;

    // Brackets the libraries: the first member made, the last one gone.
    struct CLibraries {
        CLibraries();
        ~CLibraries();
        // Keeps the libraries up until the program ends.
        static void KeepToEnd();
    };
    // What a processor leaves to the end of the program.
    struct CRemains;

    // The call that runs the library's transformation on a stylesheet source and a result
    // target, giving the library's result code.
    using CTransformCall = std::function<int(const XALAN_CPP_NAMESPACE::XSLTInputSource &,
                                             const XALAN_CPP_NAMESPACE::XSLTResultTarget &)>;
    // Transforms the XML text or the rows' tree with a stylesheet at a location (a URI, or
    // empty for none).
    bool Transform(const CString &strXslt, const CString &strXsltUri);
    // Runs `transform` with the guards every transformation needs: the stylesheet's limits
    // checked first, template recursion bounded, cancelling, and the call made on a thread
    // with a large stack. Keeps the result; true when it succeeded, otherwise false with the
    // message in m_strError.
    bool RunTransformation(const CString &strXslt, const CString &strXsltUri,
                           const CTransformCall &transform);
    // Transforms the XML text with the stylesheet row by row, without a parse or a tree, when
    // both are of the shapes that allows (CStreamDocument, CStreamPlan), which is decided
    // before anything is written. True when it did (the result made, or a failed write of it
    // kept), false when the text is left to the library's engine.
    // `bOk` is false when the text stopped being of that shape while its rows were passing (the
    // file changed since it was looked at), the message in m_strError.
    bool StreamXmlText(const CString &strXslt, const CString &strXsltUri, bool &bOk);
    // The XML text of a file whose reading was put off, read now; false with the error reported.
    bool ReadXmlText();
    // A file's location as a URI, against which references in it resolve; none for a path that
    // stands for a descriptor (/dev/stdin, /dev/fd/N), whose folder holds nothing of its own.
    static CString LocationUri(const CString &strPath);

    CUserInterface &m_ui;
    CStopToken &m_stop;
    bool m_bEndsProgram = false;
    bool m_bDataFilled = false;
    CString m_strError;

    CLibraries m_libraries;
    // Made before the transformer and gone after it, which allocates through it, reads
    // through the resolver and writes its messages to the stream.
    std::unique_ptr<CRecursionGuard> m_recursionGuard;
    std::unique_ptr<CInputResolver> m_resolver;
    std::unique_ptr<CMessageStream> m_messages;
    std::unique_ptr<XALAN_CPP_NAMESPACE::XalanTransformer> m_transformer;
    // The transformer's execution context, learnt at its first transformation.
    const XALAN_CPP_NAMESPACE::StylesheetExecutionContext *m_pExecutionContext = nullptr;
    std::unique_ptr<CSourceTree> m_pSourceTree;

    CString m_strXml;
    // A regular XML file, open, whose text is read when the tree path needs it: the streaming
    // route reads it a piece at a time. Its length when it was opened.
    std::unique_ptr<CFile> m_pXmlFile;
    uint64_t m_nXmlFileLength = 0;
    size_t m_nXmlPiece = 0;      // the streaming route's look-ahead in it, 0 for its own
    CString m_strXmlUri;         // where the XML text or the rows' document is, as a URI, or empty
    size_t m_nTreeTextBytes = 0; // the text of the rows' tree as written, when it was
    CString m_strResult;
    CString m_strErrorDetail;
    bool m_bLibraryFormatters = false;
    bool m_bTreePath = false;
    bool m_bOwnSteps = true;
    size_t m_nRowThreads = 0; // set by the constructor
    bool m_bStrict = false;
    CByteSink *m_pResultSink = nullptr;
    std::exception_ptr m_resultWriteFailure;
    std::unique_ptr<CStreamPlan> m_pStreamPlan;
    std::unique_ptr<CRowPartPlan> m_pRowPartPlan;
    // The top-level parameters set, as names and expressions, for the rows' route.
    std::vector<std::pair<std::u16string, std::u16string>> m_params;
    CString m_strRouteNote;
    bool m_bStreamed = false; // the result is made, the transformation hands it over
    bool m_bTextStreamed = false;
};
