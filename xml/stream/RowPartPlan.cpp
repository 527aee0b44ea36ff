/*
 * Runs stylesheets that write a table of rows while the rows are still arriving, by driving the
 * Xalan engine over small documents instead of one whole document. CChecker reads the source and
 * either refuses it with a reason or yields the path to the loop, the sort keys and the totals;
 * Recognise compiles the same text and finds those elements again by module, line and column.
 * Start makes a CRun, which takes Row calls and then one Finish, batches the values into documents
 * and queues them to a worker thread. That thread runs the outline, the rows and what follows
 * them, or replays events that pool threads recorded for the rows. The plan and the writer must
 * outlive the run.
 */
#include "RowPartPlan.h"

#include "StylesheetSource.h"
#include "XPathCheck.h"
#include "xml/document/SourceTree.h"
#include "xml/engine/LibraryMessages.h"
#include "xml/engine/XmlString.h"
#include "xml/result/ByteSink.h"

#include <xalanc/ICUBridge/ICUBridgeCollationCompareFunctor.hpp>
#include <xalanc/ICUBridge/ICUFormatNumberFunctor.hpp>
#include <xalanc/PlatformSupport/DOMStringHelper.hpp>
#include <xalanc/PlatformSupport/DOMStringPrintWriter.hpp>
#include <xalanc/PlatformSupport/DoubleSupport.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObjectFactoryDefault.hpp>
#include <xalanc/XPath/XPathFactoryBlock.hpp>
#include <xalanc/XSLT/ElemCallTemplate.hpp>
#include <xalanc/XSLT/ElemTemplate.hpp>
#include <xalanc/XSLT/ElemTemplateElement.hpp>
#include <xalanc/XSLT/StylesheetConstructionContext.hpp>
#include <xalanc/XSLT/StylesheetExecutionContextDefault.hpp>
#include <xalanc/XSLT/StylesheetRoot.hpp>
#include <xalanc/XSLT/XSLTEngineImpl.hpp>
#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTProcessorEnvSupportDefault.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XalanDOM/XalanNode.hpp>
#include <xalanc/XalanTransformer/XalanCompiledStylesheet.hpp>
#include <xalanc/XalanTransformer/XalanParsedSource.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xalanc/XalanTransformer/XalanTransformerProblemListener.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

using xalanc::ElemTemplateElement;
using xalanc::StylesheetConstructionContext;
using xalanc::XalanDOMString;
using xalanc::XalanNode;

namespace {

// The one memory manager for what is made here for the library. What it allocates has to go back
// through XalanDestroy with this same manager, as CEngine does for its functors and its helper.
xalanc::MemoryManager &Memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

// Strips the four white space characters of XML and no others, so a no-break space stays. For text
// of blanks alone, `begin` reaches the end, the second loop does nothing and substr(size, 0) gives
// an empty string.
std::u16string Trimmed(const std::u16string &text) {
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

CString Local(const std::u16string &text) {
    return ToLocal(text.c_str());
}

// Where a piece of the stylesheet runs (see XPathCheck.h), and whether the rows have gone by.
enum class EPlace { Row, FirstRow, AfterRows };

// After the rows an ordinary expression has to be a constant, because the document the outline
// still stands on holds the first rows at most. Totals over the rows are the exception, and
// Instruction takes them out before an expression gets this far.
EXPathPlace ExpressionPlace(EPlace place) {
    switch (place) {
    case EPlace::Row:
        return EXPathPlace::Row;
    case EPlace::FirstRow:
        return EXPathPlace::FirstRow;
    case EPlace::AfterRows:
        break;
    }
    return EXPathPlace::Constant;
}

// An xsl:value-of after the rows whose value is made of totals over them.
struct CTotalsValue {
    // Module, line and column are the value's identity: CRun::After compares them with the place
    // of a compiled xsl:value-of to find which totals belong to it.
    size_t m_module;
    unsigned long long m_line;
    unsigned long long m_column;
    CTotalsExpression m_expression;
    bool m_bRaw; // disable-output-escaping
};

// A key of a sort of the rows.
struct CRowSortKey {
    std::u16string m_column; // the first column of the name, or the row's text when empty
    bool m_bNumber = false;
    bool m_bDescending = false;
    // RowSorts writes 0, 1 or 2 here and SortedRows turns the number into the collation's
    // constant, so a new setting needs a change in both.
    int m_caseOrder = 0; // the library's default, lower first, upper first
    std::u16string m_lang;
};

// Where an element of a stylesheet's set stands: its module, line and column.
using CPlace = std::tuple<size_t, unsigned long long, unsigned long long>;

// A name without a prefix.
bool IsPlainName(const std::u16string &name) {
    // Names are compared as plain text throughout the check. A name such as "a:b" would need its
    // prefix resolved to be compared properly, so it does not count as plain, nor does a blank
    // one.
    const std::u16string trimmed = Trimmed(name);
    return !trimmed.empty() && trimmed.find(u':') == std::u16string::npos;
}

// Where a refused piece stood, for the reason given.
CString PlaceSuffix(EPlace place) {
    switch (place) {
    case EPlace::Row:
        break;
    case EPlace::FirstRow:
        return " před řádky";
    case EPlace::AfterRows:
        return " za řádky";
    }
    return CString();
}

// Reads the stylesheet's source and says whether it is of the shape the plan runs; the first
// thing that is not is kept as the reason.
class CChecker {
public:
    // The order of the steps matters. Running fills m_top, which the loop below sorts into
    // templates and settings; ElementOutline settles which template is the outline and sets
    // m_bFromElement, which Place and IsLoop read; Outline then records the calls made from the
    // loop, from which NamedFromRows starts. The checks on calls and row variables come last
    // because they need everything the earlier steps collected.
    bool Stylesheet(const CStylesheetSet &set) {
        m_pSet = &set;
        for (const CStylesheetSet::CModule &module : set.Modules()) {
            const CSourceNode &root = *module.m_pRoot;
            if (!(root.IsXsl(u"stylesheet") || root.IsXsl(u"transform")))
                return Refuse("kořen stylu není xsl:stylesheet");
            const std::u16string *version = root.Attribute(u"version");
            // Any other version would switch an XSLT 1.0 processor to its forwards-compatible
            // behaviour, which the rules below do not describe.
            if (version == nullptr || Trimmed(*version) != u"1.0")
                return Refuse("verze jiná než 1.0");
            if (root.Attribute(u"extension-element-prefixes") != nullptr)
                return Refuse("rozšiřující prvky");
        }
        if (!Running(set))
            return false;
        for (const CSourceNode *pChild : m_top) {
            const CSourceNode &child = *pChild;
            if (!child.m_bElement) {
                if (!child.IsSpace())
                    return Refuse("text na nejvyšší úrovni");
                continue;
            }
            // The check treats blank text in the stylesheet as absent, and xml:space="preserve"
            // would make it output, so the attribute is refused at any depth.
            if (!NoSpaceAttribute(child))
                return false;
            // A key that nothing uses: key() is refused wherever it stands.
            if (child.IsXsl(u"output") || child.IsXsl(u"decimal-format") || child.IsXsl(u"key"))
                continue;
            // A variable bound to the rows would fail the constant test that Variable applies just
            // below. It is let through here, and RowVariablesOnlyAsRows checks afterwards how it
            // is used.
            if (m_rowBindings.count(&child) != 0)
                continue;
            if (child.IsXsl(u"param") || child.IsXsl(u"variable")) {
                // Top-level variables and parameters are held to the rule for the place after the
                // rows, a constant, because their value must not depend on which rows happen to be
                // in the document at hand.
                if (!Variable(child, EPlace::AfterRows))
                    return false;
                continue;
            }
            if (child.IsXsl(u"template")) {
                if (!Template(child))
                    return false;
                continue;
            }
            return Refuse("prvek nejvyšší úrovně " + Local(child.m_qname));
        }
        if (!ElementOutline())
            return false;
        if (m_pOutline == nullptr)
            return Refuse("chybí šablona pro \"/\"");
        if (!Outline(*m_pOutline) || !NamedFromRows())
            return false;
        // This has to wait until every template has been through Rule, which fills m_named, since
        // a call may stand in the source before the template it names.
        for (const auto &[name, callee] : m_calls)
            if (m_named.count(callee) == 0)
                return Refuse("xsl:call-template neexistující šablony");
        if (Recursive())
            return Refuse("pojmenovaná šablona volá sama sebe");
        // A rule is read as if it ran below a row, where ".." still stays inside that row. If the
        // loop applies templates, the same rule may run for the row itself, and ".." would then
        // reach the element around the rows, which holds one batch of them.
        if (m_bUpFromRules && (m_bApplyTemplates || m_bNoLoop))
            return Refuse("\"..\" v šabloně, na kterou dosáhnou řádky");
        return RowVariablesOnlyAsRows();
    }

    const CSourceNode *OutlineTemplate() const { return m_pOutline; }
    const std::vector<const CSourceNode *> &Top() const { return m_top; }
    // The template for "/" that only applies templates to the document element, when the
    // outline is the template for that element.
    const CSourceNode *RootRule() const { return m_bFromElement ? m_pRootRule : nullptr; }
    bool FromElement() const { return m_bFromElement; }
    const std::vector<const CSourceNode *> &Path() const { return m_path; }
    bool ApplyTemplates() const { return m_bApplyTemplates; }
    bool NoLoop() const { return m_bNoLoop; }
    // Not const, like Totals(), because Recognise moves the contents out. It does so after its
    // last other question to the checker.
    std::vector<CRowSortKey> &SortKeys() { return m_sortKeys; }
    const std::u16string &LoopName() const { return m_loopName; }
    const CString &Why() const { return m_strWhy; }
    std::vector<CTotalsValue> &Totals() { return m_totals; }
    const std::vector<CPlace> &Holders() const { return m_holders; }
    const std::u16string &LoopMode() const { return m_loopMode; }

private:
    // The top-level elements that run, and the variables bound to the rows among them.
    bool Running(const CStylesheetSet &set) {
        // The precedence of each named template's, variable's and template for "/"'s winner.
        std::map<std::u16string, size_t> named;
        std::map<std::u16string, size_t> variables;
        size_t nRoot = 0;
        size_t nRootRules = 0;
        // Gives 1 for a template known by its name alone, 2 for a named variable or parameter, 3
        // for a template for "/" without name or mode, and 0 for the rest. Kinds 1 to 3 compete by
        // import precedence; kind 0 is kept whatever its precedence. Variables and parameters
        // share a kind because XSLT gives them one set of names.
        const auto kind = [](const CSourceNode &node) {
            if (node.IsXsl(u"template") && node.Attribute(u"match") == nullptr &&
                node.Attribute(u"name") != nullptr)
                return 1;
            if ((node.IsXsl(u"variable") || node.IsXsl(u"param")) &&
                node.Attribute(u"name") != nullptr)
                return 2;
            if (node.IsXsl(u"template") && node.Attribute(u"match") != nullptr &&
                Trimmed(*node.Attribute(u"match")) == u"/" && node.Attribute(u"name") == nullptr &&
                node.Attribute(u"mode") == nullptr)
                return 3;
            return 0;
        };
        for (const CStylesheetSet::CTopLevel &top : set.TopLevel()) {
            const CSourceNode &node = *top.m_pNode;
            const int nKind = kind(node);
            if (nKind == 1 || nKind == 2) {
                // A name met for the first time starts at 0 in the map, so the maximum is right
                // from the first element on: precedences 1 and 3 for one name leave 3, and the
                // second pass drops the element with 1.
                size_t &winner =
                    (nKind == 1 ? named : variables)[Trimmed(*node.Attribute(u"name"))];
                winner = std::max(winner, top.m_nPrecedence);
            } else if (nKind == 3 && top.m_nPrecedence >= nRoot) {
                // Counts the templates for "/" at the highest precedence seen so far. For
                // precedences 0, 2, 2 the count goes to 1, is set back to 1 when 2 replaces 0, and
                // then reaches 2, which is refused below. With 0, 0, 2 it ends at 1, because the
                // import with the higher precedence settles the matter.
                nRootRules = top.m_nPrecedence == nRoot ? nRootRules + 1 : 1;
                nRoot = top.m_nPrecedence;
            }
        }
        if (nRootRules > 1)
            return Refuse("dvě šablony pro \"/\"");
        for (const CStylesheetSet::CTopLevel &top : set.TopLevel()) {
            const CSourceNode &node = *top.m_pNode;
            const int nKind = kind(node);
            // The second pass is needed because a winner is known once all the modules have been
            // seen. Elements that lost are left out of m_top, so the later checks do not refuse a
            // stylesheet for something that does not run.
            if ((nKind == 1 && named[Trimmed(*node.Attribute(u"name"))] != top.m_nPrecedence) ||
                (nKind == 2 && variables[Trimmed(*node.Attribute(u"name"))] != top.m_nPrecedence) ||
                (nKind == 3 && top.m_nPrecedence != nRoot))
                continue;
            m_top.push_back(&node);
            if (nKind == 1)
                m_namedNodes[Trimmed(*node.Attribute(u"name"))] = &node;
            std::u16string rows;
            // An xsl:param does not qualify, even with the same select, since a value given by the
            // caller would replace it. IsRowSelect also leaves the row element's name in `rows`,
            // which the loop and the totals use later.
            if (nKind == 2 && node.IsXsl(u"variable") && node.Attribute(u"select") != nullptr &&
                IsPlainName(*node.Attribute(u"name")) &&
                IsRowSelect(*node.Attribute(u"select"), rows)) {
                m_rowVariables[Trimmed(*node.Attribute(u"name"))] = rows;
                m_rowBindings.insert(&node);
            }
        }
        return true;
    }

    // The variables bound to the rows that an expression at this place sees.
    CRowVariables RowVariablesHere() const {
        // Starts from the stylesheet's variables and lets the outline's own ones of the same name
        // replace them, as an inner binding does in XSLT. The body of a called template does not
        // see its caller's variables, so there the local ones are left out.
        CRowVariables variables = m_rowVariables;
        if (!m_bInCallee)
            for (const auto &[name, rows] : m_localRows)
                variables[name] = rows;
        return variables;
    }

    // Whether an expression reads a variable bound to the rows that it sees.
    bool ReadsRows(const std::u16string &expression) const {
        for (const auto &[name, rows] : RowVariablesHere())
            if (ReadsVariable(expression, name))
                return true;
        return false;
    }

    // An xsl:call-template after the rows: the named template's body read there too, its
    // totals reckoned where `bTotals`.
    bool CallAfterRows(const CSourceNode &node, bool bTotals) {
        const std::u16string *callee = node.Attribute(u"name");
        if (callee == nullptr)
            return Refuse("xsl:call-template bez názvu");
        const std::u16string name = Trimmed(*callee);
        const auto found = m_namedNodes.find(name);
        if (found == m_namedNodes.end())
            return Refuse("xsl:call-template neexistující šablony");
        // The set holds the calls being read at this moment, so an insertion that fails means that
        // the template has been reached from within itself. The name is erased once its body is
        // read, which leaves two calls of the same template one after the other allowed.
        if (!m_afterCalls.insert(name).second)
            return Refuse("pojmenovaná šablona volá sama sebe");
        m_calledAfter.insert(name);
        // CRun::After starts a call that holds totals as a call without parameters, so a parameter
        // passed here would be lost.
        for (const CSourceNode &child : node.m_children)
            if (child.m_bElement)
                return Refuse("xsl:with-param za řádky");
        const size_t nTotals = m_totals.size();
        const bool bInCallee = m_bInCallee;
        m_bInCallee = true;
        // Body hands this flag on to Instruction for the callee's children, so that totals may
        // stand in a called template just where they could stand in the caller. The caller's own
        // flag is put back by the CRestore in Instruction.
        m_bTotalsHere = bTotals;
        const bool bOk = Body(*found->second, EPlace::AfterRows, true);
        m_bTotalsHere = false;
        m_bInCallee = bInCallee;
        m_afterCalls.erase(name);
        // If reading the body added totals, the call itself becomes a holder: After has to open it
        // and step through the template instead of letting the library run it whole.
        if (m_totals.size() != nTotals)
            m_holders.push_back({node.m_module, node.m_line, node.m_column});
        return bOk;
    }

    // The named templates that the rows reach, read in the rows, until no call reaches another.
    bool NamedFromRows() {
        // Reading a body can add calls to m_calls, so the set reached is worked out again until a
        // pass reads nothing new. If a rule calls "a" and "a" calls "b", the first pass reads "a"
        // and notes its call, the second reads "b", and the third ends the loop.
        std::set<std::u16string> read;
        for (;;) {
            bool bMore = false;
            for (const std::u16string &name : CalledFromRows()) {
                const auto found = m_namedNodes.find(name);
                if (found == m_namedNodes.end() || !read.insert(name).second)
                    continue;
                bMore = true;
                // Calls found in this body are recorded under the template's name. The pointer
                // goes to the map's key, which stays in place while the body is read.
                m_pCaller = &found->first;
                const bool bOk = Body(*found->second, EPlace::Row, true);
                m_pCaller = nullptr;
                if (!bOk)
                    return false;
            }
            if (!bMore)
                return true;
        }
    }

    // The named templates that the rows reach, through the calls of their rules and loop.
    std::set<std::u16string> CalledFromRows() const {
        // Starts from the empty name, under which the calls made by rules and by the loop itself
        // are filed. A name joins the work list when it first enters the set, so calls that go in
        // a circle still come to an end.
        std::set<std::u16string> reached;
        std::vector<std::u16string> todo{std::u16string()};
        while (!todo.empty()) {
            const std::u16string caller = todo.back();
            todo.pop_back();
            const auto range = m_calls.equal_range(caller);
            for (auto it = range.first; it != range.second; ++it)
                if (reached.insert(it->second).second)
                    todo.push_back(it->second);
        }
        return reached;
    }

    // Whether an element reads a variable bound to the rows other than as the rows of the loop
    // and of totals (`bAsRows`: there too), or binds a variable of that name again.
    bool ReadsRowsOtherwise(const CSourceNode &node, bool bAsRows) {
        // True means that a wrong use was found. Refuse returns false, so its result is negated
        // where a reason is given.
        if (!node.m_bElement)
            return false;
        const bool bBinding = m_rowBindings.count(&node) != 0;
        for (const auto *variables : {&m_rowVariables, &m_localRows})
            for (const auto &[name, rows] : *variables) {
                // Variables are recognised by name in the text of expressions, without tracking
                // scopes. A second binding of the same name could therefore be mistaken for the
                // rows, and is refused wherever it stands.
                if (!bBinding &&
                    (node.IsXsl(u"variable") || node.IsXsl(u"param") ||
                     node.IsXsl(u"with-param")) &&
                    node.Attribute(u"name") != nullptr && Trimmed(*node.Attribute(u"name")) == name)
                    return !Refuse("proměnná $" + Local(name) + " znovu");
                // The attributes that the loop and the totals have taken are known by the address
                // of their text, so the source nodes must not move or be copied while the checker
                // works. In parts that run for each row even those do not excuse a use, because
                // there the variable would stand for one batch.
                for (const CSourceNode::CAttribute &attribute : node.m_attributes)
                    if (!(bBinding && attribute.m_local == u"select") &&
                        (bAsRows || m_consumed.count(&attribute.m_value) == 0) &&
                        ReadsVariable(attribute.m_value, name))
                        return !Refuse("$" + Local(name) +
                                       " jinde než v cyklu přes řádky a součtech");
            }
        for (const CSourceNode &child : node.m_children)
            if (ReadsRowsOtherwise(child, bAsRows))
                return true;
        return false;
    }

    bool RowVariablesOnlyAsRows() {
        if (m_rowVariables.empty() && m_localRows.empty())
            return true;
        const std::set<std::u16string> fromRows = CalledFromRows();
        for (const CSourceNode *pNode : m_top) {
            const std::u16string *name = pNode->Attribute(u"name");
            // A named template that nothing calls never runs.
            if (pNode->IsXsl(u"template") && pNode->Attribute(u"match") == nullptr &&
                name != nullptr && fromRows.count(Trimmed(*name)) == 0 &&
                m_calledAfter.count(Trimmed(*name)) == 0)
                continue;
            // A template runs within the rows if it is a rule other than the outline and the
            // template for "/" that leads to it, or if a chain of calls from the rows reaches its
            // name.
            const bool bRowPart = pNode->IsXsl(u"template") &&
                                  ((pNode->Attribute(u"match") != nullptr && pNode != m_pOutline &&
                                    pNode != m_pRootRule) ||
                                   (name != nullptr && fromRows.count(Trimmed(*name)) != 0));
            if (ReadsRowsOtherwise(*pNode, bRowPart))
                return false;
        }
        return true;
    }

    // Returns false so that a check can end with it. Callers may refuse again on the way out
    // without harm, since the first and innermost reason stays: a failed body in xsl:otherwise,
    // for instance, still reports its own cause.
    bool Refuse(const CString &strWhy) {
        if (m_strWhy.empty())
            m_strWhy = strWhy;
        return false;
    }

    static bool NoSpaceAttributeHere(const CSourceNode &node) {
        for (const CSourceNode::CAttribute &attribute : node.m_attributes)
            if (attribute.m_qname == u"xml:space")
                return false;
        return true;
    }
    bool NoSpaceAttribute(const CSourceNode &node) {
        if (!NoSpaceAttributeHere(node))
            return Refuse("xml:space");
        for (const CSourceNode &child : node.m_children)
            if (child.m_bElement && !NoSpaceAttribute(child))
                return false;
        return true;
    }

    // Sorts the templates: the one for "/" becomes the outline, the first one for the document
    // element is put aside for ElementOutline, and any other is read as a rule at once. One with a
    // mode goes straight to the rules, because neither the outline nor the built-in rule is
    // applied in a mode.
    bool Template(const CSourceNode &node) {
        if (const std::u16string *mode = node.Attribute(u"mode")) {
            if (node.Attribute(u"match") == nullptr || !IsPlainName(*mode))
                return Refuse("šablona s režimem (mode) s předponou");
            return Rule(node);
        }
        const std::u16string *match = node.Attribute(u"match");
        const std::u16string *name = node.Attribute(u"name");
        if (match != nullptr && Trimmed(*match) == u"/" && name == nullptr) {
            if (m_pOutline != nullptr)
                return Refuse("dvě šablony pro \"/\"");
            m_pOutline = &node;
            return true;
        }
        // The document element's template is read once it is known whether it is the outline.
        if (match != nullptr && name == nullptr &&
            (Trimmed(*match) == u"vertano_data" || Trimmed(*match) == u"/vertano_data") &&
            m_pElement == nullptr) {
            m_pElement = &node;
            return true;
        }
        return Rule(node);
    }

    bool Rule(const CSourceNode &node) {
        const std::u16string *match = node.Attribute(u"match");
        const std::u16string *name = node.Attribute(u"name");
        if (match != nullptr && !IsLocalPattern(*match))
            return Refuse("vzor šablony \"" + Local(*match) + "\"");
        if (name != nullptr) {
            const std::u16string qname = Trimmed(*name);
            if (qname.find(u':') != std::u16string::npos)
                return Refuse("název šablony s předponou");
            m_named.insert(qname);
            // A named template alone is read where it is called: in the rows once the calls
            // of the rows are known, after them where it is called there.
            if (match == nullptr)
                return true;
            // A template with both a match and a name is read as running on a row, without the
            // wider leave that m_bBelowRow gives, because a call keeps the current node and may
            // run it for the row itself.
            m_pCaller = &qname;
            const bool bOk = Body(node, EPlace::Row, true);
            m_pCaller = nullptr;
            return bOk;
        }
        // A rule runs for a node below a row (rows reach it by xsl:apply-templates of their
        // own nodes) or, where the loop applies templates, for a row.
        m_bBelowRow = true;
        const bool bOk = Body(node, EPlace::Row, true);
        m_bBelowRow = false;
        return bOk;
    }

    // Whether a template for "/" only applies templates to the document element, as the
    // built-in rule does.
    static bool AppliesToElement(const CSourceNode &node) {
        const CSourceNode *pApply = nullptr;
        for (const CSourceNode &child : node.m_children) {
            if (!child.m_bElement) {
                if (!child.IsSpace())
                    return false;
                continue;
            }
            if (pApply != nullptr || !child.IsXsl(u"apply-templates"))
                return false;
            pApply = &child;
        }
        // At most one attribute is allowed and it has to be the select, so xsl:apply-templates
        // with a mode is turned down: it would not reach the templates that the check has in mind.
        if (pApply == nullptr || pApply->m_attributes.size() > 1)
            return false;
        for (const CSourceNode &child : pApply->m_children)
            if (child.m_bElement || !child.IsSpace())
                return false;
        const std::u16string *select = pApply->Attribute(u"select");
        if (pApply->m_attributes.size() == 1 && select == nullptr)
            return false;
        // "*" is as good as the name here, because the documents that CRun builds have
        // vertano_data as their only top element.
        return select == nullptr || Trimmed(*select) == u"vertano_data" ||
               Trimmed(*select) == u"/vertano_data" || Trimmed(*select) == u"*";
    }

    // Counts the element itself and those at any depth below it; ElementOutline uses the sum to
    // see whether anything besides the template for "/" applies templates.
    static size_t CountApplies(const CSourceNode &node) {
        size_t n = node.IsXsl(u"apply-templates") ? 1 : 0;
        for (const CSourceNode &child : node.m_children)
            if (child.m_bElement)
                n += CountApplies(child);
        return n;
    }

    // The template for the document element as the outline, where the built-in rule for "/"
    // (or one that does as it does) applies it and nothing else may be applied in its place;
    // otherwise it is a rule like the others.
    bool ElementOutline() {
        if (m_pElement == nullptr)
            return true;
        // A template for "/" that does more than pass on to the element stays the outline, and the
        // element's template is then one rule among the others.
        if (m_pOutline != nullptr && !AppliesToElement(*m_pOutline))
            return Rule(*m_pElement);
        size_t nApplies = 0;
        for (const CSourceNode *pChild : m_top) {
            const CSourceNode &child = *pChild;
            if (child.IsXsl(u"template"))
                nApplies += CountApplies(child);
            if (!child.IsXsl(u"template") || &child == m_pElement || &child == m_pOutline)
                continue;
            // Another rule could win over the element's template by an explicit priority, by
            // matching the same node, or by a predicate. Which one would run can't be told from
            // the source in those cases, so they are refused.
            const std::u16string *match = child.Attribute(u"match");
            if (match != nullptr &&
                (child.Attribute(u"priority") != nullptr || MayMatchTop(*match) ||
                 // A predicate raises a pattern's priority, and may hold for the element.
                 match->find(u'[') != std::u16string::npos))
                return Refuse("šablona \"" + Local(*match) + "\" vedle šablony pro vertano_data");
        }
        // A template for any "vertano_data" that templates applied below could reach too.
        if (Trimmed(*m_pElement->Attribute(u"match")) == u"vertano_data" &&
            nApplies > (m_pOutline != nullptr ? 1 : 0))
            return Refuse("xsl:apply-templates vedle šablony pro vertano_data");
        // From here on the element's template plays the outline, and the one for "/", if there is
        // one, is remembered so that Recognise can check that the library chooses it for the root.
        m_pRootRule = m_pOutline;
        m_pOutline = m_pElement;
        m_bFromElement = true;
        return true;
    }

    // Narrows the place by where the context node stands. In a rule it is a node below the row;
    // ahead of the rows, with the element's template as the outline, it is the document element
    // and not the root, so the same relative path means something else.
    EXPathPlace Place(EPlace place) const {
        const EXPathPlace xpath = ExpressionPlace(place);
        if (xpath == EXPathPlace::Row && m_bBelowRow)
            return EXPathPlace::BelowRow;
        return m_bFromElement && xpath == EXPathPlace::FirstRow ? EXPathPlace::FirstRowFromElement
                                                                : xpath;
    }

    // The children of an element that holds a template body; xsl:param leads where `bParams`.
    bool Body(const CSourceNode &node, EPlace place, bool bParams) {
        // XSLT wants parameters ahead of all other content, so the first element or text that is
        // not blank ends the stretch where xsl:param is accepted. Variables do not count as
        // leading.
        bool bLeading = true;
        for (const CSourceNode &child : node.m_children) {
            if (!child.m_bElement) {
                if (!child.IsSpace())
                    bLeading = false;
                continue;
            }
            if (child.IsXsl(u"param")) {
                if (!bParams || !bLeading)
                    return Refuse("xsl:param na tomto místě");
                if (!Variable(child, place))
                    return false;
                continue;
            }
            bLeading = false;
            if (!Instruction(child, place))
                return false;
        }
        return true;
    }

    bool Expression(const std::u16string *expression, EPlace place, const char *what) {
        if (expression == nullptr)
            return Refuse(CString(what) + " bez výrazu");
        if (!IsLocalExpression(*expression, Place(place)))
            return Refuse(CString(what) + " \"" + Local(*expression) + "\"" + PlaceSuffix(place));
        // The expression passed because it stands in a rule, yet it would fail for a row itself,
        // so it climbs out of its node. That is noted here and judged at the end of Stylesheet,
        // when it is known whether rows can reach the rule.
        if (m_bBelowRow && !IsLocalExpression(*expression, EXPathPlace::Row))
            m_bUpFromRules = true;
        return true;
    }

    // The name of an attribute or element to be made has to be literal text; one holding an
    // expression in braces is refused. A missing name passes here and is left to the library's
    // compiler.
    bool LiteralName(const CSourceNode &node, const char16_t *attribute) {
        const std::u16string *value = node.Attribute(attribute);
        if (value != nullptr && HasExpressions(*value))
            return Refuse(Local(node.m_qname) + " s vypočteným názvem");
        return true;
    }

    // Serves xsl:variable, xsl:param and xsl:with-param alike. Without a select the value is the
    // content, read as a body in which no parameter may stand.
    bool Variable(const CSourceNode &node, EPlace place) {
        const std::u16string *select = node.Attribute(u"select");
        if (select != nullptr)
            return Expression(select, place, Local(node.m_qname).c_str());
        return Body(node, place, false);
    }

    bool Sorts(const CSourceNode &node, EPlace place) {
        for (const CSourceNode &child : node.m_children) {
            if (!child.IsXsl(u"sort"))
                continue;
            // The key of an inner sort is worked out on the nodes being sorted, so it is read by
            // the rule for rows. The other attributes are worked out once, outside the loop, and
            // follow the place of the loop itself.
            if (const std::u16string *select = child.Attribute(u"select"))
                if (!Expression(select, EPlace::Row, "xsl:sort"))
                    return false;
            for (const char16_t *attribute : {u"lang", u"data-type", u"order", u"case-order"})
                if (const std::u16string *value = child.Attribute(attribute))
                    if (HasExpressions(*value) && !IsLocalValueTemplate(*value, Place(place)))
                        return Refuse("xsl:sort s vypočteným atributem " + Local(attribute));
        }
        return true;
    }

    bool WithParams(const CSourceNode &node, EPlace place) {
        for (const CSourceNode &child : node.m_children) {
            if (!child.m_bElement)
                continue;
            // Sort elements have been through Sorts when the parent is xsl:apply-templates. The
            // value of a parameter is worked out in the caller's context, so it is read at the
            // caller's place.
            if (child.IsXsl(u"sort"))
                continue;
            if (!child.IsXsl(u"with-param"))
                return Refuse("prvek uvnitř " + Local(node.m_qname));
            if (!Variable(child, place))
                return false;
        }
        return true;
    }

    bool Instruction(const CSourceNode &node, EPlace place) {
        if (node.m_uri != kXslNamespace)
            return Literal(node, place);
        const std::u16string &name = node.m_local;
        const CString what = Local(node.m_qname);
        // Totals over the rows, in literal elements after them, are reckoned as the rows pass.
        const bool bTotalsHere = m_bTotalsHere;
        // Literal elements have returned above with the flag untouched, so totals may stand at any
        // depth of them. For an XSLT instruction it is switched off while its content is read,
        // because the library runs that content whole and After can't step in: a total inside
        // xsl:if is therefore refused. The guard puts the flag back for the next sibling on each
        // way out.
        m_bTotalsHere = false;
        const struct CRestore {
            bool &m_flag;
            bool m_value;
            ~CRestore() { m_flag = m_value; }
        } restore{m_bTotalsHere, bTotalsHere};
        // A constant that reads no row variable is left to the library like any other value. The
        // test of the variables is made separately so that an expression over the rows goes to
        // ParseTotals whatever the constant test says of its variables.
        if (name == u"value-of" && bTotalsHere && node.Attribute(u"select") != nullptr &&
            (!IsLocalExpression(*node.Attribute(u"select"), EXPathPlace::Constant) ||
             ReadsRows(*node.Attribute(u"select")))) {
            CTotalsExpression totals;
            if (!ParseTotals(*node.Attribute(u"select"), totals, m_bFromElement,
                             RowVariablesHere()))
                return Refuse("xsl:value-of \"" + Local(*node.Attribute(u"select")) +
                              "\" za řádky");
            const std::u16string *raw = node.Attribute(u"disable-output-escaping");
            // Marks this select as a proper use of a row variable, which RowVariablesOnlyAsRows
            // then passes over.
            m_consumed.insert(node.Attribute(u"select"));
            m_totals.push_back({node.m_module, node.m_line, node.m_column, std::move(totals),
                                raw != nullptr && Trimmed(*raw) == u"yes"});
            return true;
        }
        if (name == u"value-of" || name == u"copy-of")
            return Expression(node.Attribute(u"select"), place, what.c_str());
        if (name == u"text")
            return true;
        if (name == u"if")
            return Expression(node.Attribute(u"test"), place, what.c_str()) &&
                   Body(node, place, false);
        if (name == u"choose") {
            for (const CSourceNode &child : node.m_children) {
                if (!child.m_bElement)
                    continue;
                if (child.IsXsl(u"when")) {
                    if (!Expression(child.Attribute(u"test"), place, "xsl:when") ||
                        !Body(child, place, false))
                        return false;
                } else if (!child.IsXsl(u"otherwise") || !Body(child, place, false)) {
                    // Also reached when the body of xsl:otherwise was refused; the reason recorded
                    // inside it stays, as Refuse keeps the first one.
                    return Refuse("prvek uvnitř xsl:choose");
                }
            }
            return true;
        }
        if (name == u"for-each") {
            // The rows of the later batches are gone by then, so a loop here would run over the
            // first document at most.
            if (place == EPlace::AfterRows)
                return Refuse("xsl:for-each za řádky");
            return Expression(node.Attribute(u"select"), place, what.c_str()) &&
                   Sorts(node, place) && ForEachBody(node);
        }
        if (name == u"apply-templates") {
            if (place != EPlace::Row)
                return Refuse("xsl:apply-templates mimo řádky");
            if (node.Attribute(u"mode") != nullptr && !IsPlainName(*node.Attribute(u"mode")))
                return Refuse("xsl:apply-templates s režimem (mode) s předponou");
            const std::u16string *select = node.Attribute(u"select");
            // The nodes chosen must lie below the current one. That keeps the rules within a
            // single row, which is what reading them with m_bBelowRow assumes.
            if (select != nullptr && !IsDownwardSelect(*select))
                return Refuse("xsl:apply-templates na \"" + Local(*select) + "\"");
            return Sorts(node, place) && WithParams(node, place);
        }
        if (name == u"call-template" && place == EPlace::AfterRows)
            return CallAfterRows(node, bTotalsHere);
        if (name == u"call-template") {
            if (place != EPlace::Row)
                return Refuse("xsl:call-template mimo řádky");
            const std::u16string *callee = node.Attribute(u"name");
            if (callee == nullptr)
                return Refuse("xsl:call-template bez názvu");
            // An empty caller stands for the loop and the rules, the point from which
            // CalledFromRows starts. The callee need not be known yet; Stylesheet looks at that
            // once all is read.
            m_calls.emplace(m_pCaller != nullptr ? *m_pCaller : std::u16string(), Trimmed(*callee));
            return WithParams(node, place);
        }
        if (name == u"variable")
            return Variable(node, place);
        if (name == u"attribute" || name == u"element" || name == u"processing-instruction") {
            if (node.Attribute(u"namespace") != nullptr ||
                node.Attribute(u"use-attribute-sets") != nullptr)
                return Refuse(what + " s jmenným prostorem nebo sadami atributů");
            return LiteralName(node, u"name") && Body(node, place, false);
        }
        if (name == u"comment")
            return Body(node, place, false);
        if (name == u"copy") {
            if (place != EPlace::Row || node.Attribute(u"use-attribute-sets") != nullptr)
                return Refuse("xsl:copy mimo řádky nebo se sadami atributů");
            return Body(node, place, false);
        }
        // What has not been named above is refused, xsl:message, xsl:number and xsl:apply-imports
        // among it. An instruction may be added to the list once it is clear that it does the same
        // over a document holding one batch.
        return Refuse(what);
    }

    // Reads the content as running for a row, whether this is the loop over the rows or an inner
    // one. The sorts are checked by the callers, by Sorts or RowSorts.
    bool ForEachBody(const CSourceNode &node) {
        for (const CSourceNode &child : node.m_children) {
            if (!child.m_bElement || child.IsXsl(u"sort"))
                continue;
            if (!Instruction(child, EPlace::Row))
                return false;
        }
        return true;
    }

    // A literal element becomes a holder if totals were added while it was read. With a total in a
    // "b" inside a "p", "b" is noted first and then "p", so that After finds an unbroken chain of
    // holders from the outline down to the value.
    bool Literal(const CSourceNode &node, EPlace place) {
        const size_t nTotals = m_totals.size();
        if (!LiteralContent(node, place))
            return false;
        if (m_totals.size() != nTotals)
            m_holders.push_back({node.m_module, node.m_line, node.m_column});
        return true;
    }

    bool LiteralContent(const CSourceNode &node, EPlace place) {
        for (const CSourceNode::CAttribute &attribute : node.m_attributes) {
            // Two attributes of the XSLT namespace change what the element makes and are refused.
            // The others, such as those that exclude prefixes, are not value templates, so their
            // text is not checked as one.
            if (attribute.m_uri == kXslNamespace) {
                if (attribute.m_local == u"use-attribute-sets" ||
                    attribute.m_local == u"extension-element-prefixes")
                    return Refuse("xsl:" + Local(attribute.m_local) + " na prvku výsledku");
                continue;
            }
            if (!IsLocalValueTemplate(attribute.m_value, Place(place)))
                return Refuse("atribut " + Local(attribute.m_qname) + "=\"" +
                              Local(attribute.m_value) + "\"" + PlaceSuffix(place));
            if (m_bBelowRow && !IsLocalValueTemplate(attribute.m_value, EXPathPlace::Row))
                m_bUpFromRules = true;
        }
        return Body(node, place, false);
    }

    // Whether an element is the loop over the rows, or holds it.
    bool IsLoop(const CSourceNode &node, std::u16string &name) const {
        if (!(node.IsXsl(u"for-each") || node.IsXsl(u"apply-templates")))
            return false;
        const std::u16string *select = node.Attribute(u"select");
        if (select == nullptr)
            return false;
        const std::u16string trimmed = Trimmed(*select);
        // Only a select that is the variable alone counts as the loop. For "$rows" the name "rows"
        // is looked up, while "$rows[1]" would look for "rows[1]", find nothing and be treated as
        // an ordinary expression.
        if (!trimmed.empty() && trimmed[0] == u'$') {
            const CRowVariables variables = RowVariablesHere();
            const auto found = variables.find(trimmed.substr(1));
            if (found == variables.end())
                return false;
            name = found->second;
            return true;
        }
        // `name` receives the row element that the select asks for. It may stay empty, and
        // CRun::Taken then accepts a row of any name.
        return IsRowSelect(*select, name, m_bFromElement);
    }
    bool HoldsLoop(const CSourceNode &node) const {
        std::u16string name;
        if (IsLoop(node, name))
            return true;
        for (const CSourceNode &child : node.m_children)
            if (child.m_bElement && HoldsLoop(child))
                return true;
        return false;
    }

    // The template for "/": before the loop over the rows, its path down to it, and after it.
    bool Outline(const CSourceNode &node) {
        // The path starts with the template and gains one element for each level around the loop,
        // since this method calls itself for the child that holds it. A length of 1 therefore
        // marks the template, where the local row variables are collected and the case without a
        // loop is decided.
        m_path.push_back(&node);
        if (m_path.size() == 1)
            RowVariablesOfTheTemplate(node);
        // Without a loop over the rows, the whole template runs after them, over the document
        // of the first ones, where its totals are known.
        const bool bNoLoop = m_path.size() == 1 && !HoldsLoop(node);
        m_bNoLoop = bNoLoop;
        EPlace place = EPlace::FirstRow;
        for (const CSourceNode &child : node.m_children) {
            if (!child.m_bElement)
                continue;
            if (child.IsXsl(u"param"))
                return Refuse("xsl:param v šabloně pro \"/\"");
            std::u16string name;
            if (m_rowBindings.count(&child) != 0)
                continue;
            // Taken once per level: as soon as the loop has been met the place changes to after
            // the rows, and a further xsl:for-each or xsl:apply-templates is refused by
            // Instruction.
            if (place == EPlace::FirstRow && IsLoop(child, name)) {
                if (const std::u16string *select = child.Attribute(u"select"))
                    m_consumed.insert(select);
                if (!Loop(child, name))
                    return false;
                place = EPlace::AfterRows;
                continue;
            }
            if (place == EPlace::FirstRow && HoldsLoop(child)) {
                // An element around the loop is started before the rows and ended after them,
                // perhaps many documents later. That works for literal elements; an xsl:if or
                // xsl:for-each around the loop can't be split in this way.
                if (child.m_uri == kXslNamespace)
                    return Refuse("cyklus přes řádky uvnitř " + Local(child.m_qname));
                for (const CSourceNode::CAttribute &attribute : child.m_attributes)
                    if (attribute.m_uri == kXslNamespace
                            ? (attribute.m_local == u"use-attribute-sets" ||
                               attribute.m_local == u"extension-element-prefixes")
                            : !IsLocalValueTemplate(attribute.m_value, Place(EPlace::FirstRow)))
                        return Refuse("atribut " + Local(attribute.m_qname) + " prvku kolem řádků");
                if (!Outline(child))
                    return false;
                place = EPlace::AfterRows;
                continue;
            }
            // Totals are allowed once the rows have gone by, or anywhere directly in the outline
            // when there is no loop, since CRun then runs its content after the last row.
            m_bTotalsHere = place == EPlace::AfterRows || bNoLoop;
            const bool bOk = Instruction(child, place);
            m_bTotalsHere = false;
            if (!bOk)
                return false;
        }
        return true;
    }

    // The variables of the template for "/" bound to the rows before the loop over them: the
    // loop's rows and its totals'.
    void RowVariablesOfTheTemplate(const CSourceNode &node) {
        // Stops at the loop, or at the element that holds it, because a variable declared later is
        // not in scope there. Only the direct children of the template are looked at.
        for (const CSourceNode &child : node.m_children) {
            std::u16string name;
            if (child.m_bElement && (IsLoop(child, name) || HoldsLoop(child)))
                return;
            if (child.IsXsl(u"variable") && child.Attribute(u"select") != nullptr &&
                child.Attribute(u"name") != nullptr && IsPlainName(*child.Attribute(u"name")) &&
                IsRowSelect(*child.Attribute(u"select"), name, m_bFromElement)) {
                m_localRows[Trimmed(*child.Attribute(u"name"))] = name;
                m_rowBindings.insert(&child);
            }
        }
    }

    // Puts the loop at the end of the path, where RunRowsOn expects it. For xsl:apply-templates
    // nothing but sorts may stand inside, as the run finds and executes the rule for a row itself
    // and has no parameters to hand over.
    bool Loop(const CSourceNode &node, const std::u16string &name) {
        m_path.push_back(&node);
        m_loopName = name;
        if (node.IsXsl(u"apply-templates")) {
            m_bApplyTemplates = true;
            if (const std::u16string *mode = node.Attribute(u"mode")) {
                if (!IsPlainName(*mode))
                    return Refuse("xsl:apply-templates s režimem (mode) s předponou");
                m_loopMode = Trimmed(*mode);
            }
            for (const CSourceNode &child : node.m_children)
                if (child.m_bElement && !child.IsXsl(u"sort"))
                    return Refuse(Local(child.m_qname) + " v cyklu přes řádky");
            return RowSorts(node);
        }
        return RowSorts(node) && ForEachBody(node);
    }

    // The loop's sorts: by a column of the row, or by the row's text, with fixed settings.
    bool RowSorts(const CSourceNode &node) {
        for (const CSourceNode &child : node.m_children) {
            if (!child.IsXsl(u"sort"))
                continue;
            // A sort without a select leaves m_column empty, which SortedRows takes as the text of
            // the whole row; that matches XSLT's default of ".".
            CRowSortKey key;
            if (const std::u16string *select = child.Attribute(u"select")) {
                std::u16string column;
                if (!IsColumnSelect(*select, column))
                    return Refuse("xsl:sort řádků podle \"" + Local(*select) + "\"");
                key.m_column = column;
            }
            // An absent setting passes with `value` null and gets the default below. A present one
            // has to equal an allowed word exactly, so "{$order}" and "descending " with a blank
            // are both refused.
            const auto fixed = [&](const char16_t *name,
                                   std::initializer_list<const char16_t *> values,
                                   const std::u16string *&value) {
                value = child.Attribute(name);
                if (value == nullptr)
                    return true;
                for (const char16_t *allowed : values)
                    if (*value == allowed)
                        return true;
                return false;
            };
            const std::u16string *dataType = nullptr;
            const std::u16string *order = nullptr;
            const std::u16string *caseOrder = nullptr;
            if (!fixed(u"data-type", {u"text", u"number"}, dataType) ||
                !fixed(u"order", {u"ascending", u"descending"}, order) ||
                !fixed(u"case-order", {u"upper-first", u"lower-first"}, caseOrder))
                return Refuse("xsl:sort řádků s vypočteným nebo neznámým nastavením");
            const std::u16string *lang = child.Attribute(u"lang");
            if (lang != nullptr && HasExpressions(*lang))
                return Refuse("xsl:sort řádků s vypočteným jazykem");
            key.m_bNumber = dataType != nullptr && *dataType == u"number";
            key.m_bDescending = order != nullptr && *order == u"descending";
            key.m_caseOrder = caseOrder == nullptr ? 0 : *caseOrder == u"upper-first" ? 2 : 1;
            key.m_lang = lang != nullptr ? *lang : std::u16string();
            m_sortKeys.push_back(std::move(key));
        }
        return true;
    }

    // From each name in turn, follows the calls and asks whether the name comes back. For "a"
    // calling "b" calling "a", the start "a" queues "b", whose callee equals the start. Calls made
    // after the rows are not in m_calls; CallAfterRows guards those itself.
    bool Recursive() const {
        // A named template that reaches itself through its calls.
        for (const std::u16string &start : m_named) {
            std::set<std::u16string> seen;
            std::vector<std::u16string> todo{start};
            while (!todo.empty()) {
                const std::u16string name = todo.back();
                todo.pop_back();
                const auto range = m_calls.equal_range(name);
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == start)
                        return true;
                    if (seen.insert(it->second).second)
                        todo.push_back(it->second);
                }
            }
        }
        return false;
    }

    const CStylesheetSet *m_pSet = nullptr;
    // The top-level elements that run: those of every module, but a named template, variable
    // or parameter of a name that one of a higher import precedence has too.
    std::vector<const CSourceNode *> m_top;
    // Templates known by name alone that run, by their trimmed name. m_named is wider, as it also
    // has the names of templates with a match.
    std::map<std::u16string, const CSourceNode *> m_namedNodes;
    // Variables bound to the rows: the stylesheet's and the template for "/"'s, the elements
    // that bind them, and the attributes that read them as the rows (the loop's, the totals').
    CRowVariables m_rowVariables;
    // Filled from the outline's children by RowVariablesOfTheTemplate. Kept apart from the
    // stylesheet's because called templates do not see them.
    CRowVariables m_localRows;
    std::set<const CSourceNode *> m_rowBindings;
    std::set<const std::u16string *> m_consumed;
    bool m_bInCallee = false;               // in a named template called after the rows
    std::set<std::u16string> m_afterCalls;  // being read, so that none reaches itself
    std::set<std::u16string> m_calledAfter; // called after the rows
    bool m_bBelowRow = false;               // in a template rule
    bool m_bUpFromRules = false;            // a rule reads ".." from its node
    std::u16string m_loopMode;
    const CSourceNode *m_pOutline = nullptr;
    const CSourceNode *m_pElement = nullptr;  // the first template for the document element
    const CSourceNode *m_pRootRule = nullptr; // the template for "/" that applies it
    bool m_bFromElement = false;              // the outline is the document element's
    // The outline first, then each element around the loop, then the loop itself; just the outline
    // when there is no loop. Recognise retraces it in the compiled stylesheet.
    std::vector<const CSourceNode *> m_path;
    bool m_bNoLoop = false;
    bool m_bApplyTemplates = false;
    std::u16string m_loopName;
    std::set<std::u16string> m_named;
    std::multimap<std::u16string, std::u16string> m_calls; // caller (empty: a rule) to callee
    // The named template whose body is being read, or null in a rule and in the loop, whose calls
    // are filed under the empty name.
    const std::u16string *m_pCaller = nullptr;
    CString m_strWhy;
    // Whether an xsl:value-of at this point may hold totals. Set by Outline and CallAfterRows,
    // passed down through literal elements and switched off inside XSLT instructions.
    bool m_bTotalsHere = false;
    std::vector<CRowSortKey> m_sortKeys;
    std::vector<CTotalsValue> m_totals;
    std::vector<CPlace> m_holders;
};

// Whether a template body's output begins no row with what could join what comes before it
// (an attribute of the element around the rows): it makes elements, text and variables only.
bool StartsElements(const CSourceNode &body) {
    // Looks at the direct children alone. An xsl:attribute at the start of a row would belong to
    // the element around the rows, which is not open in the engine of a pool thread. Other XSLT
    // instructions, xsl:value-of among them, count as a no as well, which merely keeps the rows on
    // one thread.
    for (const CSourceNode &child : body.m_children) {
        if (!child.m_bElement || child.IsXsl(u"sort") || child.IsXsl(u"param") ||
            child.IsXsl(u"variable") || child.IsXsl(u"text"))
            continue;
        if (child.m_uri == kXslNamespace)
            return false;
    }
    return true;
}

// Whether the rows may run apart from the outline, each thread with an engine of its own: no
// namespace but XSLT's, no variable of the outline's that the rows could read, and rows that
// begin with elements or text.
bool MayRunApart(const CStylesheetSet &set, const CChecker &checker) {
    for (const CStylesheetSet::CModule &module : set.Modules()) {
        const CString &strXslt = module.m_strText;
        size_t nNamespaces = 0;
        // Counts the word in the module's text and not in its parsed nodes, so a mention in a
        // comment counts too. Too high a count does no harm: the rows then run on the worker
        // thread. Each module has to declare exactly one namespace, the XSLT one it can't do
        // without.
        for (size_t at = strXslt.find("xmlns"); at != CString::npos;
             at = strXslt.find("xmlns", at + 1))
            ++nNamespaces;
        if (nNamespaces != 1)
            return false;
    }
    const std::vector<const CSourceNode *> &path = checker.Path();
    // Goes through each level of the path but the loop itself. A pool thread starts its engine
    // without running the outline, so a variable declared there would not exist for its rows.
    for (size_t i = 0; i + 1 < path.size(); ++i)
        for (const CSourceNode &child : path[i]->m_children)
            if (child.IsXsl(u"variable"))
                return false;
    // With xsl:for-each the rows begin with the loop's own body. With applied templates any rule
    // might serve a row, so each of them has to pass.
    if (!checker.ApplyTemplates())
        return StartsElements(*path.back());
    for (const CSourceNode *pChild : checker.Top())
        if (pChild->IsXsl(u"template") && pChild->Attribute(u"match") != nullptr &&
            pChild != checker.OutlineTemplate() && pChild != checker.RootRule() &&
            !StartsElements(*pChild))
            return false;
    return true;
}

// The compiled child of `parent` that the library made from the source element at `node`. The
// text before an element is noted at the element's place: it is not the element.
const ElemTemplateElement *CompiledChild(const ElemTemplateElement &parent,
                                         const CSourceNode &node) {
    // The module is not compared, since the children of an element stand in the same module as the
    // element. Line and column then tell siblings apart, because two elements can't start at one
    // place.
    for (const ElemTemplateElement *child = parent.getFirstChildElem(); child != nullptr;
         child = child->getNextSiblingElem())
        if (child->getXSLToken() != StylesheetConstructionContext::ELEMNAME_TEXT_LITERAL_RESULT &&
            static_cast<unsigned long long>(child->getLineNumber()) == node.m_line &&
            static_cast<unsigned long long>(child->getColumnNumber()) == node.m_column)
            return child;
    return nullptr;
}

// A sink that drops what it is given. Recognise makes a result writer over it just to learn
// whether the output settings can be served.
class CNoBytes : public CByteSink {
public:
    void Write(const void *, size_t) override {}
};

// Folds ASCII letters to upper case by hand, so "utf-8" becomes "UTF-8" whatever the locale. A
// missing encoding counts as Unicode; a name not listed counts as not, at worst refusing a plan
// for text output.
bool IsUnicodeEncoding(const std::u16string &encoding) {
    std::u16string upper;
    for (const char16_t c : encoding)
        upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    return upper.empty() || upper == u"UTF-8" || upper == u"UTF8" || upper == u"UTF-16" ||
           upper == u"UTF16";
}

// The rows' list as the row part sees it: the current row at its place among all the rows.
// Only position() asks it (last() is refused), and only for the current row.
class CRowPlace : public xalanc::NodeRefListBase {
public:
    // The position counts from 1 while the list counts from 0. For row 300, item(299) gives the
    // row and indexOf gives 299, from which position() makes 300. The length is that of the list
    // up to this row, not the number of all rows, which is not known yet.
    void Set(XalanNode *pRow, size_type nPosition) {
        m_pRow = pRow;
        m_nPosition = nPosition;
    }
    XalanNode *item(size_type index) const override {
        return index + 1 == m_nPosition ? m_pRow : nullptr;
    }
    size_type getLength() const override { return m_nPosition; }
    size_type indexOf(const XalanNode *theNode) const override {
        return theNode == m_pRow ? m_nPosition - 1 : npos;
    }

private:
    XalanNode *m_pRow = nullptr;
    size_type m_nPosition = 0;
};

// Rows held before they go into a document together, and documents made ahead of the one the
// row part runs over.
constexpr size_t kBatchRows = 256;
// Together with the batch size this limits what waits in the queue to 4 times 256, or 1,024 rows.
// Submit then holds up the caller until the worker has caught up.
constexpr size_t kQueuedTrees = 4;

} // namespace

// What the run needs to know beyond the compiled stylesheet. Recognise fills it and the run does
// not change it, so the run's threads may read it without a lock.
struct CRowPartPlan::CTotals {
    std::vector<CRowSortKey> m_sortKeys; // of the rows, before the loop runs over them
    std::vector<CTotalsValue> m_values;
    std::set<CPlace> m_holders;
    // The modules but the first by the URI the library gave their elements.
    std::map<std::u16string, size_t> m_modules;

    // Gives a compiled element the same key that the checker gave its source node. The main text
    // is handed to the compiler as a stream, and a URI that is not in the map is taken as module
    // 0, the first.
    CPlace PlaceOf(const ElemTemplateElement &element) const {
        const XalanDOMString &uri = element.getURI();
        const auto found = m_modules.find(std::u16string(uri.c_str(), uri.length()));
        return {found == m_modules.end() ? 0 : found->second,
                static_cast<unsigned long long>(element.getLineNumber()),
                static_cast<unsigned long long>(element.getColumnNumber())};
    }
};

namespace {

// One of the library's engines, as its transformer sets one up: the processor and the
// execution context over the support objects of a document, with the collation and numbers of
// ICU, the parameters given, and the warnings into a stream.
struct CEngine {
    CEngine(const CSourceTree &document, const CRowPartPlan::CParams &params,
            std::ostream *warnings)
        : m_helper(document.createHelper(Memory())), m_envSupport(Memory()), m_objects(Memory()),
          m_xpaths(Memory()), m_errorText(Memory()), m_errorWriter(m_errorText),
          m_problems(Memory(), warnings, &m_errorWriter),
          m_processor(Memory(), m_helper->getParserLiaison(), m_envSupport,
                      m_helper->getDOMSupport(), m_objects, m_xpaths),
          m_context(Memory(), m_processor, m_envSupport, m_helper->getDOMSupport(), m_objects) {
        // The two refer to each other, so this link can be made only after both have been built.
        m_envSupport.setProcessor(&m_processor);
        // The context uses the functors without destroying them; the destructor takes them back.
        // Without them, sorting and format-number() would not follow ICU as the library's own
        // transformer does.
        m_context.installCollationCompareFunctor(
            xalanc::ICUBridgeCollationCompareFunctor::create(Memory(), true));
        m_context.installFormatNumberFunctor(xalanc::ICUFormatNumberFunctor::create(Memory()));
        m_processor.setProblemListener(&m_problems);
        m_processor.clearStylesheetParams();
        // Parameters are XPath expressions and are worked out in Start by resolveTopLevelParams.
        // Each engine gets them anew, so the pool's engines see the same values as the main one.
        for (const auto &[name, expression] : params)
            m_processor.setStylesheetParam(ToXalanString(name), ToXalanString(expression));
    }
    // Has to run while the context is still whole: uninstalling gives back the functor, which then
    // goes to the manager that allocated it.
    ~CEngine() {
        xalanc::XalanDestroy(Memory(), m_context.uninstallCollationCompareFunctor());
        xalanc::XalanDestroy(Memory(), m_context.uninstallFormatNumberFunctor());
    }
    CEngine(const CEngine &) = delete;
    CEngine &operator=(const CEngine &) = delete;

    // As the library's transformation sets itself up for a formatter of its caller's, up to
    // the template for the root.
    void Start(const xalanc::StylesheetRoot &root, xalanc::FormatterListener &writer,
               XalanNode *pDocument, const xalanc::XalanQName &mode) {
        // The pushes are matched by the pops in End, in reverse, so a new one here needs its
        // counterpart there. The mode is pushed by its address and must live as long as the engine
        // runs; CRun keeps its modes as members for that reason. A prefix resolver that the writer
        // already has is left alone.
        m_context.setStylesheetRoot(&root);
        if (writer.getPrefixResolver() == nullptr)
            writer.setPrefixResolver(&m_processor);
        m_context.setFormatterListener(&writer);
        m_context.setRootDocument(pDocument);
        m_context.pushContextMarker();
        m_context.pushElementFrame(nullptr);
        m_context.resolveTopLevelParams();
        m_context.startDocument();
        m_context.pushCurrentMode(&mode);
        m_context.pushCurrentNode(pDocument);
    }
    // Called for the main engine after the outline has been closed. The pool's engines go without
    // it, since their events are parts of a document that the main engine starts and ends.
    void End() {
        m_context.popCurrentNode();
        m_context.endDocument();
        m_context.clearTopLevelParams();
        m_context.popElementFrame();
        m_context.popContextMarker();
    }

    // The helper was made with Memory(), so a plain delete would return it to the wrong allocator.
    struct CHelperRelease {
        void operator()(xalanc::XalanParsedSourceHelper *pHelper) const {
            xalanc::XalanDestroy(Memory(), pHelper);
        }
    };
    // Declared first so that it is destroyed last: the processor and the context below hold
    // references to its parser liaison and DOM support.
    std::unique_ptr<xalanc::XalanParsedSourceHelper, CHelperRelease> m_helper;
    xalanc::XSLTProcessorEnvSupportDefault m_envSupport;
    xalanc::XObjectFactoryDefault m_objects;
    xalanc::XPathFactoryBlock m_xpaths;
    XalanDOMString m_errorText;
    xalanc::DOMStringPrintWriter m_errorWriter;
    xalanc::XalanTransformerProblemListener m_problems;
    xalanc::XSLTEngineImpl m_processor;
    xalanc::StylesheetExecutionContextDefault m_context; // uses all the others
};

// What a stream is given, kept as the pieces it was written in, to be written again so.
class CPieces : public CPieceBuffer {
public:
    // PoolWork swaps this with the job's empty list after each document, so the warnings stay with
    // the rows that caused them.
    std::vector<std::string> m_pieces;

protected:
    void Piece(CString piece) override { m_pieces.push_back(std::move(piece)); }
};

// A formatter's events kept to be handed on later, in order, to another one whose settings it
// reports meanwhile.
class CEventRecorder : public xalanc::FormatterListener {
public:
    // Takes over the target's output format, because the engine treats a formatter by the format
    // it reports. Together with the getters further down, this makes the engine behave as if it
    // wrote to the target itself.
    explicit CEventRecorder(const xalanc::FormatterListener &target)
        : FormatterListener(target.getOutputFormat()), m_target(target) {}

    void setDocumentLocator(const xercesc::Locator *const) override {}
    // The start and end of the document are left out on purpose. Many recorders feed one writer,
    // and the main engine alone opens and closes its document.
    void startDocument() override {}
    void endDocument() override {}
    void resetDocument() override {}
    void startElement(const XMLCh *const name, xercesc::AttributeList &attrs) override {
        Add(EKind::Start, name);
        // An attribute becomes an event of its own right after its Start. Names, types and values
        // are copied, since the list belongs to the engine and changes after the call.
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
            m_events.push_back({EKind::Attribute, attrs.getName(i), attrs.getType(i), {}});
            m_events.back().m_value = attrs.getValue(i);
        }
    }
    void endElement(const XMLCh *const name) override { Add(EKind::End, name); }
    void characters(const XMLCh *const chars, const size_type length) override {
        m_events.push_back({EKind::Characters, std::u16string(chars, length), {}, {}});
    }
    void charactersRaw(const XMLCh *const chars, const size_type length) override {
        m_events.push_back({EKind::Raw, std::u16string(chars, length), {}, {}});
    }
    void ignorableWhitespace(const XMLCh *const chars, const size_type length) override {
        m_events.push_back({EKind::Whitespace, std::u16string(chars, length), {}, {}});
    }
    void cdata(const XMLCh *const chars, const size_type length) override {
        m_events.push_back({EKind::Cdata, std::u16string(chars, length), {}, {}});
    }
    void entityReference(const XMLCh *const name) override { Add(EKind::Entity, name); }
    void comment(const XMLCh *const data) override { Add(EKind::Comment, data); }
    void processingInstruction(const XMLCh *const target, const XMLCh *const data) override {
        m_events.push_back({EKind::Instruction, target, data, {}});
    }
    xalanc::Writer *getWriter() const override { return m_target.getWriter(); }
    const XalanDOMString &getDoctypeSystem() const override { return m_target.getDoctypeSystem(); }
    const XalanDOMString &getDoctypePublic() const override { return m_target.getDoctypePublic(); }
    const XalanDOMString &getEncoding() const override { return m_target.getEncoding(); }
    const XalanDOMString &getMediaType() const override { return m_target.getMediaType(); }
    int getIndent() const override { return m_target.getIndent(); }

    // The events so far, into `target`; none are kept.
    void Replay(xalanc::FormatterListener &target) {
        xalanc::AttributeListImpl attributes(Memory());
        for (size_t i = 0; i < m_events.size(); ++i) {
            const CEvent &event = m_events[i];
            const auto length = static_cast<size_type>(event.m_text.size());
            switch (event.m_kind) {
            case EKind::Start:
                attributes.clear();
                // Gathers the attributes that follow and moves the outer index past them. For
                // Start, Attribute, Attribute, Characters the index goes from 0 to 2 here, the
                // element is started, and the outer loop goes on at 3; the case for a lone
                // Attribute therefore has nothing to do.
                for (; i + 1 < m_events.size() && m_events[i + 1].m_kind == EKind::Attribute; ++i)
                    attributes.addAttribute(m_events[i + 1].m_text.c_str(),
                                            m_events[i + 1].m_data.c_str(),
                                            m_events[i + 1].m_value.c_str());
                target.startElement(event.m_text.c_str(), attributes);
                break;
            case EKind::Attribute:
                break;
            case EKind::End:
                target.endElement(event.m_text.c_str());
                break;
            case EKind::Characters:
                target.characters(event.m_text.c_str(), length);
                break;
            case EKind::Raw:
                target.charactersRaw(event.m_text.c_str(), length);
                break;
            case EKind::Whitespace:
                target.ignorableWhitespace(event.m_text.c_str(), length);
                break;
            case EKind::Cdata:
                target.cdata(event.m_text.c_str(), length);
                break;
            case EKind::Entity:
                target.entityReference(event.m_text.c_str());
                break;
            case EKind::Comment:
                target.comment(event.m_text.c_str());
                break;
            case EKind::Instruction:
                target.processingInstruction(event.m_text.c_str(), event.m_data.c_str());
                break;
            }
        }
        m_events.clear();
    }
    // Swaps instead of copying. PoolWork calls it on a new recorder, so the thread's own one is
    // left empty and ready for the next document.
    void Take(CEventRecorder &other) { m_events.swap(other.m_events); }

private:
    enum class EKind {
        Start,
        Attribute, // of the Start before: name, type, value
        End,
        Characters,
        Raw,
        Whitespace,
        Cdata,
        Entity,
        Comment,
        Instruction,
    };
    // For an attribute the three texts are name, type and value; for a processing instruction the
    // first two are target and data. Other events use m_text alone.
    struct CEvent {
        EKind m_kind;
        std::u16string m_text;
        std::u16string m_data;
        std::u16string m_value;
    };
    void Add(EKind kind, const XMLCh *text) {
        m_events.push_back(
            {kind, text == nullptr ? std::u16string() : std::u16string(text), {}, {}});
    }

    const xalanc::FormatterListener &m_target;
    std::vector<CEvent> m_events;
};

} // namespace

// One run over rows, spread over up to three kinds of threads. The caller's thread fills the batch
// and the sums in Row and Finish; the worker runs Work and is the one that writes to m_writer
// while it lives; pool threads record events. The queue is shared under m_mutex and the jobs under
// m_poolMutex. The sums and the row count have no lock: the worker reads them in End, after taking
// the null document that Finish queues last, so the caller has stopped changing them by then.
class CRowPartPlan::CRun : public CRowRoute {
public:
    CRun(const CRowPartPlan &plan, xalanc::FormatterListener &writer,
         std::vector<std::u16string> names, std::u16string rowName, const CParams &params,
         std::ostream *warnings, size_t nThreads)
        : m_plan(plan), m_writer(writer), m_names(std::move(names)), m_rowName(std::move(rowName)),
          m_params(params), m_warnings(warnings), m_nThreads(nThreads), m_emptyMode(Memory()),
          m_loopMode(XalanDOMString(Memory()), ToXalanString(plan.m_loopMode), Memory()) {
        for (const std::u16string &name : m_names)
            m_namesZ.push_back(name);
        // Has to happen before the first row, as a sum that is not registered yet would miss
        // values. The entries point into the plan's expressions, which stay where they are while
        // the run lives.
        for (const CTotalsValue &value : m_plan.m_pTotals->m_values)
            Leaves(value.m_expression);
    }
    // After a proper Finish the worker is already joined. If the run is dropped earlier, the queue
    // is emptied so that the worker ends without closing the document. The pool is closed after
    // that, because the worker may still be waiting for one of its jobs.
    ~CRun() override {
        if (m_worker.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_bClosing = true;
                m_queue.clear();
            }
            m_changed.notify_all();
            m_worker.join();
        }
        if (!m_pool.empty())
            ClosePool();
    }

    // `values` must have one entry for each name given to Start, in the same order; the sums, the
    // sort and Tree all rely on that stride. Several columns may share a name and all count: for
    // columns a, b, a with 1, 5, 2 the sum of a is 3. A text that is no number makes the sum NaN,
    // and it stays so.
    void Row(const std::vector<std::u16string> &values) override {
        ++m_nRows;
        // As the library adds a column's values: in document order, from 0.
        for (CSum &sum : m_sums)
            for (size_t i = 0; i < m_names.size(); ++i)
                if (m_names[i] == sum.m_pLeaf->m_column)
                    sum.m_value = xalanc::DoubleSupport::add(
                        sum.m_value, xalanc::DoubleSupport::toDouble(values[i].c_str(), Memory()));
        if (!m_plan.m_pTotals->m_sortKeys.empty()) {
            // Sorted rows wait for the last, in their values alone.
            m_held.insert(m_held.end(), values.begin(), values.end());
            return;
        }
        m_batch.insert(m_batch.end(), values.begin(), values.end());
        // A full batch goes off as a document at once. Submit may block here while the queue is
        // full, and may raise an error that the worker met in earlier rows.
        if (++m_nBatchRows == kBatchRows)
            Submit(Tree());
    }

    void Finish() override {
        if (!m_plan.m_pTotals->m_sortKeys.empty()) {
            const size_t nColumns = m_names.size();
            // What comes before the rows reads the first row of the document, the first to
            // arrive: over a document of that row alone, which the loop does not run over.
            if (m_nRows > 0) {
                m_batch.assign(m_held.begin(),
                               m_held.begin() + static_cast<std::ptrdiff_t>(nColumns));
                m_nBatchRows = 1;
            }
            // Sent even when there are no rows, as a document with an empty top element, because
            // the outline before the loop has to run in any case.
            Submit(Tree());
            // An index occurs once in the order, so each text may be moved out of m_held. The
            // first row was copied for the document above, not moved, because its turn in the loop
            // is still to come.
            for (const size_t row : SortedRows()) {
                for (size_t i = 0; i < nColumns; ++i)
                    m_batch.push_back(std::move(m_held[row * nColumns + i]));
                if (++m_nBatchRows == kBatchRows)
                    Submit(Tree());
            }
            m_held.clear();
        }
        // Sends the remainder, or an empty document if none has gone yet. With 600 unsorted rows,
        // Row has sent two batches of 256 and 88 are left for here.
        if (m_nBatchRows > 0 || !m_bSubmitted)
            Submit(Tree());
        // Null tells the worker that no more rows follow, upon which it runs what stands after
        // them. An error raised from then on has no later Submit to report it, so it is passed on
        // after the join.
        Submit(nullptr);
        m_worker.join();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    // The held rows in the order the library's sort gives them: a stable sort by the keys,
    // text compared by its collation, numbers with NaN first.
    std::vector<size_t> SortedRows() {
        // The texts to compare are pointers into m_held, so Finish may move the strings out only
        // once the order has been returned.
        const std::vector<CRowSortKey> &keys = m_plan.m_pTotals->m_sortKeys;
        const size_t nColumns = m_names.size();
        // Without columns nothing is held, and dividing would be by zero, so the count of rows is
        // used instead.
        const size_t nRows = nColumns == 0 ? m_nRows : m_held.size() / nColumns;
        // Each row's keys, once: a text (the column's, or the row's joined) or a number.
        std::vector<std::vector<const std::u16string *>> texts(keys.size());
        std::vector<std::vector<double>> numbers(keys.size());
        // A deque, because pointers to the joined texts are kept while more are added; a vector
        // would move its strings as it grows.
        std::deque<std::u16string> joined;
        static const std::u16string kEmpty;
        for (size_t k = 0; k < keys.size(); ++k) {
            // The number of columns stands for "not found". The search stops at the first column
            // of the name, as the string value of a node-set is that of its first node. A missing
            // column compares as empty text.
            size_t column = nColumns;
            for (size_t i = 0; i < nColumns && !keys[k].m_column.empty(); ++i)
                if (m_names[i] == keys[k].m_column) {
                    column = i;
                    break;
                }
            for (size_t row = 0; row < nRows; ++row) {
                const std::u16string *pText = &kEmpty;
                if (keys[k].m_column.empty()) {
                    joined.emplace_back();
                    for (size_t i = 0; i < nColumns; ++i)
                        joined.back() += m_held[row * nColumns + i];
                    pText = &joined.back();
                } else if (column < nColumns) {
                    pText = &m_held[row * nColumns + column];
                }
                if (keys[k].m_bNumber)
                    // An empty node-set, for a missing column, is NaN too.
                    numbers[k].push_back(
                        column < nColumns || keys[k].m_column.empty()
                            ? xalanc::DoubleSupport::toDouble(pText->c_str(), Memory())
                            : xalanc::DoubleSupport::getNaN());
                else
                    texts[k].push_back(pText);
            }
        }
        const auto collation = xalanc::XalanMemMgrAutoPtr<xalanc::ICUBridgeCollationCompareFunctor>(
            Memory(), xalanc::ICUBridgeCollationCompareFunctor::create(Memory(), true));
        // Tells whether row a goes before row b. The keys are tried in turn and the first
        // difference decides; a tie on all of them gives false both ways, so the stable sort keeps
        // the order of arrival.
        const auto compare = [&](size_t a, size_t b) {
            using xalanc::DoubleSupport;
            for (size_t k = 0; k < keys.size(); ++k) {
                int result = 0;
                if (!keys[k].m_bNumber) {
                    const auto caseOrder = static_cast<xalanc::XalanCollationServices::eCaseOrder>(
                        keys[k].m_caseOrder == 0   ? xalanc::XalanCollationServices::eDefault
                        : keys[k].m_caseOrder == 1 ? xalanc::XalanCollationServices::eLowerFirst
                                                   : xalanc::XalanCollationServices::eUpperFirst);
                    result =
                        keys[k].m_lang.empty()
                            ? (*collation)(texts[k][a]->c_str(), texts[k][b]->c_str(), caseOrder)
                            : (*collation)(texts[k][a]->c_str(), texts[k][b]->c_str(),
                                           keys[k].m_lang.c_str(), caseOrder);
                } else {
                    // Equal numbers and two NaN leave the result 0 and pass on to the next key.
                    // NaN against 5 gives -1, which puts NaN first; a descending key negates it to
                    // 1 and NaN goes last.
                    const double x = numbers[k][a];
                    const double y = numbers[k][b];
                    // NaN before every number.
                    if (DoubleSupport::isNaN(x) || DoubleSupport::isNaN(y))
                        result = DoubleSupport::isNaN(x) == DoubleSupport::isNaN(y) ? 0
                                 : DoubleSupport::isNaN(x)                          ? -1
                                                                                    : 1;
                    else if (DoubleSupport::lessThan(x, y))
                        result = -1;
                    else if (DoubleSupport::greaterThan(x, y))
                        result = 1;
                }
                if (result != 0)
                    return (keys[k].m_bDescending ? -result : result) < 0;
            }
            return false;
        };
        std::vector<size_t> order(nRows);
        for (size_t row = 0; row < nRows; ++row)
            order[row] = row;
        std::stable_sort(order.begin(), order.end(), compare);
        return order;
    }

    // The held rows as a document.
    std::unique_ptr<CSourceTree> Tree() {
        // Builds the shape that the stylesheet expects: vertano_data, in it one element per row,
        // in that one element per column with the value as text. The value of row r and column c
        // is at r times the number of columns plus c, so with 3 columns row 2, column 1 is entry
        // 7. The batch is emptied for the next rows.
        auto tree = std::make_unique<CSourceTree>();
        const XMLCh root[] = u"vertano_data";
        tree->StartElement(root);
        for (size_t row = 0; row < m_nBatchRows; ++row) {
            tree->StartElement(m_rowName.c_str());
            for (size_t i = 0; i < m_names.size(); ++i) {
                const std::u16string &value = m_batch[row * m_names.size() + i];
                tree->StartElement(m_namesZ[i].c_str());
                tree->Text(value.data(), value.size());
                tree->EndElement(m_namesZ[i].c_str());
            }
            tree->EndElement(m_rowName.c_str());
        }
        tree->EndElement(root);
        tree->Finish();
        m_batch.clear();
        m_nBatchRows = 0;
        return tree;
    }

    // Hands a document to the thread that runs the row part (null after the last), which
    // works on the one before meanwhile. Raises what that thread raised.
    void Submit(std::unique_ptr<CSourceTree> tree) {
        // The worker starts with the first document, so a run that gets no rows and no Finish
        // starts no thread. Finish reads the same flag to see whether the outline still needs a
        // document.
        if (!m_bSubmitted) {
            m_bSubmitted = true;
            m_worker = std::thread([this] { Work(); });
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < kQueuedTrees || m_bFailed; });
        // The worker has stored its error and is ending. It is joined before the error is raised,
        // and the run takes no more calls after that, since there is no thread left to serve them.
        if (m_bFailed) {
            lock.unlock();
            m_worker.join();
            std::rethrow_exception(m_error);
        }
        m_queue.push_back(std::move(tree));
        m_changed.notify_all();
    }

    // The rows of a document run by a thread of the pool, their events kept.
    struct CJob {
        // The job's results are filled by a pool thread and read by the worker once it has seen
        // m_bDone under the lock, so they need no lock of their own.
        const CSourceTree *m_pTree = nullptr;
        std::unique_ptr<CSourceTree> m_owned; // but the first document, which the run keeps
        xalanc::NodeRefListBase::size_type m_nFirst = 0; // the place of its first row, less one
        std::unique_ptr<CEventRecorder> m_events;
        std::vector<std::string> m_messages; // the library's warnings over these rows
        std::exception_ptr m_error;
        bool m_bDone = false;
    };

    // The rows of a document that the loop takes.
    size_t LoopRows(const CSourceTree &tree) const {
        // Lets the worker hand out positions before the rows have run: the next document's first
        // place is known from the count alone.
        size_t n = 0;
        const XalanNode *pElement = tree.getDocument()->getDocumentElement();
        for (const XalanNode *pRow = pElement->getFirstChild(); pRow != nullptr;
             pRow = pRow->getNextSibling())
            if (Taken(*pRow))
                ++n;
        return n;
    }
    // A loop that names its element takes rows of that name; an empty name stands for any. If the
    // names differ, no row is taken and the loop writes nothing.
    bool Taken(const XalanNode &row) const {
        return m_plan.m_loopName.empty() ||
               (row.getLocalName().length() == m_plan.m_loopName.size() &&
                std::equal(m_plan.m_loopName.begin(), m_plan.m_loopName.end(),
                           row.getLocalName().c_str()));
    }

    // A thread of the pool: an engine of its own, writing into events.
    void PoolWork() {
        // The engine needs some document to be set up over, and this empty one serves as long as
        // the thread lives. The rows' documents come and go, and their nodes are made current one
        // by one in RunRowsOn.
        std::unique_ptr<CSourceTree> empty;
        std::unique_ptr<CEngine> engine;
        std::unique_ptr<CEventRecorder> recorder;
        CRowPlace place;
        // The warnings too are handed on in the rows' order, by the writing thread.
        CPieces pieces;
        std::ostream messages(&pieces);
        try {
            empty = std::make_unique<CSourceTree>();
            empty->Finish();
            engine = std::make_unique<CEngine>(*empty, m_params, &messages);
            recorder = std::make_unique<CEventRecorder>(m_writer);
            engine->Start(*m_plan.m_pCompiled->getStylesheetRoot(), *recorder, empty->getDocument(),
                          m_emptyMode);
            StartLoop(engine->m_context);
        } catch (...) {
            // A failed setup must not end the thread. It goes on taking jobs and marks them as
            // failed, since Parallel waits for m_bDone of each job and would otherwise wait for
            // ever.
            engine.reset();
        }
        for (;;) {
            CJob *pJob = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_poolMutex);
                m_poolChanged.wait(lock, [&] { return !m_jobs.empty() || m_bPoolClosing; });
                // Closing is the only way to get here with no job, and ClosePool clears the jobs
                // still waiting, so a thread finishes the document it has and leaves.
                if (m_jobs.empty())
                    return;
                pJob = m_jobs.front();
                m_jobs.pop_front();
            }
            try {
                if (!engine)
                    throw std::bad_alloc();
                xalanc::NodeRefListBase::size_type position = pJob->m_nFirst;
                RunRowsOn(*engine, *pJob->m_pTree, position, place);
                pJob->m_events = std::make_unique<CEventRecorder>(m_writer);
                pJob->m_events->Take(*recorder);
                pJob->m_messages.swap(pieces.m_pieces);
            } catch (...) {
                // The thread carries on although its engine may be left half way through a row.
                // Jobs are taken in row order, so its later ones stand behind this one in
                // m_pending, and Parallel raises this error before it comes to them.
                pJob->m_error = std::current_exception();
            }
            {
                // Set under the lock so that the waiting worker can't miss the change. The job
                // must not be touched after this block, because the worker may write it out and
                // destroy it at once.
                const std::lock_guard<std::mutex> lock(m_poolMutex);
                pJob->m_bDone = true;
            }
            m_poolChanged.notify_all();
        }
    }

    // Hands a document to the pool, then writes out the documents done, in order; all of them
    // with `bAll`.
    void Parallel(std::unique_ptr<CSourceTree> owned, const CSourceTree *pTree, bool bAll) {
        if (pTree != nullptr) {
            auto job = std::make_unique<CJob>();
            job->m_pTree = pTree;
            job->m_owned = std::move(owned);
            // Positions are fixed when a document is handed over, not when it runs, so the threads
            // may finish in any order. With full batches the jobs start at 0, 256, 512 and so on,
            // and the first row of the second one gets position 257.
            job->m_nFirst = m_nPosition;
            m_nPosition += LoopRows(*pTree);
            {
                const std::lock_guard<std::mutex> lock(m_poolMutex);
                m_jobs.push_back(job.get());
            }
            m_pending.push_back(std::move(job));
            m_poolChanged.notify_all();
        }
        while (!m_pending.empty()) {
            CJob &front = *m_pending.front();
            {
                std::unique_lock<std::mutex> lock(m_poolMutex);
                // Returns as long as the oldest document is not ready and at most two per thread
                // are pending. With 3 threads, 6 may be pending; a seventh makes the worker wait
                // for the oldest, which limits the events kept in memory.
                if (!bAll && !front.m_bDone && m_pending.size() <= 2 * m_pool.size())
                    return;
                m_poolChanged.wait(lock, [&] { return front.m_bDone; });
            }
            if (front.m_error)
                std::rethrow_exception(front.m_error);
            // The warnings of a document go out before its events, piece by piece as the library
            // wrote them and with a flush after each.
            if (m_warnings != nullptr)
                for (const std::string &message : front.m_messages)
                    m_warnings->write(message.data(), static_cast<std::streamsize>(message.size()))
                        .flush();
            // Always the front job, so the writer gets the rows in their own order whatever thread
            // ran them.
            front.m_events->Replay(m_writer);
            m_pending.pop_front();
        }
    }

    void ClosePool() {
        {
            // Jobs not begun are dropped from the list, which holds plain pointers; the jobs
            // themselves stay in m_pending until after the join, so a thread still busy with one
            // has it to write to.
            const std::lock_guard<std::mutex> lock(m_poolMutex);
            m_bPoolClosing = true;
            m_jobs.clear();
        }
        m_poolChanged.notify_all();
        for (std::thread &thread : m_pool)
            thread.join();
        m_pool.clear();
    }

    void Work() {
        try {
            for (;;) {
                std::unique_ptr<CSourceTree> tree;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock, [&] { return !m_queue.empty() || m_bClosing; });
                    // Reached when the run is being dropped. The outline is left unfinished in
                    // that case, as its result is not wanted any more.
                    if (m_queue.empty())
                        return;
                    tree = std::move(m_queue.front());
                    m_queue.pop_front();
                    m_changed.notify_all();
                }
                if (!tree) {
                    if (!m_pool.empty()) {
                        // The recorded rows have to be with the writer before End lets the main
                        // engine write what follows them.
                        Parallel(nullptr, nullptr, true);
                        ClosePool();
                    }
                    End();
                    return;
                }
                if (!m_pFirst) {
                    // The first rows' document stays: what ran before the rows may hold its
                    // nodes.
                    m_pFirst = std::move(tree);
                    Begin();
                    // Sorted rows come in documents of their own after it.
                    const bool bOutlineOnly = !m_plan.m_pTotals->m_sortKeys.empty();
                    // Asked for by the plan, but with m_nThreads at 0 no thread is made, the pool
                    // stays empty and the rows run here one document after another.
                    if (m_plan.m_bParallel && !m_plan.m_bNoLoop) {
                        // What came before the rows is written before theirs, the document's
                        // start too: the rows' events reach the writer past the engine, which
                        // would otherwise start the document only at its end.
                        m_pMain->m_processor.setMustFlushPendingStartDocument(true);
                        m_pMain->m_processor.flushPending();
                        for (size_t i = m_nThreads; i > 0; --i)
                            m_pool.emplace_back([this] { PoolWork(); });
                    }
                    // With sort keys the first document holds a copy of the first row to arrive,
                    // for the outline alone. Running the loop over it would write that row twice.
                    if (bOutlineOnly)
                        continue;
                    if (!m_pool.empty())
                        Parallel(nullptr, m_pFirst.get(), false);
                    else
                        RunRows(*m_pFirst);
                } else if (!m_pool.empty()) {
                    // Taken before the call, because the order in which arguments are evaluated is
                    // not fixed and the pointer might be empty by then.
                    const CSourceTree *pTree = tree.get();
                    Parallel(std::move(tree), pTree, false);
                } else {
                    RunRows(*tree);
                }
            }
        } catch (...) {
            // The pool is closed before the failure is announced, so that no thread is still at
            // work when Submit or Finish raises the error in the caller.
            if (!m_pool.empty())
                ClosePool();
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_error = std::current_exception();
            m_bFailed = true;
            m_changed.notify_all();
        }
    }

    void Begin() {
        m_pMain = std::make_unique<CEngine>(*m_pFirst, m_params, m_warnings);
        m_pMain->Start(*m_plan.m_pCompiled->getStylesheetRoot(), m_writer, m_pFirst->getDocument(),
                       m_emptyMode);
        xalanc::StylesheetExecutionContextDefault &context = m_pMain->m_context;
        if (m_plan.m_bFromElement) {
            // As the rule for "/" applies the outline to the document element, the only node.
            XalanNode *pElement = m_pFirst->getDocument()->getDocumentElement();
            // A list of one node at place 1, so that position() gives 1 in the outline, as it
            // would if the rule for "/" had applied it.
            m_elementPlace.Set(pElement, 1);
            context.pushContextNodeList(m_elementPlace);
            context.pushCurrentNode(pElement);
        }

        // Down the path to the loop: each element started, the children before the next one
        // on the path run whole.
        const std::vector<const ElemTemplateElement *> &path = m_plan.m_path;
        if (m_plan.m_bNoLoop) {
            // Only opened here. Its content waits for End, when the totals are known, and runs
            // there through After.
            path[0]->startElement(context);
            return;
        }
        // For a template holding a table that holds the loop, the first turn opens the template
        // and runs its children up to the table, the second opens the table and runs its children
        // up to the loop. The inner loop relies on the next path entry being a child of this one,
        // which Recognise has made sure of.
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            path[i]->startElement(context);
            for (const ElemTemplateElement *child = path[i]->getFirstChildElem();
                 child != path[i + 1]; child = child->getNextSiblingElem())
                child->execute(context);
        }
        StartLoop(context);
    }

    // As the loop sets itself up for its nodes.
    void StartLoop(xalanc::StylesheetExecutionContextDefault &context) const {
        // An xsl:for-each clears the current template rule, and applied templates change the mode
        // and set a marker that hides the outline's variables. EndLoop undoes this for the main
        // engine; the pool's engines are set up the same way so that rows behave alike on either.
        if (!m_plan.m_bApplyTemplates) {
            context.pushCurrentTemplate(nullptr);
        } else {
            context.pushCurrentMode(&m_loopMode);
            context.pushContextMarker();
        }
    }

    void RunRows(const CSourceTree &tree) {
        // Without a loop the rows matter for the totals alone, and Row has already counted them.
        if (m_plan.m_bNoLoop)
            return;
        RunRowsOn(*m_pMain, tree, m_nPosition, m_place);
    }

    // The row part for each row of the document that the loop takes, the last row's place in
    // `position`.
    void RunRowsOn(CEngine &engine, const CSourceTree &tree,
                   xalanc::NodeRefListBase::size_type &position, CRowPlace &place) const {
        // The engine, the position and the place come in as arguments so that pool threads can
        // bring their own. From the run itself this reads just the plan and the loop's mode,
        // neither of which changes.
        xalanc::StylesheetExecutionContextDefault &context = engine.m_context;
        const ElemTemplateElement &loop = *m_plan.m_path.back();
        const XalanNode *pElement = tree.getDocument()->getDocumentElement();
        for (XalanNode *pRow = pElement->getFirstChild(); pRow != nullptr;
             pRow = pRow->getNextSibling()) {
            if (!Taken(*pRow))
                continue;
            // Raised before use, so the first row of a run that starts at 0 gets position 1. A row
            // that the loop does not take leaves the position as it is.
            place.Set(pRow, ++position);
            context.pushContextNodeList(place);
            context.pushCurrentNode(pRow);
            if (m_plan.m_bApplyTemplates) {
                // The rule for an element, as the loop would find it.
                const xalanc::StylesheetRoot &root = *m_plan.m_pCompiled->getStylesheetRoot();
                const ElemTemplateElement *pTemplate =
                    root.findTemplate(context, pRow, XalanNode::ELEMENT_NODE, m_loopMode, false);
                if (pTemplate == nullptr)
                    pTemplate = root.getDefaultRule();
                pTemplate->execute(context);
            } else {
                // A frame for each row keeps its variables from reaching the next one. It is made
                // only where the loop declares any.
                const bool bFrame = loop.hasParams() || loop.hasVariables();
                if (bFrame)
                    context.pushElementFrame(&loop);
                for (const ElemTemplateElement *child = loop.getFirstChildElem(); child != nullptr;
                     child = child->getNextSiblingElem())
                    child->execute(context);
                if (bFrame)
                    context.popElementFrame();
            }
            context.popCurrentNode();
            context.popContextNodeList();
        }
    }

    void End() {
        xalanc::StylesheetExecutionContextDefault &context = m_pMain->m_context;
        const std::vector<const ElemTemplateElement *> &path = m_plan.m_path;
        if (m_plan.m_bNoLoop) {
            // No child has run yet, so the whole content goes through After, with the first
            // document still as the source.
            for (const ElemTemplateElement *child = path[0]->getFirstChildElem(); child != nullptr;
                 child = child->getNextSiblingElem())
                After(*child);
            path[0]->endElement(context);
        } else {
            EndLoop();
        }
        if (m_plan.m_bFromElement) {
            context.popCurrentNode();
            context.popContextNodeList();
        }
        m_pMain->End();
    }

    void EndLoop() {
        xalanc::StylesheetExecutionContextDefault &context = m_pMain->m_context;
        if (!m_plan.m_bApplyTemplates) {
            context.popCurrentTemplate();
        } else {
            context.popContextMarker();
            context.popCurrentMode();
        }
        const std::vector<const ElemTemplateElement *> &path = m_plan.m_path;
        // Goes back up the path. For template, table, loop the index takes 1 and then 0: first
        // what follows the loop in the table is run and the table ended, then what follows the
        // table, and the template is ended. Begin ran the children before these, so each child
        // runs once.
        for (size_t i = path.size() - 1; i-- > 0;) {
            for (const ElemTemplateElement *child = path[i + 1]->getNextSiblingElem();
                 child != nullptr; child = child->getNextSiblingElem())
                After(*child);
            path[i]->endElement(context);
        }
    }

    // The sums and counts of the values after the rows.
    void Leaves(const CTotalsExpression &expression) {
        // A sum over rows of another name gets no entry; Number finds none and gives 0, the sum of
        // an empty node-set. The operands are searched too, as a sum may stand inside a division
        // or format-number().
        if (expression.m_kind == CTotalsExpression::EKind::Sum && RowsNamed(expression.m_text))
            m_sums.push_back({&expression, 0.0});
        for (const CTotalsExpression &operand : expression.m_operands)
            Leaves(operand);
    }
    bool RowsNamed(const std::u16string &name) const { return name.empty() || name == m_rowName; }

    // An element after the rows: run by the library, or its totals reckoned here.
    void After(const ElemTemplateElement &element) {
        xalanc::StylesheetExecutionContextDefault &context = m_pMain->m_context;
        const CTotals &totals = *m_plan.m_pTotals;
        const CPlace place = totals.PlaceOf(element);
        // The kind is tested first, then the place; the value is worked out here because the
        // library would reckon it over the first document's rows.
        if (element.getXSLToken() == StylesheetConstructionContext::ELEMNAME_VALUE_OF)
            for (const CTotalsValue &value : totals.m_values)
                if (CPlace(value.m_module, value.m_line, value.m_column) == place) {
                    Value(element, value);
                    return;
                }
        // Nothing in it depends on totals, so the library runs the element with all its content in
        // one go.
        if (totals.m_holders.count(place) == 0) {
            element.execute(context);
            return;
        }
        if (element.getXSLToken() == StylesheetConstructionContext::ELEMNAME_CALL_TEMPLATE) {
            // As the library runs a call without parameters: the call, then the template.
            const auto &call = static_cast<const xalanc::ElemCallTemplate &>(element);
            const xalanc::ElemTemplate &callee = *call.getTemplate();
            call.startElement(context);
            callee.startElement(context);
            for (const ElemTemplateElement *child = callee.getFirstChildElem(); child != nullptr;
                 child = child->getNextSiblingElem())
                After(*child);
            callee.endElement(context);
            call.endElement(context);
            return;
        }
        // A literal element with totals somewhere inside is opened, its children are sent through
        // this method one by one, and then it is closed. Executing it whole would let the library
        // work out the totals in it.
        element.startElement(context);
        for (const ElemTemplateElement *child = element.getFirstChildElem(); child != nullptr;
             child = child->getNextSiblingElem())
            After(*child);
        element.endElement(context);
    }

    // As xsl:value-of writes a value: its string, when not empty.
    void Value(const ElemTemplateElement &element, const CTotalsValue &value) {
        xalanc::StylesheetExecutionContextDefault &context = m_pMain->m_context;
        XalanDOMString text(Memory());
        const CTotalsExpression &expression = value.m_expression;
        if (expression.m_kind == CTotalsExpression::EKind::FormatNumber) {
            // A decimal format may be named with a prefix, which has to be resolved by the
            // declarations in force at this element. The object puts the earlier resolver back
            // when it goes.
            const xalanc::XPathExecutionContext::PrefixResolverSetAndRestore resolver(context,
                                                                                      &element);
            const double number = Number(expression.m_operands[0]);
            // For format-number() m_text is the pattern and m_column the name of the decimal
            // format, empty for the default one.
            if (expression.m_column.empty())
                context.formatNumber(number, ToXalanString(expression.m_text), text,
                                     context.getCurrentNode(), element.getLocator());
            else
                context.formatNumber(number, ToXalanString(expression.m_text),
                                     ToXalanString(expression.m_column), text,
                                     context.getCurrentNode(), element.getLocator());
        } else {
            // Converts as XPath's string() does, so a whole number comes out without a decimal
            // point and an undefined one as NaN.
            xalanc::NumberToDOMString(Number(expression), text);
        }
        if (text.empty())
            return;
        if (value.m_bRaw)
            context.charactersRaw(text.c_str(), 0, text.length());
        else
            context.characters(text.c_str(), 0, text.length());
    }

    // As the library reckons the expression.
    double Number(const CTotalsExpression &expression) const {
        using xalanc::DoubleSupport;
        using EKind = CTotalsExpression::EKind;
        const auto operand = [&](size_t i) { return Number(expression.m_operands[i]); };
        switch (expression.m_kind) {
        case EKind::Number:
            return DoubleSupport::toDouble(expression.m_text.c_str(), Memory());
        case EKind::Count: {
            if (!RowsNamed(expression.m_text))
                return 0;
            if (expression.m_column.empty())
                return static_cast<double>(m_nRows);
            // A name may be borne by several columns, and each gives a node per row: 10 rows with
            // columns a, b, a make count(a) 20. A name that no column has gives 0.
            size_t nSame = 0;
            for (const std::u16string &name : m_names)
                if (name == expression.m_column)
                    ++nSame;
            return static_cast<double>(m_nRows) * static_cast<double>(nSame);
        }
        case EKind::Sum:
            // Found by the address of the expression, not by its text, so the same sum written
            // twice has two entries that add up alike.
            for (const CSum &sum : m_sums)
                if (sum.m_pLeaf == &expression)
                    return sum.m_value;
            return 0.0;
        case EKind::Negate:
            return DoubleSupport::negative(operand(0));
        case EKind::Add:
            return DoubleSupport::add(operand(0), operand(1));
        case EKind::Subtract:
            return DoubleSupport::subtract(operand(0), operand(1));
        case EKind::Multiply:
            return DoubleSupport::multiply(operand(0), operand(1));
        case EKind::Divide:
            return DoubleSupport::divide(operand(0), operand(1));
        case EKind::Modulo:
            return DoubleSupport::modulus(operand(0), operand(1));
        case EKind::FormatNumber:
            // Gives text, not a number, and is dealt with in Value; inside a calculation it would
            // come out as NaN.
            break;
        }
        return DoubleSupport::getNaN();
    }

    const CRowPartPlan &m_plan;
    xalanc::FormatterListener &m_writer;
    const std::vector<std::u16string> m_names;
    std::vector<std::u16string> m_namesZ;
    const std::u16string m_rowName;
    // A copy, since engines are built from it on the worker and on pool threads, long after Start
    // has returned.
    const CParams m_params;
    std::ostream *m_warnings;
    const size_t m_nThreads;
    xalanc::XalanQNameByValue m_emptyMode;
    xalanc::XalanQNameByValue m_loopMode; // of the templates the loop applies

    struct CSum {
        const CTotalsExpression *m_pLeaf;
        double m_value;
    };
    // One entry for each sum in the values after the rows. Row adds to them as values arrive, for
    // sorted rows too, so the order of output has no effect on rounding.
    std::vector<CSum> m_sums;
    unsigned long long m_nRows = 0;
    std::deque<std::u16string> m_held; // the rows to sort, column by column
    // The values of the rows not yet in a document, row after row; m_nBatchRows counts the rows.
    // Only the caller's side uses them.
    std::vector<std::u16string> m_batch;
    size_t m_nBatchRows = 0;
    bool m_bSubmitted = false;
    // The documents on their way to the thread that runs the row part over them.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<CSourceTree>> m_queue;
    bool m_bClosing = false; // the run is dropped: the thread ends at once
    bool m_bFailed = false;
    std::exception_ptr m_error; // what the thread raised
    std::thread m_worker;
    // The place of the last row handed out or run. The worker alone changes it; pool threads count
    // on in a copy.
    xalanc::NodeRefListBase::size_type m_nPosition = 0;
    CRowPlace m_place;
    CRowPlace m_elementPlace; // the document element, where the outline is its template

    // Declared ahead of the engine so that the engine, which works over this document, is
    // destroyed first.
    std::unique_ptr<CSourceTree> m_pFirst;
    std::unique_ptr<CEngine> m_pMain; // the outline's, and the rows' when they run here
    // Threads that run the row part of documents beside it, and their work in order.
    std::vector<std::thread> m_pool;
    std::mutex m_poolMutex;
    std::condition_variable m_poolChanged;
    // Jobs waiting for a thread, guarded by m_poolMutex. The pointers do not own; the jobs belong
    // to m_pending, which keeps them in row order and is used by the worker alone.
    std::deque<CJob *> m_jobs;
    std::deque<std::unique_ptr<CJob>> m_pending;
    bool m_bPoolClosing = false;
};

namespace {

// The modules of a set, served to the library's compiler as they were read; any other text it
// asks for is empty, which ends the compilation.
class CModuleTexts : public xercesc::XMLEntityResolver {
public:
    explicit CModuleTexts(const CStylesheetSet &set) : m_set(set) {}

    // The parser takes over the input source that is returned. The source points at the module's
    // text without copying it, so the set has to stay alive until the compilation is done.
    xercesc::InputSource *resolveEntity(xercesc::XMLResourceIdentifier *pIdentifier) override {
        const XMLCh *systemId = pIdentifier->getSystemId();
        const CStylesheetSet::CModule *pModule =
            systemId == nullptr ? nullptr : m_set.Named(ToLocal(systemId));
        if (pModule == nullptr)
            return new xercesc::MemBufInputSource(nullptr, 0, systemId == nullptr ? u"" : systemId);
        // Modules lie in one array, so the distance from its start is the module's number, the
        // same one that the source nodes carry. PlaceOf depends on this map to tell equal lines of
        // different modules apart.
        m_uris[systemId] = static_cast<size_t>(pModule - m_set.Modules().data());
        return new xercesc::MemBufInputSource(
            reinterpret_cast<const XMLByte *>(pModule->m_strText.data()), pModule->m_strText.size(),
            systemId);
    }
    // The modules by the URIs the library asked for them by.
    const std::map<std::u16string, size_t> &Uris() const { return m_uris; }

private:
    const CStylesheetSet &m_set;
    std::map<std::u16string, size_t> m_uris;
};

// The template rule the library finds for the root of a document of the document element
// alone, or (`bElement`) for that element; null for none.
const ElemTemplateElement *EngineRule(const xalanc::StylesheetRoot &root, bool bElement) {
    // A document of the top element alone is enough to ask, because the check has refused rules
    // with predicates beside an element outline. The rule found belongs to the compiled
    // stylesheet, so it stays valid after this engine and document are gone.
    CSourceTree tree;
    tree.StartElement(u"vertano_data");
    tree.EndElement(u"vertano_data");
    tree.Finish();
    std::ostream silent(nullptr);
    CEngine engine(tree, {}, &silent);
    engine.m_context.setStylesheetRoot(&root);
    XalanNode *pNode = tree.getDocument();
    if (bElement)
        pNode = tree.getDocument()->getDocumentElement();
    const xalanc::XalanQNameByValue mode(Memory());
    return root.findTemplate(engine.m_context, pNode, pNode->getNodeType(), mode, false);
}

} // namespace

CRowPartPlan::CRowPartPlan() = default;

// The compiled stylesheet belongs to the transformer that made it and has to be given back before
// that one goes. Both may be missing if Recognise gave up early.
CRowPartPlan::~CRowPartPlan() {
    if (m_compiler && m_pCompiled != nullptr)
        m_compiler->destroyStylesheet(m_pCompiled);
}

// Gives null and a reason in `strWhy` for a stylesheet that the plan can't run. The source is
// judged first, as that is cheaper than compiling; then the compiled form is held against what was
// read, so that a difference in how the two see the text ends in a refusal and not in wrong
// output.
std::unique_ptr<CRowPartPlan> CRowPartPlan::Recognise(const CString &strXslt, const CString &strUri,
                                                      CString &strWhy) {
    CStylesheetSet set;
    if (!set.Read(strXslt, strUri, strWhy))
        return nullptr;
    CChecker checker;
    if (!checker.Stylesheet(set)) {
        strWhy = checker.Why();
        return nullptr;
    }
    std::unique_ptr<CRowPartPlan> plan(new CRowPartPlan);
    plan->m_compiler = std::make_unique<xalanc::XalanTransformer>();
    std::ostream silent(nullptr);
    plan->m_compiler->setWarningStream(&silent);
    CSilentParseErrors errors;
    plan->m_compiler->setErrorHandler(&errors);
    // The modules are the texts the check read, and no others.
    CModuleTexts modules(set);
    plan->m_compiler->setXMLEntityResolver(&modules);
    std::istringstream text(strXslt);
    xalanc::XSLTInputSource input(&text);
    // Gives the compiler a base for the relative addresses of imported modules, which it then asks
    // CModuleTexts for.
    if (!strUri.empty())
        input.setSystemId(CXmlString(strUri).Get());
    if (plan->m_compiler->compileStylesheet(input, plan->m_pCompiled) != 0 ||
        plan->m_pCompiled == nullptr) {
        strWhy = "styl nejde přeložit";
        return nullptr;
    }
    // Both objects are local to this function while the transformer lives on in the plan, so they
    // are taken out again.
    plan->m_compiler->setErrorHandler(nullptr);
    plan->m_compiler->setXMLEntityResolver(nullptr);
    const xalanc::StylesheetRoot &root = *plan->m_pCompiled->getStylesheetRoot();
    plan->m_settings = OutputSettingsOf(root);
    using xalanc::FormatterListener;
    const FormatterListener::eFormat method = plan->m_settings.m_method;
    // Text output fails at a character its encoding lacks, which the engine reports in its own
    // words; in a Unicode encoding it never does.
    CNoBytes noBytes;
    // HTML and XML pass, text under the condition above, and in each case a writer must exist for
    // the settings. The one made here is thrown away; it is asked for just to find out.
    if (!(method == FormatterListener::OUTPUT_METHOD_HTML ||
          method == FormatterListener::OUTPUT_METHOD_XML ||
          (method == FormatterListener::OUTPUT_METHOD_TEXT &&
           IsUnicodeEncoding(plan->m_settings.m_encoding))) ||
        !MakeResultWriter(plan->m_settings, noBytes)) {
        strWhy = "metoda nebo kódování výstupu";
        return nullptr;
    }
    // Asked of the compiled stylesheet because the check passes over xsl:output without reading
    // its attributes.
    if (root.hasCDATASectionElements() || root.hasPreserveOrStripSpaceElements()) {
        strWhy = "cdata-section-elements, xsl:strip-space nebo xsl:preserve-space";
        return nullptr;
    }
    plan->m_pTotals = std::make_unique<CTotals>();
    // Needed before the first call of PlaceOf below, which would otherwise place elements of an
    // imported module in the main one.
    plan->m_pTotals->m_modules = modules.Uris();
    // The template the library applies to the root, or to the document element where that is
    // the outline: the one the check read, found where the library noted its place.
    const CSourceNode &outline = *checker.OutlineTemplate();
    const auto sameRule = [&](const ElemTemplateElement *pRule, const CSourceNode *pSource) {
        return pRule != nullptr && pSource != nullptr &&
               plan->m_pTotals->PlaceOf(*pRule) ==
                   CPlace(pSource->m_module, pSource->m_line, pSource->m_column);
    };
    const ElemTemplateElement *pTemplate = EngineRule(root, checker.FromElement());
    // With the element's template as the outline, the way to it counts too: the library must
    // choose for the root either the template for "/" that the check read or, if there was none,
    // its built-in rule.
    if (!sameRule(pTemplate, &outline) ||
        (checker.FromElement() &&
         !(checker.RootRule() != nullptr
               ? sameRule(EngineRule(root, false), checker.RootRule())
               : EngineRule(root, false) == nullptr ||
                     EngineRule(root, false) == root.getDefaultRootRule()))) {
        strWhy = "šablona pro \"/\" chybí v přeloženém stylu";
        return nullptr;
    }
    plan->m_path.push_back(pTemplate);
    const std::vector<const CSourceNode *> &path = checker.Path();
    // Starts at 1, since the template itself is in place. Each step looks among the children of
    // the element found before, so the compiled path has the same length and nesting as the one in
    // the source.
    for (size_t i = 1; i < path.size(); ++i) {
        const ElemTemplateElement *pChild = CompiledChild(*plan->m_path.back(), *path[i]);
        if (pChild == nullptr) {
            strWhy = "prvek kolem řádků chybí v přeloženém stylu";
            return nullptr;
        }
        plan->m_path.push_back(pChild);
    }
    const int token = plan->m_path.back()->getXSLToken();
    plan->m_bNoLoop = checker.NoLoop();
    // The last entry has to be the kind of loop that the check saw, because the run treats the two
    // kinds differently from StartLoop on.
    if (!plan->m_bNoLoop &&
        token != (checker.ApplyTemplates() ? StylesheetConstructionContext::ELEMNAME_APPLY_TEMPLATES
                                           : StylesheetConstructionContext::ELEMNAME_FOR_EACH)) {
        strWhy = "cyklus přes řádky chybí v přeloženém stylu";
        return nullptr;
    }
    // The checker's lists are moved out from here on, so questions that need them have to come
    // earlier. MayRunApart below uses other parts of it.
    plan->m_pTotals->m_values = std::move(checker.Totals());
    plan->m_pTotals->m_sortKeys = std::move(checker.SortKeys());
    plan->m_pTotals->m_holders.insert(checker.Holders().begin(), checker.Holders().end());
    plan->m_bApplyTemplates = checker.ApplyTemplates();
    plan->m_bParallel = !checker.NoLoop() && MayRunApart(set, checker);
    plan->m_loopName = checker.LoopName();
    plan->m_loopMode = checker.LoopMode();
    plan->m_bFromElement = checker.FromElement();
    return plan;
}

// The run keeps references to this plan and to the writer but copies of the names and parameters.
// With nThreads at 0 the rows run on the worker thread, which exists in any case; a higher number
// has an effect only where the plan allows rows to run apart.
std::unique_ptr<CRowRoute> CRowPartPlan::Start(xalanc::FormatterListener &writer,
                                               std::vector<std::u16string> names,
                                               std::u16string rowName, const CParams &params,
                                               std::ostream *warnings, size_t nThreads) const {
    return std::make_unique<CRun>(*this, writer, std::move(names), std::move(rowName), params,
                                  warnings, nThreads);
}

// Leaves room for the caller's thread and the worker: 8 processors give 3 pool threads, 4 or 5
// give 1, fewer give none. The standard library reports 0 when it can't tell, which also gives
// none.
size_t CRowPartPlan::DefaultThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 6 ? 3 : n >= 4 ? 1 : 0;
}
