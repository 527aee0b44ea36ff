#pragma once

#include "RowRoute.h"
#include "xml/result/OutputSettings.h"

#include <xalanc/PlatformSupport/AttributeListImpl.hpp>
#include <xalanc/PlatformSupport/FormatterListener.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>

#include <memory>
#include <string>
#include <vector>

namespace XALAN_CPP_NAMESPACE {
class ElemTemplateElement;
class StylesheetRoot;
} // namespace XALAN_CPP_NAMESPACE

// A stylesheet that reads the rows of a "vertano_data" document once, first to last, turned
// into steps that run row by row as the rows arrive, with no tree: the result's events are
// those the library's engine would give our writers for the same rows. Only a narrow shape is
// taken, and a stylesheet with anything else is left to the engine:
//   - one template, matching "/" or the document element ("/vertano_data", "vertano_data",
//     which the built-in rule for "/" applies, its paths read from there: "*", "*[1]/*",
//     count(*)), with no other top-level variables, parameters, imports, includes or
//     namespaces than the XSLT one, and output our writers make without failing
//     (HTML or XML in any encoding they know, text in UTF-8 or UTF-16);
//   - literal result elements with literal attributes, text, xsl:text;
//   - xsl:for-each over the rows (vertano_data/*, at most once), over the first row's columns
//     (vertano_data/*[1]/*), and over a row's columns (*) inside the row loop;
//   - xsl:value-of of a column ("."), its name (name(), local-name()), a column of the
//     current row by its name, string-length() of either, position(), and
//     count(vertano_data/*) after the row loop;
//   - inside the loops, xsl:if and xsl:choose whose tests are one of: a column's name (the row
//     has it), a column or "." compared (= or !=) with a string literal, position() compared
//     with a whole number.
class CStreamPlan {
public:
    // The plan for a compiled stylesheet, or null when the stylesheet has something the plan
    // does not run.
    static std::unique_ptr<CStreamPlan> Recognise(const xalanc::StylesheetRoot &stylesheet);
    ~CStreamPlan();
    CStreamPlan(const CStreamPlan &) = delete;
    CStreamPlan &operator=(const CStreamPlan &) = delete;

    const COutputSettings &Settings() const { return m_settings; }

    enum class EStep {
        Start,       // a literal result element's start, with its attributes
        End,         // its end
        Text,        // literal text
        RawText,     // literal text with output escaping disabled
        RowLoop,     // the body for every row
        HeaderLoop,  // the body for every column of the first row
        ColumnLoop,  // the body for every column of the current row
        ColumnValue, // the current column's value
        ColumnName,  // the current column's name
        NamedColumn, // the value of the current row's first column named `text`
        Length,      // string-length() of that column's value, or the current one's (no `text`)
        Position,    // the place of the current row or column, from 1
        RowCount,    // how many rows there were
        If,          // the body when the test holds
        Choose,      // the body of the first of its When steps whose test holds
        When,        // in a Choose: a test and its body
    };
    // A condition on the current row or column.
    struct CTest {
        enum class EKind {
            Always,            // xsl:otherwise
            Exists,            // the row has a column named `name`
            Equals,            // a column named `name` (the current one when empty) holds `literal`
            NotEquals,         // ... holds something else
            PositionEquals,    // position() is `position`
            PositionNotEquals, // position() is another
        };
        EKind m_kind = EKind::Always;
        std::u16string m_name;
        std::u16string m_literal;
        size_t m_position = 0;
    };
    struct CStep {
        EStep m_kind;
        xalanc::XalanDOMString m_text; // element name or text
        std::unique_ptr<xalanc::AttributeListImpl> m_attributes;
        std::vector<CStep> m_body;
        CTest m_test = {};
    };

    // One run of the plan, writing into `writer`, over rows with the columns `names`.
    class CRun : public CRowRoute {
    public:
        CRun(const CStreamPlan &plan, xalanc::FormatterListener &writer,
             std::vector<std::u16string> names);
        void Row(const std::vector<std::u16string> &values) override;
        void Finish() override;

    private:
        // Runs the top steps from the next one up to the row loop or their end.
        void RunTopSteps(bool bToEnd);
        void RunSteps(const std::vector<CStep> &steps, size_t nPosition,
                      const std::vector<std::u16string> *pRow, size_t nColumn);
        void RunStep(const CStep &step, size_t nPosition, const std::vector<std::u16string> *pRow,
                     size_t nColumn);
        bool Holds(const CTest &test, size_t nPosition, const std::vector<std::u16string> *pRow,
                   size_t nColumn) const;
        void Number(size_t n);
        void Characters(const XMLCh *text, size_t length, bool bRaw);

        const CStreamPlan &m_plan;
        xalanc::FormatterListener &m_writer;
        const std::vector<std::u16string> m_names;
        std::vector<std::u16string> m_firstRow;
        size_t m_nextTopStep = 0;
        size_t m_nRows = 0;
        bool m_bStarted = false;
        std::u16string m_number;
    };

private:
    CStreamPlan() = default;

    COutputSettings m_settings;
    std::vector<CStep> m_steps; // the template's, the row loop among them at most once
    bool m_bRowLoop = false;
};
