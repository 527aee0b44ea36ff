#pragma once

#include <map>
#include <string>
#include <vector>

// Whether an XPath expression of a stylesheet, as written, reads nothing but what one place of
// a "vertano_data" document holds, so that the library's engine gives the same value for it in
// a document of a few rows as in the whole document. The text is one the library has compiled,
// so it is known to be well-formed; anything not understood here is refused.
enum class EXPathPlace {
    // Inside a row: the current node is the row or a node within it. Paths go down from it
    // (child, attribute, self, descendant axes); position() is the row's among the rows.
    Row,
    // The same in a template rule that only nodes below the row reach: a path may also begin
    // with one step up ("..", "../kod"), which reaches the row at most.
    BelowRow,
    // Before the rows, with the document's root current: paths only through the first row
    // ("vertano_data/*[1]/...", "/vertano_data/polozka[1]"), which a document that holds the
    // first row has as the whole document has it.
    FirstRow,
    // The same with the document element current: relative paths start at its children
    // ("*[1]/...", "polozka[1]"), absolute ones as in FirstRow.
    FirstRowFromElement,
    // Anywhere: no paths, nothing of the current node (literals, numbers, variables, functions
    // of those).
    Constant,
};

// An expression (a select or a test).
bool IsLocalExpression(const std::u16string &expression, EXPathPlace place);
// The select of an xsl:apply-templates inside a row: also only to nodes below the current one,
// so that templates applied again and again always reach the row's end.
bool IsDownwardSelect(const std::u16string &expression);
// A template's match pattern that decides for a node of a row by the node and its ancestors
// alone: steps of names and node tests, no functions; a predicate only on the last step, of a
// test that reads within the node (a comparison, "and", "or"), never of its place among its
// siblings.
bool IsLocalPattern(const std::u16string &pattern);
// Whether a template's match pattern may match the root or the document element as well as or
// before a pattern that names "vertano_data": an alternative from the root but a path below
// "/vertano_data/", or one whose last step names "vertano_data".
bool MayMatchTop(const std::u16string &pattern);
// An attribute value template: each expression in braces in the place.
bool IsLocalValueTemplate(const std::u16string &value, EXPathPlace place);
// An expression that names a column of the current row and nothing else (the first column of
// that name, or none): `column` is set to its name. "." names none and leaves it empty.
bool IsColumnSelect(const std::u16string &expression, std::u16string &column);
// Whether a value template holds expressions at all.
bool HasExpressions(const std::u16string &value);
// The row loop's select: the rows of the document ("vertano_data/*", "/vertano_data/NAME"),
// with `name` set to the rows' name, empty for any. With `bFromElement` the document element
// is current, and the rows are also "*" and "NAME".
bool IsRowSelect(const std::u16string &expression, std::u16string &name, bool bFromElement = false);
// Whether a text (an expression, or an attribute's value read as a whole) names the variable
// `name` (without its "$").
bool ReadsVariable(const std::u16string &text, const std::u16string &name);

// A value after the rows made of totals over them: count() of the rows or of a column of them,
// sum() of a column, numbers, arithmetic, and format-number() of it all with literals.
struct CTotalsExpression {
    enum class EKind {
        Number, // `m_text` as written
        Count,  // of the rows named `m_text` (empty: any), or of their `m_column`
        Sum,    // of the `m_column` of the rows named `m_text`
        Negate, // the operand
        Add,    // the two operands
        Subtract,
        Multiply,
        Divide,
        Modulo,
        FormatNumber, // the operand with the pattern `m_text` and the decimal format `m_column`
    };
    EKind m_kind = EKind::Number;
    std::u16string m_text;
    std::u16string m_column;
    std::vector<CTotalsExpression> m_operands;
};

// Variables bound to the rows: by name, the rows' name (empty for any).
using CRowVariables = std::map<std::u16string, std::u16string>;

// The expression read as such a value; false for any other, and for one without totals. With
// `bFromElement` the document element is current: the rows are "*" and "NAME" too, their
// columns "*/column" and "NAME/column". A variable of `variables` stands for its rows
// ("count($rows)", "sum($rows/cena)").
bool ParseTotals(const std::u16string &expression, CTotalsExpression &totals,
                 bool bFromElement = false, const CRowVariables &variables = {});
