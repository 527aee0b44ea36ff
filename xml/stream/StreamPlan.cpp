/*
 * Turns a stylesheet of one template into a list of steps that can run while the rows stream past,
 * so that no tree of the document is needed, and runs the list against a result writer. Recognise
 * checks the stylesheet as a whole, then CRecogniser walks the template and gives up at the first
 * construct that has no step of its own, which leaves no plan. A CRun takes the rows: Row for each
 * one in order, then Finish once. Steps before the row loop run at the first row, the loop's body
 * at each row and the rest in Finish, m_nextTopStep keeping the place between the calls.
 */
#include "StreamPlan.h"

#include "xml/result/ByteSink.h"

#include <xalanc/XPath/XPath.hpp>
#include <xalanc/XSLT/AVT.hpp>
#include <xalanc/XSLT/AVTPartSimple.hpp>
#include <xalanc/XSLT/ElemForEach.hpp>
#include <xalanc/XSLT/ElemLiteralResult.hpp>
#include <xalanc/XSLT/ElemTemplate.hpp>
#include <xalanc/XSLT/ElemTextLiteral.hpp>
#include <xalanc/XSLT/ElemValueOf.hpp>
#include <xalanc/XSLT/StylesheetConstructionContext.hpp>
#include <xalanc/XSLT/StylesheetRoot.hpp>
#include <xercesc/util/XMLChar.hpp>

#include <algorithm>

using xalanc::AVT;
using xalanc::ElemForEach;
using xalanc::ElemLiteralResult;
using xalanc::ElemTemplateElement;
using xalanc::ElemTextLiteral;
using xalanc::ElemValueOf;
using xalanc::StylesheetConstructionContext;
using xalanc::StylesheetRoot;
using xalanc::XalanDOMString;
using xalanc::XPath;

namespace {

using EStep = CStreamPlan::EStep;
using CStep = CStreamPlan::CStep;

// Strings and attribute lists made here share the Xerces default manager, which exists once the
// Xerces platform is initialised, so no plan can be made before that.
xalanc::MemoryManager &Memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

// The length is given, so the text needs no terminator and may be a part of a longer one.
XalanDOMString Text(const XMLCh *text, size_t length) {
    return XalanDOMString(text, Memory(), static_cast<XalanDOMString::size_type>(length));
}

// Where a step runs: once, for each column of the first row, for each row, for each column of
// the current row.
enum class EPlace { Top, Header, Row, Column };

// An expression's text as written, white space left out.
std::u16string ExpressionOf(const XPath &xpath) {
    const XalanDOMString &text = xpath.getExpression().getCurrentPattern();
    std::u16string compact;
    for (XalanDOMString::size_type i = 0; i < text.length(); ++i) {
        const XMLCh c = text[i];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            compact.push_back(c);
    }
    return compact;
}

bool IsOneOf(const std::u16string &text, std::initializer_list<const char16_t *> forms) {
    for (const char16_t *form : forms)
        if (text == form)
            return true;
    return false;
}

// Walks the template in document order, carrying the place where each element would run, because
// the same expression means different things at the top, in a row and in a column. It keeps what
// it has met so far, so one object serves one template.
class CRecogniser {
public:
    // With `bFromElement` the template is the document element's, whose paths start there.
    explicit CRecogniser(bool bFromElement) : m_bFromElement(bFromElement) {}

    // Appends to `steps` and stops at the first element refused, leaving the earlier ones in the
    // list; a caller that gets false must drop the list. An element without children succeeds and
    // adds nothing.
    bool Steps(const ElemTemplateElement &parent, EPlace place, std::vector<CStep> &steps) {
        for (const ElemTemplateElement *child = parent.getFirstChildElem(); child != nullptr;
             child = child->getNextSiblingElem())
            if (!Step(*child, place, steps))
                return false;
        return true;
    }

private:
    // Each accepted element adds its steps only in forms that RunStep can carry out, and one
    // refusal at any depth travels up through the recursion to Recognise.
    bool Step(const ElemTemplateElement &element, EPlace place, std::vector<CStep> &steps) {
        switch (element.getXSLToken()) {
        case StylesheetConstructionContext::ELEMNAME_LITERAL_RESULT:
            return Literal(static_cast<const ElemLiteralResult &>(element), place, steps);
        case StylesheetConstructionContext::ELEMNAME_TEXT_LITERAL_RESULT: {
            const auto &text = static_cast<const ElemTextLiteral &>(element);
            steps.push_back(CStep{element.getDisableOutputEscaping() ? EStep::RawText : EStep::Text,
                                  Text(text.getText(), text.getLength()),
                                  nullptr,
                                  {}});
            return true;
        }
        // Adds no step for itself: the literals inside it go straight into the surrounding list,
        // each with its own escaping setting.
        case StylesheetConstructionContext::ELEMNAME_TEXT:
            for (const ElemTemplateElement *child = element.getFirstChildElem(); child != nullptr;
                 child = child->getNextSiblingElem())
                if (child->getXSLToken() !=
                        StylesheetConstructionContext::ELEMNAME_TEXT_LITERAL_RESULT ||
                    !Step(*child, place, steps))
                    return false;
            return true;
        case StylesheetConstructionContext::ELEMNAME_FOR_EACH:
            return ForEach(static_cast<const ElemForEach &>(element), place, steps);
        case StylesheetConstructionContext::ELEMNAME_VALUE_OF:
            return ValueOf(static_cast<const ElemValueOf &>(element), place, steps);
        case StylesheetConstructionContext::ELEMNAME_IF: {
            // Not at the top, where the row loop must be a step of its own.
            CStep step{EStep::If, Text(u"", 0), nullptr, {}};
            const XPath *test = element.getXPath(0);
            // The test is read first and the body goes into the step's own list; the step is moved
            // into `steps` only when both succeeded, since after the move there would be no body
            // to fill.
            return place != EPlace::Top && test != nullptr &&
                   Test(PatternOf(*test), place, step.m_test) &&
                   Steps(element, place, step.m_body) && (steps.push_back(std::move(step)), true);
        }
        case StylesheetConstructionContext::ELEMNAME_CHOOSE: {
            // RunTopSteps looks for the row loop only among the plan's outermost steps, so a loop
            // nested in a branch would not be found.
            if (place == EPlace::Top)
                return false;
            CStep choose{EStep::Choose, Text(u"", 0), nullptr, {}};
            for (const ElemTemplateElement *child = element.getFirstChildElem(); child != nullptr;
                 child = child->getNextSiblingElem()) {
                // Used for both kinds of branch. An otherwise sets no test and keeps the one a new
                // step starts with. It must be the last child, because a run takes the first
                // branch that holds.
                CStep when{EStep::When, Text(u"", 0), nullptr, {}};
                if (child->getXSLToken() == StylesheetConstructionContext::ELEMNAME_WHEN) {
                    const XPath *test = child->getXPath(0);
                    if (test == nullptr || !Test(PatternOf(*test), place, when.m_test))
                        return false;
                } else if (child->getXSLToken() !=
                               StylesheetConstructionContext::ELEMNAME_OTHERWISE ||
                           child->getNextSiblingElem() != nullptr) {
                    return false;
                }
                if (!Steps(*child, place, when.m_body))
                    return false;
                choose.m_body.push_back(std::move(when));
            }
            steps.push_back(std::move(choose));
            return true;
        }
        // Any other instruction, a variable or a template call for example, refuses the whole
        // stylesheet rather than being left out of the result.
        default:
            return false;
        }
    }

    // An element is laid out flat, as Start, its content, End, in the same list and at the same
    // place. A row loop inside a table element at the top thus gives Start, RowLoop, End, and the
    // loop stays an outermost step, where Row and Finish need it.
    bool Literal(const ElemLiteralResult &element, EPlace place, std::vector<CStep> &steps) {
        const XalanDOMString &name = element.getElementName();
        // No namespaces, so that no declarations and no prefixes come into the result.
        if (xalanc::indexOf(name, u':') != name.length() ||
            element.getNamespacesHandler().getNamespaceDeclarationsCount() != 0 ||
            element.getAttributeSetsNamesCount() != 0)
            return false;
        // Built once here and handed to the writer each time the step runs, which works because
        // the values hold no expressions.
        auto attributes = std::make_unique<xalanc::AttributeListImpl>(Memory());
        for (xalanc::XalanSize_t i = 0; i < element.getAVTCount(); ++i) {
            const AVT &avt = element.getAVT(i);
            if (xalanc::indexOf(avt.getName(), u':') != avt.getName().length())
                return false;
            // A value without expressions: one simple string, or literal parts (the library
            // makes parts of a value with references in it).
            XalanDOMString value = Text(u"", 0);
            if (const XMLCh *simple = avt.getSimpleString())
                value = Text(simple, avt.getSimpleStringLength());
            for (AVT::size_type j = 0; j < avt.getPartsCount(); ++j) {
                // The cast tells literal parts from expressions: class="a{name()}" has a part that
                // is not simple, so the cast gives null and the element is refused.
                const auto *part = dynamic_cast<const xalanc::AVTPartSimple *>(&avt.getPart(j));
                if (part == nullptr)
                    return false;
                value.append(part->getString(), part->getLength());
            }
            attributes->addAttribute(avt.getName().c_str(), u"CDATA", value.c_str());
        }
        steps.push_back(
            CStep{EStep::Start, Text(name.c_str(), name.length()), std::move(attributes), {}});
        if (!Steps(element, place, steps))
            return false;
        steps.push_back(CStep{EStep::End, Text(name.c_str(), name.length()), nullptr, {}});
        return true;
    }

    // The place and the select together decide the kind of loop, and `inner` is the place its body
    // is read for. Sorting is refused, since the first row to write would be known only after the
    // last one was read.
    bool ForEach(const ElemForEach &element, EPlace place, std::vector<CStep> &steps) {
        const XPath *select = element.getXPath(0);
        if (select == nullptr || element.getSortElemsCount() != 0)
            return false;
        const std::u16string expression = ExpressionOf(*select);
        EStep kind;
        EPlace inner;
        if (place == EPlace::Top && IsTopPath(expression, u"", u"*", u"")) {
            // One pass: a single loop over the rows, and no count before it.
            if (m_bRowLoop || m_bCount)
                return false;
            m_bRowLoop = true;
            kind = EStep::RowLoop;
            inner = EPlace::Row;
        } else if (place == EPlace::Top && IsTopPath(expression, u"", u"*[1]/*", u"")) {
            // Allowed more than once and on either side of the row loop, because the run keeps the
            // first row's values for it.
            kind = EStep::HeaderLoop;
            inner = EPlace::Header;
        } else if (place == EPlace::Row && expression == u"*") {
            kind = EStep::ColumnLoop;
            inner = EPlace::Column;
        } else {
            return false;
        }
        // Unlike a literal element, a loop keeps its body in a list of its own, to be run again
        // for each row or column.
        CStep step{kind, Text(u"", 0), nullptr, {}};
        if (!Steps(element, inner, step.m_body))
            return false;
        steps.push_back(std::move(step));
        return true;
    }

    // Picks the step from the place and the expression. Fixed forms are compared without white
    // space, column names as written.
    bool ValueOf(const ElemValueOf &element, EPlace place, std::vector<CStep> &steps) {
        // The value steps write escaped text only, so a value with escaping turned off has no
        // step.
        if (element.getDisableOutputEscaping() || element.getFirstChildElem() != nullptr)
            return false;
        // Both places run with a row and a column index, the header's row being the first one, so
        // the same steps serve them.
        const bool bColumn = place == EPlace::Column || place == EPlace::Header;
        const XPath *select = element.getXPath(0);
        // The library keeps no expression for ".".
        if (select == nullptr) {
            // In a row "." is the text of all its columns run together, which no step gives.
            if (!bColumn)
                return false;
            steps.push_back(CStep{EStep::ColumnValue, Text(u"", 0), nullptr, {}});
            return true;
        }
        const std::u16string expression = ExpressionOf(*select);
        EStep kind;
        // The two name functions give the same here, since the rows are read without namespaces
        // and so have no prefixes.
        if (bColumn && IsOneOf(expression, {u".", u"name()", u"local-name()"}))
            kind = expression == u"." ? EStep::ColumnValue : EStep::ColumnName;
        else if (place == EPlace::Row && IsColumnName(PatternOf(*select)))
            kind = EStep::NamedColumn;
        else if ((bColumn && expression == u"string-length(.)") ||
                 (place == EPlace::Row && !LengthArgument(PatternOf(*select)).empty()))
            kind = EStep::Length;
        else if (expression == u"position()" && place != EPlace::Top)
            // (At the top the engine gives 0, its list of the root alone being empty.)
            kind = EStep::Position;
        else if (place == EPlace::Top && IsTopPath(expression, u"count(", u"*", u")")) {
            // Bars a row loop that comes later, whose first row would be written before the count
            // is known. A count after the loop, or without one, runs from Finish, when m_nRows is
            // complete.
            m_bCount = true;
            kind = EStep::RowCount;
        } else
            return false;
        // Stays empty for a length in a column place, which RunStep takes to mean the current
        // column.
        XalanDOMString name = Text(u"", 0);
        if (kind == EStep::NamedColumn)
            name = Trimmed(select->getExpression().getCurrentPattern());
        else if (kind == EStep::Length && place == EPlace::Row)
            name = LengthArgument(PatternOf(*select));
        steps.push_back(CStep{kind, name, nullptr, {}});
        return true;
    }

    // A test of one of the forms the plan runs, read from its text as written.
    static bool Test(const XalanDOMString &pattern, EPlace place, CStreamPlan::CTest &test) {
        using EKind = CStreamPlan::CTest::EKind;
        // Read from left to right as a left side, an operator and a right side: " qty != '0' "
        // gives "qty", "!=" and "'0'", and ends as NotEquals with the name qty and the literal 0.
        const std::u16string text(pattern.c_str(), pattern.length());
        size_t at = 0;
        const auto skipSpace = [&] {
            while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' ||
                                        text[at] == u'\n' || text[at] == u'\r'))
                ++at;
        };
        skipSpace();
        // The left side: "position()", "." or a name, up to white space or an operator.
        size_t end = at;
        while (end < text.size() && text[end] != u' ' && text[end] != u'\t' && text[end] != u'\n' &&
               text[end] != u'\r' && text[end] != u'=' && text[end] != u'!')
            ++end;
        const std::u16string left = text.substr(at, end - at);
        at = end;
        skipSpace();
        const bool bColumn = place == EPlace::Column || place == EPlace::Header;
        if (at == text.size()) {
            // A name alone: whether the row has such a column.
            if (place != EPlace::Row || !IsColumnName(Text(left.data(), left.size())))
                return false;
            // Existence, not content: a column with an empty value passes too.
            test.m_kind = EKind::Exists;
            test.m_name = left;
            return true;
        }
        bool bNot = false;
        if (text.compare(at, 2, u"!=") == 0) {
            bNot = true;
            at += 2;
        } else if (text[at] == u'=') {
            at += 1;
        } else {
            // Comes here for other operators and for joined tests: in "a and b" the left side is
            // "a" and the next character is the "a" of "and", neither "=" nor "!=".
            return false;
        }
        skipSpace();
        end = text.size();
        while (end > at && (text[end - 1] == u' ' || text[end - 1] == u'\t' ||
                            text[end - 1] == u'\n' || text[end - 1] == u'\r'))
            --end;
        // Takes everything after the operator, so a second comparison ends up in it. For "a='x' or
        // a='y'" it is "'x' or a='y'", which starts and ends with a quote but has another at index
        // 2, and the literal check below refuses it.
        const std::u16string right = text.substr(at, end - at);
        if (left == u"position()") {
            // A whole number, as written: digits alone.
            if (right.empty() || right.size() > 9 ||
                right.find_first_not_of(u"0123456789") != std::u16string::npos)
                return false;
            test.m_kind = bNot ? EKind::PositionNotEquals : EKind::PositionEquals;
            // At most nine digits, so the largest value, 999999999, fits even a size_t of 32 bits.
            // "12" goes 0, 1, 12, and leading zeros change nothing: "007" is 7.
            test.m_position = 0;
            for (const char16_t digit : right)
                test.m_position = test.m_position * 10 + static_cast<size_t>(digit - u'0');
            return true;
        }
        // A string literal: quoted, without its quote inside.
        if (right.size() < 2 || (right.front() != u'\'' && right.front() != u'"') ||
            right.back() != right.front() || right.find(right.front(), 1) != right.size() - 1)
            return false;
        if (left == u".") {
            // Only a column place has a current column for "." to stand for.
            if (!bColumn)
                return false;
        } else if (place != EPlace::Row || !IsColumnName(Text(left.data(), left.size()))) {
            return false;
        }
        test.m_kind = bNot ? EKind::NotEquals : EKind::Equals;
        // An empty name tells Holds to compare the current column. It cannot be mistaken for a
        // real one, as IsColumnName refuses empty names.
        test.m_name = left == u"." ? std::u16string() : left;
        // Drops the two quotes; a literal of the quotes alone leaves an empty string, which
        // matches an empty value.
        test.m_literal = right.substr(1, right.size() - 2);
        return true;
    }

    // The column named in "string-length(name)", as written (white space inside the name
    // would make it another expression, such as "a - b"); empty for any other expression.
    static XalanDOMString LengthArgument(const XalanDOMString &pattern) {
        // For "string-length( qty )" n is 20 and the call 14, so the 5 characters between the
        // parentheses are trimmed to "qty". The length check comes first, so that neither the
        // comparison nor the subtraction goes outside the text.
        const XalanDOMString text = Trimmed(pattern);
        const XalanDOMString::size_type n = text.length();
        const std::u16string call = u"string-length(";
        if (n < call.size() + 1 || !std::equal(call.begin(), call.end(), text.c_str()) ||
            text[n - 1] != u')')
            return Text(u"", 0);
        XalanDOMString name = Trimmed(Text(text.c_str() + call.size(), n - call.size() - 1));
        return IsColumnName(name) ? name : Text(u"", 0);
    }

    // The text with its white space, held by the expression itself, so the reference is good only
    // as long as that is.
    static const XalanDOMString &PatternOf(const XPath &select) {
        return select.getExpression().getCurrentPattern();
    }
    static XalanDOMString Trimmed(const XalanDOMString &text) {
        XalanDOMString::size_type begin = 0;
        XalanDOMString::size_type end = text.length();
        const auto blank = [](XMLCh c) {
            return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        };
        while (begin < end && blank(text[begin]))
            ++begin;
        while (end > begin && blank(text[end - 1]))
            --end;
        return Text(text.c_str() + begin, end - begin);
    }
    // An expression that is one name alone, without a prefix: the row's columns of that name,
    // whose first one's value it gives. (White space inside would make it another expression,
    // such as "a - b".)
    static bool IsColumnName(const XalanDOMString &text) {
        // An NCName has no colon, parentheses or inner white space, so the check refuses prefixed
        // names, calls and compound expressions alike.
        const XalanDOMString name = Trimmed(text);
        if (name.empty() || !xercesc::XMLChar1_0::isValidNCName(name.c_str(), name.length()))
            return false;
        const std::u16string plain(name.c_str(), name.length());
        // The words XPath uses as operators pass the name check, so they are turned away here; a
        // stylesheet that uses one as a column name gets no plan.
        return !IsOneOf(plain, {u"and", u"or", u"div", u"mod"});
    }

    // Whether an expression at the top is `rows` (a path from the rows) within `before` and
    // `after`: the path from the root, or from where the template's node is.
    bool IsTopPath(const std::u16string &expression, const char16_t *before, const char16_t *rows,
                   const char16_t *after) const {
        const std::u16string absolute = std::u16string(before) + u"/vertano_data/" + rows + after;
        const std::u16string relative =
            std::u16string(before) + (m_bFromElement ? u"" : u"vertano_data/") + rows + after;
        return expression == absolute || expression == relative;
    }

    const bool m_bFromElement;
    // Set at the top only, in document order, and read by ForEach: it refuses a second row loop,
    // and one that follows a count.
    bool m_bRowLoop = false;
    bool m_bCount = false;
};

bool IsUnicodeEncoding(const std::u16string &encoding) {
    // The name is compared without regard to case, for ASCII letters only: "utf-8" becomes
    // "UTF-8".
    std::u16string upper;
    for (const char16_t c : encoding)
        upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    return IsOneOf(upper, {u"", u"UTF-8", u"UTF8", u"UTF-16", u"UTF16"});
}

// Takes the place of an output when a writer is made only to see whether it can be.
class CNoBytes : public CByteSink {
public:
    void Write(const void *, size_t) override {}
};

} // namespace

CStreamPlan::~CStreamPlan() = default;

// Each check can end in null, so a plan comes out only when the entire stylesheet was understood;
// steps gathered before a refusal go with the plan that held them.
std::unique_ptr<CStreamPlan> CStreamPlan::Recognise(const StylesheetRoot &stylesheet) {
    using xalanc::FormatterListener;
    std::unique_ptr<CStreamPlan> plan(new CStreamPlan);
    plan->m_settings = OutputSettingsOf(stylesheet);
    const FormatterListener::eFormat method = plan->m_settings.m_method;
    // Text output fails at a character its encoding lacks, which the engine reports in its own
    // words; in a Unicode encoding it never does.
    if (!(method == FormatterListener::OUTPUT_METHOD_HTML ||
          method == FormatterListener::OUTPUT_METHOD_XML ||
          (method == FormatterListener::OUTPUT_METHOD_TEXT &&
           IsUnicodeEncoding(plan->m_settings.m_encoding))))
        return nullptr;
    // A trial: the writer is dropped at once, and only whether these settings give one matters.
    // The sink is declared first, so it outlives the writer.
    CNoBytes noBytes;
    if (!MakeResultWriter(plan->m_settings, noBytes))
        return nullptr;
    // Text in the elements of cdata-section-elements is written by the engine as CDATA;
    // xsl:strip-space takes values of white space alone out of the tree.
    if (stylesheet.hasCDATASectionElements() || stylesheet.hasPreserveOrStripSpaceElements() ||
        !stylesheet.getTopLevelVariables().empty() || stylesheet.getImportsSize() != 0)
        return nullptr;
    // Exactly one template, with a match pattern, which a template called by name alone lacks, and
    // without a mode, since processing starts in none.
    const xalanc::ElemTemplate *pTemplate = stylesheet.getFirstTemplate();
    if (pTemplate == nullptr || pTemplate->getNextSiblingElem() != nullptr ||
        pTemplate->getMatchPattern() == nullptr || !pTemplate->getMode().getLocalPart().empty())
        return nullptr;
    // The one template is the one for "/", or the document element's, which the built-in rule
    // for "/" applies.
    const std::u16string match = ExpressionOf(*pTemplate->getMatchPattern());
    // Either form runs the template once, a document having one document element; the difference
    // is where its relative paths start.
    const bool bFromElement = match == u"/vertano_data" || match == u"vertano_data";
    if (match != u"/" && !bFromElement)
        return nullptr;
    CRecogniser recogniser(bFromElement);
    if (!recogniser.Steps(*pTemplate, EPlace::Top, plan->m_steps))
        return nullptr;
    // Looking at the outermost steps is enough, as a row loop is accepted nowhere else. The flag
    // tells a run whether to write while rows arrive or to wait for Finish.
    for (const CStep &step : plan->m_steps)
        if (step.m_kind == EStep::RowLoop)
            plan->m_bRowLoop = true;
    return plan;
}

// The names must be the first row's, in order: values are found by index alone, so each row handed
// in needs as many values as there are names.
CStreamPlan::CRun::CRun(const CStreamPlan &plan, xalanc::FormatterListener &writer,
                        std::vector<std::u16string> names)
    : m_plan(plan), m_writer(writer), m_names(std::move(names)) {}

// Must be called in document order, since the count of calls is also the row's position().
void CStreamPlan::CRun::Row(const std::vector<std::u16string> &values) {
    ++m_nRows;
    // Kept for loops over the first row's columns, which may come after the rows.
    if (m_nRows == 1)
        m_firstRow = values;
    // Without a row loop nothing depends on the later rows but their number, so all the writing is
    // left to Finish.
    if (!m_plan.m_bRowLoop)
        return;
    if (m_nRows == 1) {
        m_writer.startDocument();
        m_bStarted = true;
        // Runs what comes before the loop, now that a first row is there for a header loop, and
        // stops with m_nextTopStep on the loop itself.
        RunTopSteps(false);
    }
    // The index stays on the loop from row to row. With Start, HeaderLoop, RowLoop, End it goes
    // from 0 to 2 at the first row, stays 2 for the others, and Finish moves it to 3.
    RunSteps(m_plan.m_steps[m_nextTopStep].m_body, m_nRows, &values, 0);
}

// To be called once, after the last row, also when there were none: the document is then started
// here, and the steps around the loop still give their output.
void CStreamPlan::CRun::Finish() {
    if (!m_bStarted) {
        m_writer.startDocument();
        m_bStarted = true;
        if (m_plan.m_bRowLoop)
            RunTopSteps(false);
    }
    // Steps over the loop, whose body has run by now. Without a loop the index is still 0, and
    // moving it would lose the first step.
    if (m_plan.m_bRowLoop)
        ++m_nextTopStep;
    RunTopSteps(true);
    m_writer.endDocument();
}

// Goes on from where the last call stopped, so each outermost step is passed once in a run.
void CStreamPlan::CRun::RunTopSteps(bool bToEnd) {
    const std::vector<CStep> &steps = m_plan.m_steps;
    for (; m_nextTopStep < steps.size(); ++m_nextTopStep) {
        if (steps[m_nextTopStep].m_kind == EStep::RowLoop && !bToEnd)
            return;
        // There is no row at the top: the recogniser accepts steps that read one only inside a
        // loop, so the null is not followed.
        RunStep(steps[m_nextTopStep], 1, nullptr, 0);
    }
}

// Position, row and column go down unchanged, so position() inside a test's body is still that of
// the enclosing loop.
void CStreamPlan::CRun::RunSteps(const std::vector<CStep> &steps, size_t nPosition,
                                 const std::vector<std::u16string> *pRow, size_t nColumn) {
    for (const CStep &step : steps)
        RunStep(step, nPosition, pRow, nColumn);
}

// `pRow` is null at the top, and `nColumn` has a meaning only inside a loop over columns; steps
// directly in a row find their column by name.
void CStreamPlan::CRun::RunStep(const CStep &step, size_t nPosition,
                                const std::vector<std::u16string> *pRow, size_t nColumn) {
    switch (step.m_kind) {
    case EStep::Start:
        m_writer.startElement(step.m_text.c_str(), *step.m_attributes);
        break;
    case EStep::End:
        m_writer.endElement(step.m_text.c_str());
        break;
    case EStep::Text:
        Characters(step.m_text.c_str(), step.m_text.length(), false);
        break;
    case EStep::RawText:
        Characters(step.m_text.c_str(), step.m_text.length(), true);
        break;
    case EStep::RowLoop:
        // Run row by row by Row().
        break;
    case EStep::HeaderLoop:
        // Without rows there is no first row to take columns from, and the loop writes nothing.
        if (m_nRows > 0)
            for (size_t i = 0; i < m_names.size(); ++i)
                RunSteps(step.m_body, i + 1, &m_firstRow, i);
        break;
    case EStep::ColumnLoop:
        for (size_t i = 0; i < m_names.size(); ++i)
            RunSteps(step.m_body, i + 1, pRow, i);
        break;
    case EStep::ColumnValue: {
        const std::u16string &value = (*pRow)[nColumn];
        Characters(value.data(), value.size(), false);
        break;
    }
    case EStep::ColumnName:
        Characters(m_names[nColumn].data(), m_names[nColumn].size(), false);
        break;
    case EStep::Length: {
        // The engine counts a string's UTF-16 units.
        const std::u16string *pValue = nullptr;
        if (step.m_text.empty())
            pValue = &(*pRow)[nColumn];
        for (size_t i = 0; pValue == nullptr && i < m_names.size(); ++i)
            if (step.m_text.length() == m_names[i].size() &&
                std::equal(m_names[i].begin(), m_names[i].end(), step.m_text.c_str()))
                pValue = &(*pRow)[i];
        // A name that no column has selects nothing, and the length of that is 0.
        Number(pValue == nullptr ? 0 : pValue->size());
        break;
    }
    case EStep::NamedColumn:
        // Only the first column of the name is written, as XSLT takes the first node of a set, and
        // an unknown name writes nothing. The break inside leaves the loop, not the switch.
        for (size_t i = 0; i < m_names.size(); ++i)
            if (step.m_text.length() == m_names[i].size() &&
                std::equal(m_names[i].begin(), m_names[i].end(), step.m_text.c_str())) {
                Characters((*pRow)[i].data(), (*pRow)[i].size(), false);
                break;
            }
        break;
    case EStep::Position:
        Number(nPosition);
        break;
    case EStep::RowCount:
        Number(m_nRows);
        break;
    case EStep::If:
        if (Holds(step.m_test, nPosition, pRow, nColumn))
            RunSteps(step.m_body, nPosition, pRow, nColumn);
        break;
    case EStep::Choose:
        // The first branch that holds ends the search, so later ones are not tested, and none
        // holding writes nothing.
        for (const CStep &when : step.m_body)
            if (Holds(when.m_test, nPosition, pRow, nColumn)) {
                RunSteps(when.m_body, nPosition, pRow, nColumn);
                break;
            }
        break;
    case EStep::When:
        // Run by its Choose.
        break;
    }
}

bool CStreamPlan::CRun::Holds(const CTest &test, size_t nPosition,
                              const std::vector<std::u16string> *pRow, size_t nColumn) const {
    using EKind = CTest::EKind;
    switch (test.m_kind) {
    case EKind::Always:
        return true;
    case EKind::PositionEquals:
        return nPosition == test.m_position;
    case EKind::PositionNotEquals:
        return nPosition != test.m_position;
    case EKind::Exists:
        // The row itself is not looked at, since every row has the first one's columns.
        return std::find(m_names.begin(), m_names.end(), test.m_name) != m_names.end();
    case EKind::Equals:
    case EKind::NotEquals:
        break;
    }
    // A node-set compared with a string: true when any of its nodes compares so.
    const bool bEquals = test.m_kind == EKind::Equals;
    // The current column is a single node, so here "!=" is just the opposite of "=".
    if (test.m_name.empty())
        return ((*pRow)[nColumn] == test.m_literal) == bEquals;
    // With two columns named a, holding 1 and 2, both a='1' and a!='1' are true; with no such
    // column both are false. A "!=" must therefore not be worked out by negating "=".
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == test.m_name && ((*pRow)[i] == test.m_literal) == bEquals)
            return true;
    return false;
}

void CStreamPlan::CRun::Number(size_t n) {
    // Whole numbers are written by the engine as plain decimal digits.
    m_number.clear();
    // The test comes after the first digit, so that 0 is written as "0". Digits come last first
    // and go in front: 205 grows as "5", "05", "205".
    do {
        m_number.insert(m_number.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n > 0);
    Characters(m_number.data(), m_number.size(), false);
}

void CStreamPlan::CRun::Characters(const XMLCh *text, size_t length, bool bRaw) {
    // The engine passes on no empty text.
    if (length == 0)
        return;
    // Raw text reaches the result without escaping, so a "<" in it stays as it is.
    if (bRaw)
        m_writer.charactersRaw(text, static_cast<xalanc::FormatterListener::size_type>(length));
    else
        m_writer.characters(text, static_cast<xalanc::FormatterListener::size_type>(length));
}
