// The streaming route against the tree path. Each input is a stylesheet, made from the input's
// first line, over rows from the rest (FuzzRows.h, stored in SQLite and read through the ODBC
// driver). The rows go through a database-mode build twice: once transformed as they arrive
// when the stylesheet is of the shape the streaming route takes, once into the tree for the
// library's engine. Both must succeed or fail alike, with the same result bytes, error texts
// and details, and the same XML text; any difference stops the run.
//
// The first line is read byte by byte as choices: the output settings and the outline's
// template (for "/", or for the document element, whose paths then start there), then the
// template's content. The content is mostly what the route takes (literal elements with literal
// attributes, text and xsl:text, loops over the rows, the first row's columns and a row's
// columns, value-of of a column, its name, position() and the row count), and sometimes
// something it leaves to the engine (a condition, a sort, an expression it does not know, an
// attribute value template, a second loop over the rows, the count before them), so that
// refusals are compared too. What only the library's engine runs row by row is made as well:
// attribute value templates, tests on numbers, format-number(), variables, a top-level
// parameter, a named template with a parameter, the rows applied to a template rule, sorts
// of the rows by a column, and totals after them; a variable bound to the rows (or to some of
// them) as the loop's rows and in totals, a named template of totals called after the rows, in
// the stylesheet or in a module it includes or imports, the rows' rule in a mode, an unused
// key. The streamed route runs twice, with its own steps and with the library's engine
// alone. With UBIX_FUZZ_STREAM_STRICT=1 in the environment, a stylesheet made only of what the
// route takes that it refuses stops the run as well.

#include "FuzzRows.h"
#include "FuzzSupport.h"

#include "ProcessorTestAccess.h"
#include "platform/Database.h"
#include "platform/Exceptions.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "xml/engine/XmlProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char *const kOutputs[] = {
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
    "<xsl:output method=\"html\" encoding=\"windows-1250\" indent=\"yes\"/>",
    "<xsl:output method=\"html\" encoding=\"ISO-8859-1\"/>",
    "<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
    "<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>",
    "<xsl:output method=\"xml\" encoding=\"US-ASCII\" omit-xml-declaration=\"yes\"/>",
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
    "<xsl:output method=\"text\" encoding=\"UTF-16\"/>",
    // Left to the engine.
    "<xsl:output method=\"text\" encoding=\"windows-1250\"/>",
    "",
};
const char *const kElements[] = {"html", "head", "title", "body", "table",  "tr", "td",
                                 "th",   "p",    "br",    "pre",  "script", "r",  "v"};
const char *const kAttributes[] = {"class", "href", "title", "border", "checked", "src"};
// Texts: plain, markup characters, entity references the stylesheet's parser expands, white
// space, Czech letters, a character beyond U+FFFF, one windows-1250 lacks.
const char *const kTexts[] = {"a",  "Řádků: ", " ",      "&amp;", "&lt;&gt;", "&quot;'",
                              "\t", "&#10;",   "&#160;", "ø",     "€",        "\xF0\x9F\x8E\x89",
                              ";",  "x y"};

// The input's choices, 0 once they run out.
class CChoices {
public:
    explicit CChoices(std::string_view bytes) : m_bytes(bytes) {}
    unsigned Next(unsigned n) {
        if (m_at >= m_bytes.size())
            return 0;
        return static_cast<unsigned char>(m_bytes[m_at++]) % n;
    }
    // Two choices from one byte: one of `n`, and with what is left of it one of `m`.
    unsigned Next(unsigned n, unsigned m, unsigned &second) {
        const unsigned byte = Next(256);
        second = byte / n % m;
        return byte % n;
    }
    bool AtEnd() const { return m_at >= m_bytes.size(); }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

template <size_t N> const char *Pick(CChoices &choices, const char *const (&list)[N]) {
    return list[choices.Next(N)];
}

// Where content goes: the template, the first row's columns, a row, a row's columns.
enum class EPlace { Top, Header, Row, Column };

class CStylesheetMaker {
public:
    explicit CStylesheetMaker(CChoices &choices) : m_choices(choices) {}

    std::string Make() {
        std::string text = "<xsl:stylesheet version=\"1.0\" "
                           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
        // The outline: the template for "/", or the document element's, which the built-in
        // rule for "/" applies, its paths then read from that element.
        unsigned nOutline = 0;
        const unsigned nOutput = m_choices.Next(std::size(kOutputs), 3, nOutline);
        if (nOutput >= 8)
            m_bOutside = true;
        if (nOutline != 0)
            m_top.clear();
        // A variable bound to the rows (or to some of them), the named template of totals
        // after them, in this stylesheet or in a module it includes or imports, an unused key.
        unsigned nModule = 0;
        const unsigned nRows = m_choices.Next(4, 3, nModule);
        static const char *const kRowVariables[] = {"/vertano_data/*", "vertano_data/row",
                                                    "/vertano_data/*[position() &gt; 1]"};
        m_bRowsVariable = nRows != 0;
        // A variable of some rows reads beyond a row wherever it stands.
        m_bSomeRows = nRows == 3;
        if (m_bSomeRows)
            m_bOutside = true;
        std::string module;
        if (nModule != 0)
            text += nModule == 1 ? "<xsl:include href=\"stream-module.xsl\"/>"
                                 : "<xsl:import href=\"stream-module.xsl\"/>";
        text += kOutputs[nOutput];
        if (m_bRowsVariable)
            text += std::string("<xsl:variable name=\"rows\" select=\"") +
                    kRowVariables[nRows - 1] + "\"/>";
        if (m_choices.Next(4) == 0)
            text += "<xsl:key name=\"k\" match=\"row\" use=\"*[1]\"/>";
        text += "<xsl:param name=\"p\" select=\"2\"/>"
                "<xsl:template name=\"cell\"><xsl:param name=\"v\"/><c><xsl:value-of "
                "select=\"$v\"/></c></xsl:template>";
        const std::string content = Content(EPlace::Top, 0);
        // The totals: in the module, overridden by an importing stylesheet now and then.
        const std::string totals = TotalsTemplate();
        if (nModule == 0) {
            text += totals;
        } else {
            module = "<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
                     totals + "</xsl:stylesheet>";
            if (nModule == 2 && m_choices.Next(2) == 0)
                text += "<xsl:template name=\"totals\"><o/></xsl:template>";
        }
        m_module = module;
        // A template for any "vertano_data" is left to the engine where templates are applied.
        if (nOutline == 2 && m_bApplies)
            m_bOutside = true;
        text += std::string("<xsl:template match=\"") +
                (nOutline == 0   ? "/"
                 : nOutline == 1 ? "/vertano_data"
                                 : "vertano_data") +
                "\">";
        text += content;
        text += "</xsl:template>";
        // The rule for the rows that an xsl:apply-templates of them reaches.
        text += "<xsl:template match=\"vertano_data/*\"" +
                (m_mode.empty() ? std::string() : " mode=\"" + m_mode + "\"") + ">" + m_rule +
                "</xsl:template>";
        return text + "</xsl:stylesheet>";
    }
    // Whether something the route leaves to the engine was put in.
    bool Outside() const { return m_bOutside; }
    // The module the stylesheet includes or imports, or empty.
    const std::string &Module() const { return m_module; }
    // The rows' column names, which the stylesheet may name.
    void SetColumns(std::vector<std::string> names) { m_columns = std::move(names); }

private:
    // The named template of totals: over the rows' variable, or over their path.
    std::string TotalsTemplate() {
        std::string text = "<xsl:template name=\"totals\"><s>";
        if (m_bRowsVariable)
            text += Value("count($rows)") +
                    Value("format-number(sum($rows/" + ColumnName() + "), '#,##0.00')");
        else
            text += Value("sum(/vertano_data/*/" + ColumnName() + ")");
        return text + "</s></xsl:template>";
    }
    // The rows as the loop takes them: their path, or the variable bound to them.
    std::string Rows() {
        if (!m_bRowsVariable || m_choices.Next(2) == 0)
            return m_top + "*";
        if (m_bSomeRows)
            m_bOutside = true;
        return "$rows";
    }

    std::string Content(EPlace place, int depth) {
        std::string text;
        const unsigned nItems = m_choices.Next(depth == 0 ? 8 : 4);
        for (unsigned i = 0; i < nItems && !m_choices.AtEnd(); ++i)
            text += Item(place, depth);
        return text;
    }

    std::string Item(EPlace place, int depth) {
        const bool bColumn = place == EPlace::Column || place == EPlace::Header;
        switch (m_choices.Next(depth < 4 ? 14 : 4)) {
        case 0:
            return Pick(m_choices, kTexts);
        case 1:
            return std::string("<xsl:text") +
                   (m_choices.Next(4) == 0 ? " disable-output-escaping=\"yes\">" : ">") +
                   Pick(m_choices, kTexts) + "</xsl:text>";
        case 2:
            if (bColumn)
                return Value(m_choices.Next(2) ? "."
                                               : (m_choices.Next(2) ? "name()" : "local-name()"));
            return place == EPlace::Top ? Outside(Value("position()")) : Value("position()");
        case 3:
            // A row's or the document's string value is not taken.
            return bColumn ? Value(".") : Outside(Value("."));
        case 4:
        case 5:
        case 6: {
            const char *name = Pick(m_choices, kElements);
            std::string text = std::string("<") + name;
            // Each attribute once: a second one is no stylesheet at all.
            std::string used;
            for (unsigned n = m_choices.Next(3); n > 0; --n) {
                const unsigned nAttribute = m_choices.Next(std::size(kAttributes));
                if (used.find(static_cast<char>('a' + nAttribute)) != std::string::npos)
                    continue;
                used.push_back(static_cast<char>('a' + nAttribute));
                text += std::string(" ") + kAttributes[nAttribute] + "=\"" +
                        (m_choices.Next(8) == 0 ? Avt() : Pick(m_choices, kTexts)) + "\"";
            }
            return text + ">" + Content(place, depth + 1) + "</" + name + ">";
        }
        case 7:
            if (place == EPlace::Top) {
                if (m_bRowLoop)
                    m_bOutside = true;
                if (m_bCount && !m_bRowLoop)
                    m_bOutside = true;
                m_bRowLoop = true;
                return Loop(m_choices.Next(2) ? m_top + "*" : std::string("/vertano_data/*"),
                            EPlace::Row, depth);
            }
            if (place == EPlace::Row)
                return Loop("*", EPlace::Column, depth);
            return Outside("<xsl:for-each select=\"*\">x</xsl:for-each>");
        case 8:
            if (place == EPlace::Top) {
                // After the rows, the first row's columns are no longer there to read.
                if (m_bRowLoop)
                    m_bOutside = true;
                return Loop(m_top + "*[1]/*", EPlace::Header, depth);
            }
            return Outside("<xsl:for-each select=\"../*\">x</xsl:for-each>");
        case 9:
            if (place == EPlace::Top) {
                m_bCount = true;
                if (!m_bRowLoop)
                    m_bOutside = true; // unless no row loop follows; the route decides
                return Value("count(" + m_top + "*)");
            }
            return Outside(Value("count(vertano_data/*)"));
        case 10:
            switch (m_choices.Next(5)) {
            case 0:
                return Outside("<xsl:if test=\"position() mod 2 = 1\">" +
                               Content(place, depth + 1) + "</xsl:if>");
            case 1:
                return bColumn ? Value("string-length(.)") : Outside(Value("string-length(.)"));
            case 2:
                return Outside("<xsl:for-each select=\"" + m_top +
                               "*\"><xsl:sort "
                               "select=\"*[1]\"/>" +
                               Content(EPlace::Row, depth + 1) + "</xsl:for-each>");
            case 3:
                return Outside("<xsl:copy-of select=\".\"/>");
            default:
                return Outside("<xsl:value-of select=\"last()\"/>");
            }
        case 11:
        case 12:
            return Library(place, depth);
        default:
            if (place == EPlace::Top)
                return Pick(m_choices, kTexts);
            if (m_choices.Next(3) == 0)
                return Condition(place, depth);
            if (place == EPlace::Row && m_choices.Next(2) == 0)
                return ColumnByName();
            return Value(bColumn ? "." : "position()");
        }
    }

    // xsl:if or xsl:choose over tests of the forms the route runs, and now and then one it
    // leaves to the engine.
    std::string Test(EPlace place) {
        static const char *const kLiterals[] = {"''",  "'a'", "&quot;&lt;&quot;",
                                                "' '", "'1'", "&quot;x'y&quot;"};
        const bool bColumn = place == EPlace::Column || place == EPlace::Header;
        std::string name = bColumn ? "." : ColumnName();
        switch (m_choices.Next(6)) {
        case 0:
            return std::string("position() ") + (m_choices.Next(2) ? "=" : "!=") + " " +
                   std::to_string(m_choices.Next(4));
        case 1:
            if (!bColumn)
                return " " + name + " ";
            return ". = ''";
        case 2:
            return Outside("position() &gt; 1");
        case 3:
            return Outside(name + " = 1");
        default:
            return name + (m_choices.Next(2) ? " = " : "!=") + Pick(m_choices, kLiterals);
        }
    }
    std::string Condition(EPlace place, int depth) {
        if (place == EPlace::Top)
            m_bOutside = true;
        if (m_choices.Next(2) == 0)
            return "<xsl:if test=\"" + Test(place) + "\">" + Content(place, depth + 1) +
                   "</xsl:if>";
        std::string text = "<xsl:choose>";
        for (unsigned n = 1 + m_choices.Next(3); n > 0; --n)
            text += "<xsl:when test=\"" + Test(place) + "\">" + Content(place, depth + 1) +
                    "</xsl:when>";
        if (m_choices.Next(2) == 0)
            text += "<xsl:otherwise>" + Content(place, depth + 1) + "</xsl:otherwise>";
        return text + "</xsl:choose>";
    }

    // A column name as the document holds it (lower-cased), or one no column has; marks
    // what is no plain name as left to the engine.
    std::string ColumnName() {
        std::string name = "missing";
        if (!m_columns.empty())
            name = m_columns[m_choices.Next(static_cast<unsigned>(m_columns.size()))];
        for (char &c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        bool bPlain = !name.empty() && name != "and" && name != "or" && name != "div" &&
                      name != "mod" && !(name[0] >= '0' && name[0] <= '9') && name[0] != '-' &&
                      name[0] != '.';
        for (const char c : name)
            bPlain = bPlain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                                c == '-' || c == '.');
        if (!bPlain)
            m_bOutside = true;
        return name;
    }

    // A column of the row by its name (lower-cased, as the document holds it), a name no
    // column has, or an expression that reads as a name without its white space.
    std::string ColumnByName() {
        const std::string name = ColumnName();
        switch (m_choices.Next(6)) {
        case 0:
            return Outside(Value((name + " - " + name).c_str()));
        case 2:
            return Value(("string-length( " + name + ")").c_str());
        case 3:
            return Outside(Value(("string-length(" + name + " - " + name + ")").c_str()));
        case 1:
            return Value((" " + name + "\n").c_str());
        default:
            return Value(name.c_str());
        }
    }

    // What the library's engine runs row by row, and now and then what it leaves to the tree.
    std::string Library(EPlace place, int depth) {
        const bool bColumn = place == EPlace::Column || place == EPlace::Header;
        const std::string value = bColumn ? "." : ColumnName();
        if (place == EPlace::Top) {
            switch (m_choices.Next(6)) {
            case 0: {
                // The rows applied to the rule, possibly sorted.
                if (m_bRowLoop)
                    m_bOutside = true;
                m_bRowLoop = true;
                const std::string sort = Sort();
                m_rule = Content(EPlace::Row, depth + 1);
                m_bApplies = true;
                if (m_choices.Next(3) == 0)
                    m_mode = "m";
                return "<xsl:apply-templates select=\"" + Rows() + "\"" +
                       (m_mode.empty() ? std::string() : " mode=\"m\"") + ">" + sort +
                       "</xsl:apply-templates>";
            }
            case 1: {
                if (m_bRowLoop)
                    m_bOutside = true;
                m_bRowLoop = true;
                const std::string sort = Sort();
                return "<xsl:for-each select=\"" + Rows() + "\">" + sort +
                       Content(EPlace::Row, depth + 1) + "</xsl:for-each>";
            }
            case 2:
                // Totals: after the rows only.
                if (!m_bRowLoop)
                    m_bOutside = true;
                if (m_bRowsVariable && m_choices.Next(2) == 0) {
                    if (m_bSomeRows)
                        m_bOutside = true;
                    return m_choices.Next(2) ? Value("count($rows) div 2")
                                             : "<xsl:call-template name=\"totals\"/>";
                }
                if (m_choices.Next(3) == 0) {
                    if (m_bRowsVariable && m_bSomeRows)
                        m_bOutside = true;
                    return "<xsl:call-template name=\"totals\"/>";
                }
                return Value(
                    m_choices.Next(2)
                        ? "format-number(sum(" + m_top + "*/" + ColumnName() + "), '#,##0.00')"
                        : "count(" + m_top + "*) * 2 + sum(" + m_top + "row/" + ColumnName() + ")");
            case 3:
                return Value("$p + 1");
            case 4:
                // The first row is read before the rows only.
                if (m_bRowLoop)
                    m_bOutside = true;
                return "<t n=\"{count(" + m_top + "*[1]/*)}\"/>";
            default:
                return Outside(Value("sum(" + m_top + "*[1]/*) div count(" + m_top + "*)"));
            }
        }
        switch (m_choices.Next(10)) {
        case 0:
            return "<i class=\"r{position() mod 2}\" v=\"{" + value + "}\"/>";
        case 1:
            return "<xsl:if test=\"" + value + " &gt; " + std::to_string(m_choices.Next(5)) +
                   " or not(position() &lt; $p)\">" + Content(place, depth + 1) + "</xsl:if>";
        case 2:
            return Value("format-number(" + value + ", '#,##0.0')");
        case 3:
            return "<xsl:variable name=\"v" + std::to_string(depth) + "\" select=\"concat(" +
                   value + ", '|')\"/>" + Value("$v" + std::to_string(depth));
        case 4:
            return "<xsl:call-template name=\"cell\"><xsl:with-param name=\"v\" select=\"" + value +
                   "\"/></xsl:call-template>";
        case 5:
            return "<xsl:element name=\"e\"><xsl:attribute name=\"a\"><xsl:value-of "
                   "select=\"position()\"/></xsl:attribute>" +
                   Content(place, depth + 1) + "</xsl:element>";
        case 6:
            return Value("round(" + value + " * 1.5) + string-length(" + value + ")");
        case 7:
            return Outside(Value(m_choices.Next(2) || !m_bRowsVariable
                                     ? "count(preceding-sibling::*)"
                                     : "count($rows)"));
        case 8:
            return Outside(Value("count(key('k', " + value + "))"));
        default:
            return Outside(Value(m_bRowsVariable && m_choices.Next(2) ? "$rows[last()]"
                                                                      : "/vertano_data/*[last()]"));
        }
    }
    // xsl:sort of the rows by a column, now and then.
    std::string Sort() {
        switch (m_choices.Next(4)) {
        case 0:
            return "<xsl:sort select=\"" + ColumnName() + "\"/>";
        case 1:
            return "<xsl:sort select=\"" + ColumnName() +
                   "\" data-type=\"number\" order=\"descending\"/><xsl:sort select=\".\"/>";
        default:
            return "";
        }
    }

    std::string Avt() {
        m_bOutside = true;
        return "{position()}";
    }
    std::string Outside(std::string text) {
        m_bOutside = true;
        return text;
    }
    static std::string Value(const std::string &expression) {
        return "<xsl:value-of select=\"" + expression + "\"/>";
    }
    std::string Loop(const std::string &select, EPlace inner, int depth) {
        return std::string("<xsl:for-each select=\"") + select + "\">" + Content(inner, depth + 1) +
               "</xsl:for-each>";
    }

    CChoices &m_choices;
    bool m_bOutside = false;
    bool m_bRowLoop = false;
    bool m_bCount = false;
    std::vector<std::string> m_columns;
    std::string m_rule; // the content of the rule for the rows
    // Where the outline's paths to the rows start: at the root, or at the document element.
    std::string m_top = "vertano_data/";
    bool m_bApplies = false;      // templates are applied to the rows
    bool m_bRowsVariable = false; // "rows" is bound to the rows
    bool m_bSomeRows = false;     // or to some of them
    std::string m_mode;           // of the rows' rule
    std::string m_module;
};

struct COutcome {
    bool m_bBuilt = false;
    bool m_bTransformed = false;
    bool m_bStreamed = false;
    std::string m_xml;
    std::string m_text; // the result, the error text and its detail
};

COutcome RunRoute(CDatabase &connection, const std::string &sql, const std::string &xsltPath,
                  bool bTree, bool bOwnSteps = true) {
    COutcome outcome;
    CRunContext context;
    CRecordset recordset(&connection);
    recordset.Open(CRecordset::forwardOnly, sql);
    CXmlProcessor processor(context);
    CXmlProcessorTestAccess::UseTreePath(processor, bTree);
    CXmlProcessorTestAccess::UseOwnSteps(processor, bOwnSteps);
    processor.PrepareStreaming(xsltPath);
    CStringSink sink;
    outcome.m_bBuilt = processor.BuildSourceTree(&recordset, "row", &sink);
    outcome.m_bStreamed = CXmlProcessorTestAccess::Streamed(processor);
    if (outcome.m_bBuilt)
        outcome.m_bTransformed = processor.TransformWithXsltFile(xsltPath);
    outcome.m_xml = sink.m_text;
    outcome.m_text = processor.GetResultText() + "\n--\n" + processor.GetErrorText() + "\n--\n" +
                     processor.GetErrorDetail();
    return outcome;
}

// The saved document changed at a few places that the choices left over pick: file mode
// must give the same through both routes however it is changed, the rows read one by one only
// where the parser would read them the same.
// The rows of the saved document repeated, so that its file is longer than the pieces the
// streaming route reads of it, and the places changed after fall late in it too.
std::string Lengthened(CChoices &choices, std::string xml) {
    const size_t begin = xml.find("<vertano_data>");
    const size_t end = xml.rfind("</vertano_data>");
    const unsigned nTimes = choices.Next(2) == 0 ? 0 : 1 + choices.Next(40);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return xml;
    const size_t rowsAt = begin + std::strlen("<vertano_data>");
    const std::string rows = xml.substr(rowsAt, end - rowsAt);
    for (unsigned i = 0; i < nTimes; ++i)
        xml.insert(end, rows);
    return xml;
}

std::string ChangedDocument(CChoices &choices, std::string xml) {
    static const std::string kPieces[] = {
        " ",
        "\r\n",
        "\t",
        "\r",
        "<!--c-->",
        "&#32;",
        "&#xD;",
        "<x/>",
        "<x>1</x>",
        "&amp;",
        "&nbsp;",
        "]]>",
        {"\0", 1},
        "<?p?>",
        "\xEF\xBB\xBF",
        "\x81",
        "\xC3",
        "a",
        "<",
        ">",
        "</x>",
        " a=\"1\"",
        "<![CDATA[c]]>",
        "&#1;",
        "&#x10FFFF;",
        " xmlns:p=\"u\"",
        "p:",
        "\xC4\x8D",
        "<!DOCTYPE vertano_data>",
        "/",
    };
    const unsigned nChanges = choices.Next(4);
    for (unsigned i = 0; i < nChanges; ++i) {
        // Anywhere, or near the end.
        size_t at = (choices.Next(256) * 256 + choices.Next(256)) % (xml.size() + 1);
        if (choices.Next(4) == 0)
            at = xml.size() - std::min<size_t>(xml.size(), choices.Next(64));
        switch (choices.Next(3)) {
        case 0:
            xml.insert(at, kPieces[choices.Next(std::size(kPieces))]);
            break;
        case 1:
            if (at < xml.size())
                xml.erase(at, 1);
            break;
        default: {
            const size_t encoding = xml.find("windows-1250");
            if (encoding != std::string::npos)
                xml.replace(encoding, 12, choices.Next(2) == 0 ? "UTF-8" : "ISO-8859-2");
            break;
        }
        }
    }
    return xml;
}

// `nPiece`: how far ahead the streaming route reads the file, 0 for its own look-ahead.
COutcome RunFileRoute(const std::string &xmlPath, const std::string &xsltPath, bool bTree,
                      size_t nPiece = 0) {
    COutcome outcome;
    CRunContext context;
    CXmlProcessor processor(context);
    CXmlProcessorTestAccess::UseTreePath(processor, bTree);
    CXmlProcessorTestAccess::SetXmlFilePiece(processor, nPiece);
    outcome.m_bBuilt = processor.LoadXmlFile(xmlPath);
    if (outcome.m_bBuilt)
        outcome.m_bTransformed = processor.TransformWithXsltFile(xsltPath);
    outcome.m_bStreamed = CXmlProcessorTestAccess::Streamed(processor);
    outcome.m_text = processor.GetResultText() + "\n--\n" + processor.GetErrorText() + "\n--\n" +
                     processor.GetErrorDetail();
    return outcome;
}

[[noreturn]] void Difference(const char *what, const std::string &stylesheet,
                             const std::string &tree, const std::string &streamed) {
    std::fprintf(stderr,
                 "ubix fuzz: the routes differ in %s\nstylesheet: %s\ntree:     %s\nstreamed: %s\n",
                 what, stylesheet.c_str(), Printable(tree).c_str(), Printable(streamed).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CFuzzDatabase database;
    static const bool bStrict = [] {
        const char *value = std::getenv("UBIX_FUZZ_STREAM_STRICT");
        return value != nullptr && std::string_view(value) == "1";
    }();

    const std::vector<std::string_view> lines =
        Split(std::string_view(reinterpret_cast<const char *>(data), size), '\n');
    CFuzzRows rows;
    ParseColumns(lines, 1, rows);
    if (rows.m_names.empty())
        return -1; // a statement needs a column
    database.Store(rows);
    CChoices choices(lines.front());
    CStylesheetMaker maker(choices);
    std::vector<std::string> columns = rows.m_names;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].empty())
            columns[i] = "c" + std::to_string(i);
    maker.SetColumns(std::move(columns));
    const std::string stylesheet = maker.Make();
    const std::string xsltPath = PrepareFuzzProcess() + "/stream.xsl";
    WriteFileBytes(xsltPath, stylesheet);
    WriteFileBytes(PrepareFuzzProcess() + "/stream-module.xsl", maker.Module());
    const std::string shown =
        maker.Module().empty() ? stylesheet : stylesheet + "\nmodule: " + maker.Module();
    const std::string sql = SelectStatement(rows);

    try {
        CDatabase connection;
        connection.OpenEx(kSqliteDsn, "", "");
        const COutcome tree = RunRoute(connection, sql, xsltPath, true);
        for (const bool bOwnSteps : {true, false}) {
            const COutcome streamed = RunRoute(connection, sql, xsltPath, false, bOwnSteps);
            if (tree.m_bBuilt != streamed.m_bBuilt ||
                tree.m_bTransformed != streamed.m_bTransformed)
                Difference("success", shown, tree.m_text, streamed.m_text);
            if (tree.m_text != streamed.m_text)
                Difference("the result or the texts", shown, tree.m_text, streamed.m_text);
            if (tree.m_xml != streamed.m_xml)
                Difference("the XML text", shown, tree.m_xml, streamed.m_xml);
        }
        const COutcome streamed = RunRoute(connection, sql, xsltPath, false);
        if (bStrict && tree.m_bTransformed && !streamed.m_bStreamed && !maker.Outside()) {
            std::fprintf(stderr, "ubix fuzz: the streaming route refused %s\n", shown.c_str());
            std::abort();
        }
        if (tree.m_bBuilt) {
            const std::string xml = ChangedDocument(choices, Lengthened(choices, tree.m_xml));
            const std::string xmlPath = PrepareFuzzProcess() + "/stream.xml";
            WriteFileBytes(xmlPath, xml);
            static const size_t kFilePieces[] = {0, 64, 200, 1000};
            const COutcome fileTree = RunFileRoute(xmlPath, xsltPath, true);
            const COutcome fileStreamed = RunFileRoute(
                xmlPath, xsltPath, false, kFilePieces[choices.Next(std::size(kFilePieces))]);
            if (fileTree.m_bTransformed != fileStreamed.m_bTransformed ||
                fileTree.m_text != fileStreamed.m_text)
                Difference("file mode", shown + "\ndocument: " + Printable(xml), fileTree.m_text,
                           fileStreamed.m_text);
        }
    } catch (const CDBException &e) {
        // A statement the driver refuses ends the command with the database's message.
        (void)e.what();
    }
    return 0;
}
