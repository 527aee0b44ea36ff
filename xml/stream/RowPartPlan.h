#pragma once

#include "RowRoute.h"
#include "platform/String.h"
#include "xml/result/OutputSettings.h"

#include <xalanc/PlatformSupport/FormatterListener.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace XALAN_CPP_NAMESPACE {
class ElemTemplateElement;
class XalanCompiledStylesheet;
class XalanTransformer;
} // namespace XALAN_CPP_NAMESPACE

struct CSourceNode;

// A stylesheet whose work looks at one row of a "vertano_data" document at a time, run by the
// library's own engine row by row: the part of it that runs for a row (an xsl:for-each over
// the rows, or the template rules that an xsl:apply-templates of the rows reaches, with the
// named templates and variables they use) executes in one execution context kept across the
// rows, over a small document of a few rows that is built, used and dropped as the rows pass.
// What comes before the rows runs over a document that holds the first row; what comes after
// them reads no rows. Every value is thus the library's own, with the row's real position.
//
// Taken are stylesheets whose every expression, read as written, stays within the row it
// starts from (see XPathCheck.h), with one loop over the rows in the template for "/", inside
// literal result elements only, or in the template for the document element that the rule for
// "/" applies, its expressions read from that element. Anything else is left to the engine over the
// whole tree, with the first thing that kept it there named.
class CRowPartPlan {
public:
    // The plan for a stylesheet's text, or null with what kept it from the rows in `strWhy`.
    // `strUri` is the stylesheet's location, which the library's messages name.
    static std::unique_ptr<CRowPartPlan> Recognise(const CString &strXslt, const CString &strUri,
                                                   CString &strWhy);
    ~CRowPartPlan();
    CRowPartPlan(const CRowPartPlan &) = delete;
    CRowPartPlan &operator=(const CRowPartPlan &) = delete;

    const COutputSettings &Settings() const { return m_settings; }

    // The stylesheet's top-level parameters set from outside: names and XPath expressions.
    using CParams = std::vector<std::pair<std::u16string, std::u16string>>;

    // One run over rows named `rowName` with the columns `names`, writing into `writer`. The
    // library's warnings go to `warnings`. Where the stylesheet allows it, the row part runs on
    // `nThreads` threads beside the one that writes (none: on that one).
    std::unique_ptr<CRowRoute> Start(xalanc::FormatterListener &writer,
                                     std::vector<std::u16string> names, std::u16string rowName,
                                     const CParams &params, std::ostream *warnings,
                                     size_t nThreads) const;
    // The threads for the row part that suit the machine: none on one of few cores.
    static size_t DefaultThreads();

private:
    class CRun;
    struct CTotals;
    CRowPartPlan();

    COutputSettings m_settings;
    std::unique_ptr<xalanc::XalanTransformer> m_compiler;
    const xalanc::XalanCompiledStylesheet *m_pCompiled = nullptr;
    // The compiled elements from the template for "/" down to the row loop.
    std::vector<const xalanc::ElemTemplateElement *> m_path;
    bool m_bApplyTemplates = false; // the loop applies templates rather than runs a body
    bool m_bNoLoop = false;         // the template for "/" has no loop over the rows
    bool m_bFromElement = false;    // the outline is the template for the document element
    // Whether the rows may run on several threads, each with an engine of its own: nothing they
    // run reaches what the outline holds, and each row starts an element of its own.
    bool m_bParallel = false;
    std::u16string m_loopName;          // the rows the loop takes by name; empty for any
    std::u16string m_loopMode;          // the mode of the templates it applies
    std::unique_ptr<CTotals> m_pTotals; // what comes after the rows and reckons with them
};
