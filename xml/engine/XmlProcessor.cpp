// The processor's files and transformations.

#include "XmlProcessor.h"

#include "CancellableBuffers.h"
#include "ContextCapture.h"
#include "LargeStack.h"
#include "LibraryMessages.h"
#include "NodeSort.h"
#include "RecursionGuard.h"
#include "XmlString.h"
#include "XmlUserInterface.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/RunContext.h"
#include "xml/document/SourceTree.h"
#include "xml/input/InputCheck.h"
#include "xml/input/InputResolver.h"
#include "xml/result/ResultFormatter.h"
#include "xml/stream/RowPartPlan.h"
#include "xml/stream/StreamPlan.h"

#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanParsedSource.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>

#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

XERCES_CPP_NAMESPACE_USE
using XALAN_CPP_NAMESPACE::XalanDOMString;
using XALAN_CPP_NAMESPACE::XalanMemMgrs;
using XALAN_CPP_NAMESPACE::XalanParsedSource;
using XALAN_CPP_NAMESPACE::XalanTransformer;
using XALAN_CPP_NAMESPACE::XSLTInputSource;
using XALAN_CPP_NAMESPACE::XSLTResultTarget;

CString CXmlProcessor::LocationUri(const CString &strPath) {
    CResolvedPath resolved;
    if (strPath.empty() || (ResolvePath(strPath, resolved) && resolved.m_nDescriptor >= 0))
        return CString();
    return FileUri(MakeAbsolutePath(strPath));
}

struct CXmlProcessor::CRemains {
    std::unique_ptr<CRecursionGuard> m_recursionGuard;
    std::unique_ptr<CInputResolver> m_resolver;
    std::unique_ptr<CMessageStream> m_messages;
    std::unique_ptr<XalanTransformer> m_transformer;
    std::unique_ptr<CSourceTree> m_sourceTree;
    CString m_strXml;
};

CXmlProcessor::~CXmlProcessor() {
    if (!m_bEndsProgram)
        return;
    // The program ends with the run: the trees, the transformer and the libraries are left
    // to the system. They stay reachable from here, so a leak checker takes none of them for
    // lost. Without the memory to keep them there, they are destroyed as after any run (a
    // destructor must not throw).
    try {
        static auto *const remains = new std::vector<CRemains>();
        remains->push_back(CRemains{std::move(m_recursionGuard), std::move(m_resolver),
                                    std::move(m_messages), std::move(m_transformer),
                                    std::move(m_pSourceTree), std::move(m_strXml)});
    } catch (const std::bad_alloc &) {
        return;
    }
    CLibraries::KeepToEnd();
}

bool CXmlProcessor::LoadXmlFile(const CString &strPath) {
    m_strXml.clear();
    m_pXmlFile.reset();
    m_strXmlUri.clear();
    m_strErrorDetail.clear();
    try {
        auto pFile = std::make_unique<CFile>();
        if (!pFile->Open(strPath, CFile::modeRead)) {
            m_strError = "Nepovedlo otevřít XML !!!";
            m_strErrorDetail = DescribeFileError(strPath, pFile->GetOpenError());
            return false;
        }
        const uint64_t length = pFile->IsRegularFile() ? pFile->GetLength() : 0;
        if (length != 0 && !m_bTreePath) {
            // Read when the route is known: the streaming route reads it as the rows pass.
            if (!MayHold(length))
                throw CMemoryException();
            m_pXmlFile = std::move(pFile);
            m_nXmlFileLength = length;
        } else {
            ReadOpenFile(*pFile, m_strXml);
        }
    } catch (const CException &e) {
        e.ReportError(m_ui);
        return false;
    }
    m_strXmlUri = LocationUri(strPath);
    m_bDataFilled = true;
    return true;
}

bool CXmlProcessor::ReadXmlText() {
    if (!m_pXmlFile)
        return true;
    try {
        const std::unique_ptr<CFile> pFile = std::move(m_pXmlFile);
        pFile->Rewind();
        ReadOpenFile(*pFile, m_strXml);
    } catch (const CException &e) {
        e.ReportError(m_ui);
        return false;
    }
    return true;
}

void CXmlProcessor::SetXmlLocation(const CString &strPath) {
    m_strXmlUri = LocationUri(strPath);
}

bool CXmlProcessor::TransformWithXsltFile(const CString &strPath) {
    CString strXslt;
    m_strErrorDetail.clear();
    if (m_bStreamed) {
        // The rows were transformed as they arrived, with this file read before them.
        m_bStreamed = false;
        // As a transformation stops at a cancel made before it began.
        m_stop.ThrowIfCancelled();
        m_ui.StageFinished(kTransformationStage);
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
        e.ReportError(m_ui);
        return false;
    }
    bool bOk = true;
    if (StreamXmlText(strXslt, LocationUri(strPath), bOk)) {
        if (!bOk)
            return false;
        m_ui.StageFinished(kTransformationStage);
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

CXmlProcessor::CXmlProcessor(CUserInterface &ui, CDeadlineTimer &deadlines)
    : m_ui(ui), m_stop(deadlines.StopToken()), m_recursionGuard(new CRecursionGuard(m_stop)),
      m_resolver(std::make_unique<CInputResolver>(
          deadlines, [this](const CString &message) { m_recursionGuard->Stopping(message); })),
      m_messages(std::make_unique<CMessageStream>(ui)),
      m_transformer(std::make_unique<XalanTransformer>(*m_recursionGuard)),
      m_nRowThreads(CRowPartPlan::DefaultThreads()) {
    // The library's warnings and xsl:message output reach the user through the user
    // interface, not the console.
    m_transformer->setWarningStream(&m_messages->m_stream);
    m_transformer->setErrorHandler(&m_messages->m_errors);
    m_transformer->setXMLEntityResolver(m_resolver.get());
    InstallBoundedEvaluate(*m_transformer);
}

CXmlProcessor::CXmlProcessor(CRunContext &context)
    : CXmlProcessor(context.UserInterface(), context.Deadlines()) {}

void CXmlProcessor::SetNoNetwork(bool bNoNetwork) {
    m_resolver->SetNoNetwork(bNoNetwork);
}

void CXmlProcessor::SetStrict(bool bStrict) {
    m_bStrict = bStrict;
    m_messages->m_messages.SetStrict(bStrict);
}

bool CXmlProcessor::RunTransformation(const CString &strXslt, const CString &strXsltUri,
                                      const CTransformCall &transform) {
    if (!CheckStylesheetText(strXslt, CXmlString(strXsltUri).Get(), m_resolver.get(),
                             m_resolver->Counts(), m_strError))
        return false;
    // Those of the stylesheet's own text; its modules are counted only as they are read.
    const size_t nXsltElements = m_resolver->Counts().m_nXsltElements;
    m_messages->m_messages.Begin();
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
                XalanTransformer &m_transformer;
                CContextCapture &m_capture;
                ~CDetach() { m_transformer.removeTraceListener(&m_capture); }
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
                CMemoryInputBuffer xsltBuffer(strXslt, m_stop);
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
        // The error is the library's; a warning before it is not lost.
        m_messages->m_messages.ShowKept();
        // A cancelled run ends the transformation through any of its failures.
        m_stop.ThrowIfCancelled();
        // The library's own text says nothing of it, or speaks of a failed write.
        if (nRunOuts && MemoryRunOuts() != *nRunOuts)
            throw CMemoryException();
        if (!m_recursionGuard->Stopped().empty())
            m_strError = m_recursionGuard->Stopped();
        else if (bRan)
            m_strError = FileUrisToPaths(m_transformer->getLastError());
        return false;
    }
    // Under the strict rule a result made despite a warning, or by a stylesheet the library
    // took for a literal result, is no result.
    if (m_bStrict && (nXsltElements == 0 || !m_messages->m_messages.Warning().empty())) {
        m_strError = nXsltElements == 0 ? NoXsltElementMessage() : m_messages->m_messages.Warning();
        m_strResult.clear();
        return false;
    }
    m_ui.StageFinished(kTransformationStage);
    return true;
}

void CXmlProcessor::SetStringParam(const CString &strName, const CString &strValue) {
    std::u16string name;
    std::u16string value;
    // The batch program lets through only names and values that are UTF-8 text.
    AppendUtf8ToUtf16(strName.data(), strName.size(), name);
    AppendUtf8ToUtf16(strValue.data(), strValue.size(), value);
    const std::u16string expression = XPathStringLiteral(value);
    // A name set again takes its new value, as in the transformer.
    bool bSet = false;
    for (auto &[oldName, oldExpression] : m_params)
        if (oldName == name) {
            oldExpression = expression;
            bSet = true;
        }
    if (!bSet)
        m_params.emplace_back(name, expression);
    m_transformer->setStylesheetParam(
        XalanDOMString(name.c_str(), XalanMemMgrs::getDefaultXercesMemMgr(), name.size()),
        XalanDOMString(expression.c_str(), XalanMemMgrs::getDefaultXercesMemMgr(),
                       expression.size()));
}

bool CXmlProcessor::TransformWithXslt(const CString &strXslt) {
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
        CInputResolver &m_resolver;
        ~CEnd() { m_resolver.End(); }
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
    if (!ReadXmlText())
        return false;
    CTextScan scan;
    const CXmlString xmlUri(m_strXmlUri);
    if (!CheckDocumentText(m_strXml, xmlUri.Get(), m_resolver.get(), m_strError, &scan))
        return false;
    return RunTransformation(
        strXslt, strXsltUri,
        [&](const XSLTInputSource &xsltSource, const XSLTResultTarget &resultTarget) {
            CMemoryInputBuffer xmlBuffer(m_strXml, m_stop);
            std::istream xmlStream(&xmlBuffer);
            XSLTInputSource xmlSource(&xmlStream);
            if (!m_strXmlUri.empty())
                xmlSource.setSystemId(xmlUri.Get());
            if (!scan.m_bManyReferences)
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
