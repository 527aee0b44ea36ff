// The choice of the streaming route, made from the stylesheet before the rows are read.

#include "XmlProcessor.h"

#include "LargeStack.h"
#include "LibraryMessages.h"
#include "XmlString.h"
#include "XmlUserInterface.h"
#include "platform/File.h"
#include "platform/RunContext.h"
#include "xml/input/InputCheck.h"
#include "xml/result/OutputSettings.h"
#include "xml/stream/RowPartPlan.h"
#include "xml/stream/StreamDocument.h"
#include "xml/stream/StreamPlan.h"
#include "xml/stream/StreamedResult.h"

#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XalanTransformer/XalanCompiledStylesheet.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <sys/stat.h>

namespace {

// How many rows are read between looks for the user's cancel.
constexpr unsigned long long kCancelCheckRows = 256;

size_t Occurrences(const CString &text, const char *part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != CString::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What the plan never takes, found in the text before it is compiled: a document type (its
// entities could read other files or expand without end), other modules, and namespaces
// besides the XSLT one, which would be declared on the result's elements.
bool MayStream(const CString &strXslt) {
    return strXslt.find("<!DOCTYPE") == CString::npos &&
           strXslt.find("<!ENTITY") == CString::npos && strXslt.find("import") == CString::npos &&
           strXslt.find("include") == CString::npos && Occurrences(strXslt, "xmlns") == 1 &&
           Occurrences(strXslt, "\"http://www.w3.org/1999/XSL/Transform\"") +
                   Occurrences(strXslt, "'http://www.w3.org/1999/XSL/Transform'") ==
               1;
}

// The plan for a stylesheet compiled by the library, silently.
std::unique_ptr<CStreamPlan> CompiledPlan(const CString &strXslt) {
    try {
        xalanc::XalanTransformer compiler;
        std::ostream silent(nullptr);
        compiler.setWarningStream(&silent);
        CSilentParseErrors errors;
        compiler.setErrorHandler(&errors);
        std::istringstream text(strXslt);
        const xalanc::XalanCompiledStylesheet *pCompiled = nullptr;
        if (compiler.compileStylesheet(xalanc::XSLTInputSource(&text), pCompiled) != 0 ||
            pCompiled == nullptr)
            return nullptr;
        std::unique_ptr<CStreamPlan> pPlan =
            CStreamPlan::Recognise(*pCompiled->getStylesheetRoot());
        compiler.destroyStylesheet(pCompiled);
        return pPlan;
    } catch (...) {
        return nullptr;
    }
}

// The plan for a stylesheet's text: the route's own steps where they take it (with
// `bOwnSteps`; they are the faster), or else its row part run by the library; none when
// neither takes the stylesheet or anything fails. `strNote` tells which, or why neither.
struct CPlans {
    std::unique_ptr<CRowPartPlan> m_pRowPart;
    std::unique_ptr<CStreamPlan> m_pSteps;
};

CPlans PlansFor(const CString &strXslt, const CString &strXsltUri, bool bOwnSteps,
                CString &strNote) {
    CPlans plans;
    strNote = "strom (celý dokument)";
    if (strXslt.empty() || strXslt.find("<!DOCTYPE") != CString::npos ||
        strXslt.find("<!ENTITY") != CString::npos)
        return plans;
    // The limits the transformation would check, so that a text beyond them never reaches
    // the library here.
    CStylesheetCounts counts;
    CString strError;
    if (!CheckStylesheetText(strXslt, nullptr, nullptr, counts, strError))
        return plans;
    // The library's compiler recurses for the nesting of an expression, as deep as the limits
    // let it: on the stack a transformation gets.
    CString strWhy;
    try {
        if (!RunOnLargeStack(
                [&] {
                    if (bOwnSteps && MayStream(strXslt))
                        plans.m_pSteps = CompiledPlan(strXslt);
                    if (!plans.m_pSteps)
                        plans.m_pRowPart = CRowPartPlan::Recognise(strXslt, strXsltUri, strWhy);
                },
                strError))
            return CPlans();
    } catch (...) {
        return CPlans();
    }
    if (plans.m_pSteps)
        strNote = "po řádcích (vlastní kroky)";
    else if (plans.m_pRowPart)
        strNote = "po řádcích";
    else
        strNote += ": " + strWhy;
    return plans;
}

// Under the strict rule a warning of the library fails the transformation, which the rows'
// part, already writing when it warns, cannot do as the tree path does: the tree then.
void StrictRule(bool bStrict, CPlans &plans, CString &strNote) {
    if (bStrict && plans.m_pRowPart) {
        plans.m_pRowPart.reset();
        strNote = "strom (celý dokument): varování jako chyby (--strict)";
    }
}

} // namespace

void CXmlProcessor::PrepareStreaming(const CString &strXsltPath) {
    m_pStreamPlan.reset();
    m_pRowPartPlan.reset();
    m_bStreamed = false;
    m_strRouteNote.clear();
    if (m_bTreePath)
        return;
    // Read twice, so a regular file only: a pipe or a terminal gives its text once.
    struct stat status {};
    if (::stat(strXsltPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        m_ui.StageMessage(kRouteStage, "strom (celý dokument): styl není obyčejný soubor");
        return;
    }
    CString strXslt;
    int error = 0;
    try {
        if (!ReadWholeFile(strXsltPath, strXslt, &error))
            return;
    } catch (const std::exception &) {
        return;
    }
    CPlans plans = PlansFor(strXslt, LocationUri(strXsltPath), m_bOwnSteps, m_strRouteNote);
    StrictRule(m_bStrict, plans, m_strRouteNote);
    m_pRowPartPlan = std::move(plans.m_pRowPart);
    m_pStreamPlan = std::move(plans.m_pSteps);
    m_ui.StageMessage(kRouteStage, m_strRouteNote);
}

bool CXmlProcessor::StreamXmlText(const CString &strXslt, const CString &strXsltUri, bool &bOk) {
    m_bTextStreamed = false;
    bOk = true;
    if (m_bTreePath || m_bLibraryFormatters || m_pSourceTree || !m_bDataFilled)
        return false;
    // A file not yet read is read a piece at a time, from its beginning each time, up to the
    // length it had when it was opened.
    uint64_t nLeft = 0;
    const CStreamDocument::CReadMore readFile = [&](char *p, size_t count) {
        m_stop.ThrowIfCancelled();
        const size_t nGot =
            m_pXmlFile->Read(p, static_cast<size_t>(std::min<uint64_t>(count, nLeft)));
        nLeft -= nGot;
        return nGot;
    };
    const auto fromStart = [&]() -> const CStreamDocument::CReadMore & {
        m_pXmlFile->Rewind();
        nLeft = m_nXmlFileLength;
        return readFile;
    };
    // The whole text is looked at before the plan is made, and both before anything is
    // written: a text the parser might see otherwise goes to the parser. A file is read twice
    // for it, holding only a piece of it each time.
    CStreamDocument document(m_nXmlPiece != 0 ? m_nXmlPiece : CStreamDocument().Piece());
    if (m_pXmlFile ? !document.Read(fromStart()) : !document.Read(m_strXml)) {
        m_strRouteNote = "strom (celý dokument): XML soubor není v prostém tvaru vertano_data";
        m_ui.StageMessage(kRouteStage, m_strRouteNote);
        return false;
    }
    CPlans plans = PlansFor(strXslt, strXsltUri, m_bOwnSteps, m_strRouteNote);
    StrictRule(m_bStrict, plans, m_strRouteNote);
    if (plans.m_pRowPart && !document.PlainRows()) {
        // White space between a row's columns is text of the row in the tree.
        plans.m_pRowPart.reset();
        m_strRouteNote = "strom (celý dokument): mezery mezi sloupci nebo různé názvy řádků";
    }
    m_ui.StageMessage(kRouteStage, m_strRouteNote);
    if (!plans.m_pRowPart && !plans.m_pSteps)
        return false;
    CString streamed;
    CStreamedResult sink(streamed, m_pResultSink, m_resultWriteFailure);
    try {
        const auto resultWriter = MakeResultWriter(
            plans.m_pRowPart ? plans.m_pRowPart->Settings() : plans.m_pSteps->Settings(), sink);
        std::unique_ptr<CRowRoute> route;
        if (plans.m_pRowPart)
            route = plans.m_pRowPart->Start(*resultWriter, document.Names(), document.RowName(),
                                            m_params, &m_messages->m_stream, m_nRowThreads);
        else
            route = std::make_unique<CStreamPlan::CRun>(*plans.m_pSteps, *resultWriter,
                                                        document.Names());
        unsigned long long nRows = 0;
        const CStreamDocument::CRowHandler row = [&](const std::vector<std::u16string> &values) {
            // As the parser stops at a cancel, a piece of the text at a time.
            if (++nRows % kCancelCheckRows == 0)
                m_stop.ThrowIfCancelled();
            route->Row(values);
        };
        if (m_pXmlFile ? !document.Rows(fromStart(), row) : !document.Rows(m_strXml, row)) {
            // Changed in place since it was read the first time: what was written is not what
            // it holds.
            m_stop.ThrowIfCancelled();
            m_pXmlFile.reset();
            m_strError = "XML soubor se během převodu změnil !!!";
            bOk = false;
            m_bTextStreamed = true;
            return true;
        }
        route->Finish();
    } catch (const CStreamedResult::CStop &) {
        // The failed write is the run's to report.
    }
    m_pXmlFile.reset();
    m_stop.ThrowIfCancelled();
    m_strResult.swap(streamed);
    m_bTextStreamed = true;
    return true;
}
