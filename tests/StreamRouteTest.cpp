/*
 * Holds the streaming routes of CXmlProcessor and CTransport to the tree route's results, by
 * running the same input several times with test-access switches choosing the route. Cases() is
 * the shared table: each stylesheet carries the route it should take, and the database, document
 * and many-row tests all draw on it. Run and RunFile do one pass and pack its texts into a
 * COutcome, whose equality leaves the route out, so that tests assert the route apart from the
 * bytes. The later tests use CTransport, replacement sinks or a child process to compare files,
 * cancellation, a changing input and peak memory.
 */
#include "platform/Exceptions.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "support/TransportTestAccess.h"
#include "transfer/Transport.h"
#include "xml/engine/XmlProcessor.h"
#include "xml/engine/XmlUserInterface.h"
#include "xml/result/ByteSink.h"
#include "xml/stream/RowPartPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The rows transformed as they arrive must give what the library's engine gives over the rows'
// tree: the same result bytes, the same XML file, the same texts.

namespace {

// Left open on purpose: each user appends its top-level elements and the closing tag. StripSpace
// and MissingModule insert an element by cutting exactly this many characters off the front of
// kTable and putting kHead back before it, so a sheet treated that way has to begin with these
// very bytes.
const char kHead[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";

// Which way a stylesheet streams.
enum class EStreams {
    // The outcome is still compared, so a sheet of this kind may even fail, as long as both runs
    // fail with the same texts. LastRow shows why a sheet can need the tree: it compares
    // position() with last(), which cannot be known until the final row has been read.
    No,    // the library's engine over the whole tree
    Rows,  // its row part run by the engine row by row, over rows of values alone
    // With the own steps switched off such a sheet must still stream, through the engine, so the
    // tests run it both ways and expect a different route note for each.
    Steps, // either that or the route's own steps, so over every document of the plain shape
};

// One entry of the shared table. It is copied freely, by StreamingCases() and by gtest as a
// parameter, and the name pointer stays valid through the copies because it points at a string
// literal.
struct CStylesheetCase {
    // Also serves as a gtest parameter name for the sheets that stream, so it must be unique and
    // made of letters, digits and underscores. The transport test picks four sheets by this text;
    // renaming one of those drops it from that test without any failure.
    const char *m_name;
    // The expectation for the sheet alone. In file mode the document has its say as well, and a
    // sheet marked Rows is expected to stream there only over documents whose rows are plain.
    EStreams m_streams;
    std::string m_text;
    // Modules it includes or imports: file names beside it and their texts.
    std::vector<std::pair<std::string, std::string>> m_modules = {};
};

// Has to run before the stylesheet is used, with the directory the stylesheet is written to. The
// modules are not removed afterwards, so they are still there for the cases that follow in the
// same directory; MissingModule relies on no case ever writing a file called m_missing.xsl.
void WriteModules(const CTempDir &dir, const CStylesheetCase &sheet) {
    for (const auto &[file, text] : sheet.m_modules)
        WriteFileBytes(dir / file, text);
}

std::string Sheet(const std::string &output, const std::string &body) {
    return std::string(kHead) + output + "<xsl:template match=\"/\">" + body +
           "</xsl:template></xsl:stylesheet>";
}

// A stylesheet of one template, for the document element.
std::string ElementSheet(const std::string &match, const std::string &output,
                         const std::string &body) {
    return std::string(kHead) + output + "<xsl:template match=\"" + match + "\">" + body +
           "</xsl:template></xsl:stylesheet>";
}

// The header cells come from the first row's column names and the count stands after the loop,
// when the rows have all gone by. With no rows the header has no cells and the count is 0. Several
// tests search the result for a cell such as <td>2999</td>, so the plain td markup around values
// is relied on elsewhere.
const std::string kTable = Sheet(
    "<xsl:output method=\"html\" encoding=\"UTF-8\" indent=\"no\"/>",
    "<html><head><title>Položky</title></head><body><table border=\"1\"><tr>"
    "<xsl:for-each select=\"vertano_data/*[1]/*\"><th><xsl:value-of select=\"name()\"/></th>"
    "</xsl:for-each></tr><xsl:for-each select=\"vertano_data/*\"><tr><xsl:for-each select=\"*\">"
    "<td><xsl:value-of select=\".\"/></td></xsl:for-each></tr></xsl:for-each></table>"
    "<p>Řádků: <xsl:value-of select=\"count(vertano_data/*)\"/></p></body></html>");

// A report as people write it: a variable bound to the rows, run over by the loop and counted
// and summed by a named template called after it.
const std::string kRowsVariableReport = std::string(kHead) + R"x(
<xsl:output method="html" encoding="UTF-8"/>
<xsl:decimal-format name="cz" decimal-separator="," grouping-separator="."/>
<xsl:variable name="rows" select="/vertano_data/*"/>
<xsl:template match="/"><table><xsl:for-each select="$rows"><tr id="r{position()}">
<td><xsl:value-of select="id"/></td><td><xsl:apply-templates select="nazev"/></td></tr>
</xsl:for-each><xsl:call-template name="totals"/></table></xsl:template>
<xsl:template name="totals"><tr class="celkem"><td>Celkem <xsl:value-of
select="count($rows)"/></td><td><xsl:value-of
select="format-number(sum($rows/id), '#.##0,00', 'cz')"/></td></tr></xsl:template>
<xsl:template match="nazev"><span title="{../id}"><xsl:value-of select="."/></span></xsl:template>
<xsl:template match="nazev[. = '']"><i>-</i></xsl:template>
</xsl:stylesheet>)x";

// Each call builds the whole vector again and reads the example stylesheet from disk. A new entry
// is picked up by the database test and by each document of file mode, and by the many-row test
// too unless it is marked No, so one line here adds a good many runs.
std::vector<CStylesheetCase> Cases() {
    // The database runs pass the row name "Row", while the documents of file mode name their rows
    // row or something else. XML names are case-sensitive, so a path such as vertano_data/Row
    // selects nothing in those documents, and the case then checks that the routes agree about an
    // empty selection.
    return {
        {"HtmlTable", EStreams::Steps, kTable},
        {"Windows1250HtmlIndented", EStreams::Steps,
         Sheet("<xsl:output method=\"html\" encoding=\"windows-1250\" indent=\"yes\"/>",
               "<html><head><title>Přehled</title></head><body>"
               "<table class=\"t &amp; &quot;q&quot;\" title=\"ø €\">"
               "<xsl:for-each select=\"/vertano_data/*\"><tr><td><xsl:value-of "
               "select=\"position()\"/></td><xsl:for-each select=\"*\"><td "
               "class=\"c\"><xsl:value-of select=\".\"/></td></xsl:for-each></tr>"
               "</xsl:for-each></table><br/><p>Celkem <xsl:value-of "
               "select=\"count( /vertano_data/* )\"/></p></body></html>")},
        {"IndentedXml", EStreams::Steps,
         Sheet("<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>",
               "<report><head><xsl:for-each select=\"vertano_data/*[1]/*\"><col n=\"x\">"
               "<xsl:value-of select=\"local-name()\"/>:<xsl:value-of select=\".\"/></col>"
               "</xsl:for-each></head><xsl:for-each select=\"vertano_data/*\"><row>"
               "<xsl:for-each select=\"*\"><v><xsl:value-of select=\".\"/></v><empty/>"
               "</xsl:for-each></row></xsl:for-each><n><xsl:value-of "
               "select=\"count(vertano_data/*)\"/></n></report>")},
        {"Utf8CsvText", EStreams::Steps,
         Sheet("<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
               "<xsl:for-each select=\"vertano_data/*[1]/*\"><xsl:value-of select=\"name()\"/>"
               "<xsl:text>;</xsl:text></xsl:for-each><xsl:text>&#10;</xsl:text>"
               "<xsl:for-each select=\"vertano_data/*\"><xsl:value-of select=\"position()\"/>"
               "<xsl:for-each select=\"*\"><xsl:text>;</xsl:text><xsl:value-of select=\".\"/>"
               "<xsl:text disable-output-escaping=\"yes\">&lt;</xsl:text></xsl:for-each>"
               "<xsl:text>&#10;</xsl:text></xsl:for-each>")},
        // Nothing before the rows: the document's start (the XML declaration) comes first.
        {"XmlRowsFirst", EStreams::Steps,
         Sheet("<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>",
               "<xsl:for-each select=\"vertano_data/*\"><r><xsl:value-of select=\"id\"/></r>"
               "</xsl:for-each>")},
        {"XmlRawTextAndNoLoop", EStreams::Steps,
         Sheet("<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
               "<a><xsl:text disable-output-escaping=\"yes\">&lt;b/&gt;</xsl:text>"
               "<xsl:value-of select=\"count(vertano_data/*)\"/></a>")},
        {"FirstRowWithoutRowLoop", EStreams::Steps,
         Sheet("<xsl:output method=\"html\"  encoding=\"UTF-8\"/>",
               "<p><xsl:for-each select=\"vertano_data/*[1]/*\"><xsl:value-of select=\".\"/>"
               "</xsl:for-each></p>")},
        {"ColumnsByName", EStreams::Steps,
         Sheet("<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
               "<table><xsl:for-each select=\"vertano_data/*\"><tr><td><xsl:value-of "
               "select=\"nazev\"/></td><td><xsl:value-of select=\" pozn \"/><xsl:value-of "
               "select=\"missing\"/></td></tr></xsl:for-each></table>")},
        {"Lengths", EStreams::Steps,
         Sheet("<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
               "<r><xsl:for-each select=\"vertano_data/*\"><n><xsl:value-of "
               "select=\"string-length( nazev )\"/>,<xsl:value-of select=\"string-length(x)\"/>"
               "<xsl:for-each select=\"*\">,<xsl:value-of select=\"string-length(.)\"/>"
               "</xsl:for-each></n></xsl:for-each></r>")},
        // Arithmetic, though it reads as a name without its white space.
        {"ColumnDifference", EStreams::Rows,
         Sheet("<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of select=\"id - id\"/>"
               "</xsl:for-each></p>")},
        {"LengthOfADifference", EStreams::Rows,
         Sheet("<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of "
               "select=\"string-length(id - id)\"/></xsl:for-each></p>")},
        // The engine's position() at the top is 0.
        {"PositionAtTheTop", EStreams::No,
         Sheet("<xsl:output method=\"html\"  encoding=\"UTF-8\"/>",
               "<p><xsl:value-of select=\"position()\"/></p>")},
        // Text output in a code page fails at a character it lacks, in the engine's words.
        {"Windows1250Text", EStreams::No,
         Sheet("<xsl:output method=\"text\" encoding=\"windows-1250\"/>",
               "<xsl:for-each select=\"vertano_data/*\"><xsl:for-each select=\"*\">"
               "<xsl:value-of select=\".\"/>;</xsl:for-each></xsl:for-each>")},
        {"SortedByTheFirstColumn", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:sort select=\"*[1]\"/>"
               "<xsl:value-of select=\"*[1]\"/>,</xsl:for-each></p>")},
        {"CountBeforeTheRows", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:value-of select=\"count(vertano_data/*)\"/><xsl:for-each "
               "select=\"vertano_data/*\">r</xsl:for-each></p>")},
        {"TwoRowLoops", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\">a</xsl:for-each><xsl:for-each "
               "select=\"vertano_data/*\">b</xsl:for-each></p>")},
        {"Conditions", EStreams::Steps,
         Sheet("<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
               "<table><xsl:for-each select=\"vertano_data/*\"><xsl:if test=\"position() = 1\">"
               "<tr><th>first</th></tr></xsl:if><tr><xsl:if test=\" position()!=1 \"><td>"
               "later</td></xsl:if><td><xsl:choose><xsl:when test=\"pozn = ''\">empty</xsl:when>"
               "<xsl:when test=' nazev != \"x\" '>other</xsl:when><xsl:otherwise>x"
               "</xsl:otherwise></xsl:choose><xsl:if test=\"pozn\">has</xsl:if><xsl:if "
               "test=\"missing\">never</xsl:if><xsl:if test=\"missing != ''\">never</xsl:if>"
               "</td><xsl:for-each select=\"*\"><xsl:if test=\". != ''\"><td><xsl:value-of "
               "select=\".\"/></td></xsl:if><xsl:choose><xsl:when test=\"position() = 2\">"
               "<i>2</i></xsl:when></xsl:choose></xsl:for-each></tr></xsl:for-each></table>")},
        // Numbers compared: the engine's conversions, which only the row part makes.
        {"NumericConditions", EStreams::Rows,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:if test=\"id = 1\">"
               "x</xsl:if><xsl:if test=\"position() &lt; 2\">y</xsl:if></xsl:for-each></p>")},
        // At the top, where the row loop must stand alone.
        {"ConditionAtTheTop", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:if test=\"vertano_data\"><xsl:for-each select=\"vertano_data/*\">r"
               "</xsl:for-each></xsl:if></p>")},
        {"AttributeValueTemplate", EStreams::Rows,
         Sheet("<xsl:output method=\"html\"/>", "<p><xsl:for-each select=\"vertano_data/*\"><i "
                                                "title=\"{*[1]}\"/></xsl:for-each></p>")},
        {"CdataSections", EStreams::No,
         Sheet("<xsl:output method=\"xml\" cdata-section-elements=\"v\"/>",
               "<r><xsl:for-each select=\"vertano_data/*\"><v><xsl:for-each select=\"*\">"
               "<xsl:value-of select=\".\"/></xsl:for-each></v></xsl:for-each></r>")},
        {"NoMethod", EStreams::No,
         Sheet("", "<html><xsl:for-each select=\"vertano_data/*\">r</xsl:for-each></html>")},
        {"OtherNamespace", EStreams::Rows,
         std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                     "Transform\" xmlns=\"http://www.w3.org/1999/xhtml\"><xsl:output "
                     "method=\"xml\"/><xsl:template match=\"/\"><p><xsl:for-each "
                     "select=\"vertano_data/*\">r</xsl:for-each></p></xsl:template>"
                     "</xsl:stylesheet>")},
        // As report authors write them: the push style, attribute value templates, numbers.
        {"PushStyleTable", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/"><table><tr><xsl:for-each select="vertano_data/*[1]/*">
<th><xsl:value-of select="local-name()"/></th></xsl:for-each></tr>
<xsl:apply-templates select="vertano_data/*"/></table></xsl:template>
<xsl:template match="vertano_data/*"><tr class="r{position() mod 2}">
<xsl:for-each select="*"><td><xsl:value-of select="."/></td></xsl:for-each></tr>
</xsl:template></xsl:stylesheet>)x"},
        {"NumberReport", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="xml" encoding="windows-1250" indent="yes"/>
<xsl:decimal-format name="cz" decimal-separator="," grouping-separator=" " NaN="-"/>
<xsl:param name="min" select="1"/><xsl:variable name="rate" select="1.21"/>
<xsl:template match="/"><report title="{'Přehled'}" n="{count(vertano_data/*[1]/*)}">
<xsl:for-each select="/vertano_data/Row"><xsl:variable name="price" select="id * 1234.5"/>
<r pos="{position()}" odd="{position() mod 2 = 1}" href="x?id={id}&amp;n={nazev}">
<xsl:attribute name="cls">c<xsl:value-of select="id mod 3"/></xsl:attribute>
<p><xsl:value-of select="format-number($price * $rate, '#,##0.00')"/></p>
<p><xsl:value-of select="format-number($price, '# ##0,0', 'cz')"/></p>
<p><xsl:value-of select="format-number(pozn, '0.0', 'cz')"/></p>
<xsl:choose><xsl:when test="id &gt; 2 and not(nazev = '')">big</xsl:when>
<xsl:when test="id &lt; $min or position() &gt; 1">small</xsl:when>
<xsl:otherwise><xsl:value-of select="round(id div 3)"/></xsl:otherwise></xsl:choose>
<xsl:if test="id &gt;= $min">|<xsl:value-of select="concat(substring(nazev, 2, 3), '-',
translate(normalize-space(nazev), 'xyz', 'XYZ'), '-', string-length(pozn), '-', id + 0.1)"/>
</xsl:if><xsl:value-of select="sum(*[. &gt; 0]) div count(*)"/>
</r></xsl:for-each><end>konec</end></report></xsl:template></xsl:stylesheet>)x"},
        {"NamedTemplatesAndElements", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html" encoding="UTF-8"/>
<xsl:template name="cell"><xsl:param name="v"/><xsl:param name="k" select="'d'"/>
<xsl:element name="td"><xsl:attribute name="class"><xsl:value-of select="$k"/></xsl:attribute>
<xsl:value-of select="$v"/></xsl:element></xsl:template>
<xsl:template name="row"><xsl:call-template name="cell"><xsl:with-param name="v"
select="nazev"/></xsl:call-template><xsl:call-template name="cell"><xsl:with-param name="v"
select="id"/><xsl:with-param name="k">n<xsl:value-of select="position()"/></xsl:with-param>
</xsl:call-template></xsl:template>
<xsl:template match="/"><table><xsl:for-each select="vertano_data/*"><tr>
<xsl:call-template name="row"/><td><xsl:copy-of select="pozn"/><xsl:value-of select="nazev"
disable-output-escaping="yes"/><xsl:comment>r <xsl:value-of select="id"/></xsl:comment>
</td><xsl:copy><xsl:value-of select="local-name()"/></xsl:copy></tr></xsl:for-each></table>
</xsl:template></xsl:stylesheet>)x"},
        {"TemplatesForColumns", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="/"><rows><xsl:apply-templates select="vertano_data/*"/></rows>
</xsl:template><xsl:template match="*"><r><xsl:apply-templates select="*"><xsl:sort
select="." order="descending"/></xsl:apply-templates><xsl:apply-templates/></r></xsl:template>
<xsl:template match="nazev"><n><xsl:value-of select="."/></n></xsl:template>
<xsl:template match="*/*/id" priority="2"><i v="{.}"/></xsl:template></xsl:stylesheet>)x"},
        {"Totals", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html" encoding="UTF-8"/>
<xsl:decimal-format name="cz" decimal-separator="," grouping-separator=" "/>
<xsl:template match="/"><html><body><table><xsl:for-each select="vertano_data/*"><tr><td>
<xsl:value-of select="id"/></td></tr></xsl:for-each></table>
<div class="t"><p>Celkem: <b><xsl:value-of select="format-number(sum(vertano_data/*/id) * 1.5,
'#,##0.00')"/></b></p><p><xsl:value-of select="format-number(sum(vertano_data/Row/id) div
count(vertano_data/*), '# ##0,000', 'cz')"/>;<xsl:value-of select="count(vertano_data/*/nazev)"/>;
<xsl:value-of select="sum(vertano_data/polozka/id)"/>;<xsl:value-of select="-count(/vertano_data/*)
* 2 mod 3"/>;<xsl:value-of select="sum(vertano_data/*/nazev)"/>;<xsl:value-of
select="count(vertano_data/*/missing) + 0.25" disable-output-escaping="yes"/>;<xsl:value-of
select="concat('x', 1 div 3)"/></p></div></body></html></xsl:template></xsl:stylesheet>)x"},
        // Nothing is written before the rows: the document's start (the XML declaration) still
        // comes first, before the rows that the threads of the route made.
        {"RowsFirstInAnXmlDocument", EStreams::Rows,
         Sheet("<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>",
               "<xsl:for-each select=\"/vertano_data/*\"><p class=\"{position()}\"/>"
               "</xsl:for-each>")},
        {"SortedRowsFirstInAnXmlDocument", EStreams::Rows,
         Sheet("<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
               "<xsl:for-each select=\"vertano_data/*\"><xsl:sort select=\"id\" "
               "data-type=\"number\" order=\"descending\"/><p n=\"{id}\"/></xsl:for-each>")},
        {"RowsByTheirName", EStreams::Rows,
         Sheet("<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
               "<xsl:for-each select=\"vertano_data/Row\"><xsl:value-of select=\"position()\"/>"
               "</xsl:for-each>|")},
        {"RowsOfAnotherName", EStreams::Rows,
         Sheet("<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
               "<xsl:for-each select=\"vertano_data/polozka\">x</xsl:for-each>|")},
        {"SortedByTwoColumns", EStreams::Rows,
         Sheet("<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
               "<table><xsl:for-each select=\"vertano_data/*[1]/*\"><th><xsl:value-of "
               "select=\"name()\"/></th></xsl:for-each><xsl:for-each select=\"vertano_data/*\">"
               "<xsl:sort select=\"pozn\" case-order=\"upper-first\" lang=\"cs\"/><xsl:sort "
               "select=\"id\" data-type=\"number\" order=\"descending\"/><tr "
               "n=\"{position()}\"><xsl:for-each select=\"*\"><td><xsl:value-of select=\".\"/>"
               "</td></xsl:for-each></tr></xsl:for-each></table><p><xsl:value-of "
               "select=\"sum(vertano_data/*/id)\"/></p>")},
        // Before the rows, the first row is the document's, not the first sorted one.
        {"SortedAfterTheFirstRowsValue", EStreams::Rows,
         Sheet("<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
               "<xsl:value-of select=\"vertano_data/*[1]/id\"/>:<xsl:for-each "
               "select=\"vertano_data/*[1]/*\"><xsl:value-of select=\".\"/>,</xsl:for-each>|"
               "<xsl:for-each select=\"vertano_data/*\"><xsl:sort select=\"id\" "
               "data-type=\"number\" order=\"descending\"/><xsl:value-of select=\"id\"/>"
               "</xsl:for-each>")},
        {"SortedPushStyle", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="/"><r><xsl:apply-templates select="vertano_data/*"><xsl:sort
select="nazev" order="descending"/><xsl:sort select="missing" data-type="number"/><xsl:sort
select="."/></xsl:apply-templates></r></xsl:template><xsl:template match="*"><i
p="{position()}" v="{nazev}"/></xsl:template></xsl:stylesheet>)x"},
        {"SortedByAnExpression", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:sort select=\"concat(pozn, id)\"/>"
               "<xsl:value-of select=\"id\"/></xsl:for-each></p>")},
        {"SortedByAComputedOrder", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:sort select=\"id\" "
               "order=\"{'descending'}\"/><xsl:value-of select=\"id\"/></xsl:for-each></p>")},
        // What reaches beyond the row, or runs differently over the whole tree.
        {"PrecedingRow", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of "
               "select=\"preceding-sibling::*[1]/id\"/></xsl:for-each></p>")},
        {"LastRow", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:if test=\"position() = "
               "last()\">end</xsl:if></xsl:for-each></p>")},
        {"ParentOfTheRow", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of "
               "select=\"count(../*)\"/></xsl:for-each></p>")},
        {"AbsolutePathInTheRow", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of "
               "select=\"/vertano_data/*[1]/id\"/></xsl:for-each></p>")},
        {"GeneratedId", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:value-of "
               "select=\"string-length(generate-id()) &gt; 0\"/></xsl:for-each></p>")},
        {"TotalOfSomeRows", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\">r</xsl:for-each><xsl:value-of "
               "select=\"sum(vertano_data/*[id &gt; 1]/id)\"/></p>")},
        {"TotalInACondition", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\">r</xsl:for-each><xsl:if "
               "test=\"1\"><xsl:value-of select=\"count(vertano_data/*)\"/></xsl:if></p>")},
        {"Numbered", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:number/></xsl:for-each></p>")},
        {"Message", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>",
               "<p><xsl:for-each select=\"vertano_data/*\"><xsl:message>m</xsl:message>"
               "</xsl:for-each></p>")},
        {"RecursiveTemplate", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template name="t">
<xsl:param name="n" select="3"/><xsl:if test="$n &gt; 0">x<xsl:call-template name="t">
<xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:if></xsl:template>
<xsl:template match="/"><p><xsl:for-each select="vertano_data/*"><xsl:call-template
name="t"/></xsl:for-each></p></xsl:template></xsl:stylesheet>)x"},
        {"TemplatesOfTheSameNode", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:apply-templates select="vertano_data/*"/></p></xsl:template><xsl:template match="*">
<xsl:apply-templates select="."/></xsl:template></xsl:stylesheet>)x"},
        {"Mode", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:apply-templates select="vertano_data/*"/></p></xsl:template><xsl:template match="*">
<xsl:apply-templates select="*" mode="m"/></xsl:template><xsl:template match="*"
mode="m">c</xsl:template></xsl:stylesheet>)x"},
        // Variables bound to the rows, modules, modes.
        {"RowsVariable", EStreams::Rows, kRowsVariableReport},
        {"RowsVariableOfTheTemplate", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="/"><xsl:variable name="r" select="vertano_data/*"/><list><xsl:for-each
select="$r"><i><xsl:value-of select="nazev"/></i></xsl:for-each><n><xsl:value-of
select="count($r) * 2"/>/<xsl:value-of select="sum($r/id) div count($r)"/></n></list>
</xsl:template></xsl:stylesheet>)x"},
        {"RowsVariableOfTheDocumentElement", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/vertano_data"><xsl:variable name="r" select="*"/><xsl:for-each
select="$r"><xsl:value-of select="id"/>,</xsl:for-each>|<xsl:value-of select="sum($r/id)"/>
</xsl:template></xsl:stylesheet>)x"},
        {"ImportWithTheTotalsOverridden",
         EStreams::Rows,
         std::string(kHead) + R"x(<xsl:import href="m_report.xsl"/><xsl:template
name="totals"><tr><td>jen <xsl:value-of select="count($rows)"/></td></tr></xsl:template>
</xsl:stylesheet>)x",
         {{"m_report.xsl", kRowsVariableReport}}},
        {"ImportWithoutTotals",
         EStreams::Rows,
         std::string(kHead) +
             "<xsl:import href=\"m_report.xsl\"/><xsl:template name=\"totals\"/></xsl:stylesheet>",
         {{"m_report.xsl", kRowsVariableReport}}},
        // The importing stylesheet's template for "/" runs, the imported one's rules with it.
        {"ImportWithTheRootTemplateOverridden",
         EStreams::Rows,
         std::string(kHead) + R"x(<xsl:import href="m_report.xsl"/><xsl:template match="/">
<ul><xsl:for-each select="$rows"><li><xsl:apply-templates select="nazev"/></li></xsl:for-each>
</ul><xsl:call-template name="totals"/></xsl:template></xsl:stylesheet>)x",
         {{"m_report.xsl", kRowsVariableReport}}},
        {"Include",
         EStreams::Rows,
         std::string(kHead) + R"x(<xsl:include href="m_cells.xsl"/><xsl:output method="html"/>
<xsl:template match="/"><table><xsl:for-each select="vertano_data/*"><tr><xsl:call-template
name="cell"><xsl:with-param name="v" select="nazev"/></xsl:call-template><xsl:apply-templates
select="pozn"/></tr></xsl:for-each></table><xsl:call-template name="sum"/></xsl:template>
</xsl:stylesheet>)x",
         {{"m_cells.xsl", std::string(kHead) + R"x(<xsl:template name="cell"><xsl:param
name="v"/><td><xsl:value-of select="$v"/></td></xsl:template><xsl:template match="pozn"><td
title="{../id}"><xsl:value-of select="."/></td></xsl:template><xsl:template name="sum"><p><xsl:value-of
select="sum(/vertano_data/*/id)"/></p></xsl:template></xsl:stylesheet>)x"}}},
        {"ModeOfTheRows", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:key name="k" match="*"
use="id"/><xsl:template match="/"><table><xsl:apply-templates select="vertano_data/*"
mode="row"/></table></xsl:template><xsl:template match="*" mode="row"><tr
class="r{position() mod 2}"><xsl:apply-templates select="*"/></tr></xsl:template><xsl:template
match="*"><td><xsl:value-of select="."/></td></xsl:template><xsl:template match="*"
mode="cell">x</xsl:template></xsl:stylesheet>)x"},
        // No rule of the mode for a row: the built-in one goes on in that mode.
        {"ModeWithoutARuleForTheRow", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/><xsl:template
match="/"><xsl:apply-templates select="vertano_data/*" mode="m"/></xsl:template><xsl:template
match="id" mode="m">[<xsl:value-of select="."/>]</xsl:template><xsl:template
match="id">no</xsl:template></xsl:stylesheet>)x"},
        // A named template that nothing calls never runs, whatever it reads.
        {"UncalledTemplateOfTheRows", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*"/><xsl:template name="n"><xsl:value-of select="$rows[last()]/id"/>
</xsl:template><xsl:template match="/"><p><xsl:for-each select="$rows"><xsl:value-of
select="id"/></xsl:for-each></p></xsl:template></xsl:stylesheet>)x"},
        // A named template may be called from the row itself, where ".." is the document.
        {"ParentInANamedTemplate", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:for-each select="vertano_data/*"><xsl:call-template name="n"/></xsl:for-each></p>
</xsl:template><xsl:template name="n"><xsl:value-of select="count(../*)"/></xsl:template>
</xsl:stylesheet>)x"},
        {"VariableOfSomeRows", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*[id &gt; 1]"/><xsl:template match="/"><p><xsl:for-each
select="$rows"><xsl:value-of select="id"/></xsl:for-each><xsl:value-of
select="count($rows)"/></p></xsl:template></xsl:stylesheet>)x"},
        {"LastOfTheRowsVariable", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*"/><xsl:template match="/"><p><xsl:for-each select="$rows"><xsl:value-of
select="id"/></xsl:for-each><xsl:value-of select="$rows[last()]/id"/></p></xsl:template>
</xsl:stylesheet>)x"},
        {"TotalsVariableInTheRows", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*"/><xsl:variable name="total" select="sum($rows/id)"/><xsl:template
match="/"><p><xsl:for-each select="$rows"><xsl:value-of select="id div $total"/>
</xsl:for-each></p></xsl:template></xsl:stylesheet>)x"},
        {"TotalsTemplateCalledFromTheRows", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*"/><xsl:template match="/"><p><xsl:for-each select="$rows"><xsl:call-template
name="n"/></xsl:for-each><xsl:call-template name="n"/></p></xsl:template><xsl:template
name="n"><b><xsl:value-of select="count($rows)"/></b></xsl:template></xsl:stylesheet>)x"},
        {"RowsVariableRebound", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="rows"
select="/vertano_data/*"/><xsl:template match="/"><p><xsl:for-each select="$rows"><xsl:value-of
select="id"/></xsl:for-each><xsl:call-template name="n"/></p></xsl:template><xsl:template
name="n"><xsl:param name="rows" select="/vertano_data/*[1]"/><b><xsl:value-of
select="count($rows)"/></b></xsl:template></xsl:stylesheet>)x"},
        {"KeyUsed", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:key name="k" match="*"
use="id"/><xsl:template match="/"><p><xsl:for-each select="vertano_data/*"><xsl:value-of
select="count(key('k', id))"/></xsl:for-each></p></xsl:template></xsl:stylesheet>)x"},
        {"ParentFromARuleOfTheRows", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:apply-templates select="vertano_data/*"/></p></xsl:template><xsl:template match="*"><xsl:value-of
select="count(../*)"/></xsl:template></xsl:stylesheet>)x"},
        {"MissingModule", EStreams::No,
         std::string(kHead) + "<xsl:include href=\"m_missing.xsl\"/>" +
             kTable.substr(std::string(kHead).size())},
        // A predicate on a step above the node tests the document element with all its rows.
        {"PredicateOnTheDocumentElementsStep", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:for-each select="vertano_data/*"><xsl:apply-templates select="id"/></xsl:for-each></p>
</xsl:template><xsl:template match="vertano_data[count(*) &gt; 1]/*/id">many</xsl:template>
</xsl:stylesheet>)x"},
        // The predicate raises the rule's priority above the document element's template.
        {"PredicateRuleBesideTheDocumentElementsTemplate", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/><xsl:template
match="vertano_data"><xsl:for-each select="*">r</xsl:for-each></xsl:template><xsl:template
match="*[row]">rows</xsl:template></xsl:stylesheet>)x"},
        {"PatternWithPredicate", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:template match="/"><p>
<xsl:apply-templates select="vertano_data/*"/></p></xsl:template><xsl:template
match="*[1]">first</xsl:template></xsl:stylesheet>)x"},
        {"ParamFromTheRows", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="html"/><xsl:variable name="n"
select="count(vertano_data/*)"/><xsl:template match="/"><p><xsl:for-each
select="vertano_data/*"><xsl:value-of select="$n"/></xsl:for-each></p></xsl:template>
</xsl:stylesheet>)x"},
        {"BadStylesheet", EStreams::No,
         Sheet("<xsl:output method=\"html\"/>", "<p><xsl:value-of/></p>")},
        // A value of white space alone is stripped from the tree.
        {"StripSpace", EStreams::No,
         std::string(kHead) + "<xsl:strip-space elements=\"*\"/>" +
             kTable.substr(std::string(kHead).size())},
        {"TextBeforeTheLoop", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/><xsl:param
name="p" select="2"/><xsl:template match="/">Řádků: <b>Celkem: <xsl:for-each
select="/vertano_data/*">r</xsl:for-each></b></xsl:template></xsl:stylesheet>)x"},
        // The template for the document element, which the built-in rule for "/" applies,
        // its paths read from that element.
        {"ExampleStylesheet", EStreams::Steps, ReadFileBytes(ExamplesFolder() + "/test.xsl")},
        {"DocumentElementTable", EStreams::Steps,
         ElementSheet("vertano_data", "<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
                      "<t><h><xsl:for-each select=\"*[1]/*\"><c><xsl:value-of select=\"name()\"/>"
                      "</c></xsl:for-each></h><xsl:for-each select=\"/vertano_data/*\"><r>"
                      "<xsl:for-each select=\"*\"><v><xsl:value-of select=\".\"/></v>"
                      "</xsl:for-each></r></xsl:for-each><n><xsl:value-of select=\"count(*)\"/>"
                      "</n></t>")},
        {"DocumentElementCount", EStreams::Steps,
         ElementSheet("/vertano_data", "<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
                      "<xsl:value-of select=\"count(*)\"/>")},
        {"DocumentElementTotals", EStreams::Rows,
         ElementSheet(
             "/vertano_data", "<xsl:output method=\"html\" encoding=\"UTF-8\"/>",
             "<div t=\"{*[1]/id}\"><xsl:variable name=\"f\" select=\"Row[1]/nazev\"/>"
             "<h1><xsl:value-of select=\"$f\"/>|<xsl:value-of select=\"/vertano_data/*[1]/pozn\"/>"
             "</h1><table><xsl:for-each select=\"Row\"><tr><td><xsl:value-of select=\"id\"/>"
             "</td><td><xsl:value-of select=\"position()\"/></td></tr></xsl:for-each></table>"
             "<p><xsl:value-of select=\"sum(*/id)\"/>;<xsl:value-of select=\"count(Row/nazev)\"/>;"
             "<xsl:value-of select=\"format-number(sum(Row/id) div count(*), '0.00')\"/>;"
             "<xsl:value-of select=\"sum(polozka/id)\"/>;<xsl:value-of "
             "select=\"count(/vertano_data/*)\"/></p></div>")},
        {"DocumentElementPushStyle", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="/"><xsl:apply-templates select="vertano_data"/></xsl:template>
<xsl:template match="/vertano_data"><rows><xsl:apply-templates select="*"><xsl:sort
select="id" data-type="number" order="descending"/></xsl:apply-templates>
<n><xsl:value-of select="count(*)"/></n></rows></xsl:template><xsl:template match="*"><r
p="{position()}"><xsl:value-of select="nazev"/></r></xsl:template></xsl:stylesheet>)x"},
        {"DocumentElementAfterTheBuiltInRule", EStreams::Rows,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">
  <xsl:apply-templates/>
</xsl:template><xsl:template match="vertano_data"><xsl:for-each select="*">
<xsl:value-of select="id"/>,</xsl:for-each>|<xsl:value-of select="sum(*/id)"/></xsl:template>
</xsl:stylesheet>)x"},
        {"DocumentElementsOwnText", EStreams::No,
         ElementSheet("vertano_data", "<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
                      "<xsl:value-of select=\"string-length(.)\"/>")},
        {"DocumentElementGrandchildren", EStreams::No,
         ElementSheet("vertano_data", "<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
                      "<xsl:for-each select=\"vertano_data/*\">x</xsl:for-each>|")},
        {"DocumentElementBesideATopRule", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="vertano_data"><xsl:for-each select="*">r</xsl:for-each></xsl:template>
<xsl:template match="/*">top</xsl:template></xsl:stylesheet>)x"},
        {"DocumentElementAppliedBelow", EStreams::No,
         std::string(kHead) + R"x(<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="vertano_data"><xsl:for-each select="*"><xsl:apply-templates
select="*"/></xsl:for-each></xsl:template><xsl:template match="*">c</xsl:template>
</xsl:stylesheet>)x"},
    };
}

// The process id keeps two test processes working on one data source from dropping each other's
// table. Within one process the same base gives the same name each time, which is enough because
// the fixture drops its table before creating it.
std::string UniqueName(const std::string &base) {
    return base + "_" + std::to_string(::getpid());
}

// What one run left behind, taken out of the processor before it is destroyed. The defaults
// describe a failed run on the tree with no texts, so a field that a helper does not fill compares
// equal between two runs of that helper.
struct COutcome {
    // True when both the loading of the source and the transformation succeeded.
    bool m_bOk = false;
    // Tells whether the rows went through a streaming route. It differs between the runs by design
    // and is asserted on its own.
    bool m_bStreamed = false;
    // The result's bytes in the stylesheet's output encoding, so not necessarily UTF-8.
    std::string m_result;
    std::string m_error;
    std::string m_detail;
    std::string m_route; // the route the run chose, for diagnostics
};

// Leaves out m_bStreamed and m_route, since the point of the comparison is that different routes
// end alike. A field added to COutcome is ignored here until it is listed, and a difference in it
// would then go unnoticed.
bool operator==(const COutcome &a, const COutcome &b) {
    return a.m_bOk == b.m_bOk && a.m_result == b.m_result && a.m_error == b.m_error &&
           a.m_detail == b.m_detail;
}

// Used by gtest when an equality fails and by the assertions that append an outcome to their
// message. It has to live in the same namespace as COutcome to be found. The result follows the
// texts unescaped, so a windows-1250 result may look garbled on a UTF-8 terminal.
std::ostream &operator<<(std::ostream &out, const COutcome &o) {
    return out << (o.m_bOk ? "ok" : "failed") << " [" << o.m_error << "] [" << o.m_detail << "]\n"
               << o.m_result;
}

// gtest makes a new fixture for each test and each data source, so the table is created and
// dropped around each of them and one test's rows cannot reach another.
class StreamRouteTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_source = DataSourceNamed(GetParam());
        // A fatal assertion leaves SetUp at once. gtest then skips the test's body but still calls
        // TearDown, with m_table empty and the database never opened, which is why TearDown looks
        // at the DSN before it drops anything.
        ASSERT_FALSE(m_source.m_dsn.empty());
        m_table = UniqueName("ubix_stream");
        // Row 2 holds an empty string beside a NULL and row 3 a value of a single space, so the
        // routes are compared on three kinds of blank value. The leading DROP clears a table that
        // an earlier process with the same id may have left, without which CREATE would fail.
        Execute(m_source,
                {"DROP TABLE IF EXISTS " + m_table,
                 "CREATE TABLE " + m_table + " (ID INTEGER, NAZEV " + m_source.m_longTextType +
                     ", POZN VARCHAR(100))",
                 // č Š ř ů ø, what XML escapes, a character beyond U+FFFF, a tab and a line end
                 "INSERT INTO " + m_table +
                     " VALUES (1, '\xC4\x8D\xC5\xA0\xC5\x99\xC5\xAF \xC3\xB8', 'a<b>&\"''c')",
                 "INSERT INTO " + m_table + " VALUES (2, '', NULL)",
                 "INSERT INTO " + m_table + " VALUES (3, 'x\ty\nz \xF0\x9F\x8E\x89', ' ')"});
        // Opened after the table exists and kept for the whole test: each run of either route
        // reads through this one connection, one recordset after the other.
        m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    }
    void TearDown() override {
        // Closed before the drop, which goes through Execute with the source's own settings: a
        // connection still open on the table could hold a lock that blocks it.
        m_database.Close();
        if (!m_source.m_dsn.empty())
            Execute(m_source, {"DROP TABLE IF EXISTS " + m_table});
    }

    // The processor's own run over the rows, by one route.
    COutcome Run(const std::string &xslt, bool bTree, const std::string &where = "",
                 bool bOwnSteps = true) {
        // Written beside the modules that WriteModules put into m_dir, because a relative href is
        // resolved against the stylesheet's own location. The file is replaced at each run, so
        // runs of one test must follow each other and not overlap.
        WriteFileBytes(m_dir / "s.xsl", xslt);
        COutcome outcome;
        // A new recordset for each run, so that each route starts from the first row whatever the
        // previous one consumed.
        CRecordset recordset(&m_database, m_context.Deadlines());
        // The where argument brings its own leading space and the WHERE keyword, or is empty.
        // ORDER BY is needed because SQL promises no order without it, and a sheet that prints
        // position() could then differ between two runs for no fault of the route.
        EXPECT_TRUE(recordset.Open(AFX_DB_USE_DEFAULT_TYPE,
                                   "SELECT * FROM " + m_table + where + " ORDER BY ID",
                                   CRecordset::none));
        CXmlProcessor processor(m_context);
        // The switches are set before the stylesheet or the rows are given to the processor, since
        // the choice of route is made while the rows are being taken in.
        CXmlProcessorTestAccess::UseTreePath(processor, bTree);
        CXmlProcessorTestAccess::UseOwnSteps(processor, bOwnSteps);
        // A fixed number, so that the threaded path is exercised the same way whatever number of
        // cores the machine has.
        CXmlProcessorTestAccess::SetRowThreads(processor, 3);
        // NumberReport declares a parameter min with the default 1, and this value has to win on
        // both routes. For a first row whose id is 1 the test id < $min is true with 2 and prints
        // "small"; with the default it would be false, and the row would print round(1 div 3),
        // which is 0.
        processor.SetStringParam("min", "2");
        // Comes before the rows are read. To transform rows as they arrive the processor must know
        // the stylesheet by then; afterwards the recordset has been run through.
        processor.PrepareStreaming(m_dir / "s.xsl");
        // The first half of the run's success. On a streaming route the rows meet the stylesheet
        // during this call, although it is named for the tree.
        outcome.m_bOk = processor.BuildSourceTree(&recordset, "Row", nullptr);
        // Read between the two calls, when the rows have gone by and the route is settled.
        outcome.m_bStreamed = CXmlProcessorTestAccess::Streamed(processor);
        outcome.m_route = CXmlProcessorTestAccess::RouteNote(processor);
        // The && matters: when the rows could not be taken in, the transformation is not tried, so
        // the texts read below are those of the first failure.
        outcome.m_bOk = outcome.m_bOk && processor.TransformWithXsltFile(m_dir / "s.xsl");
        // The texts are read whether or not the run succeeded, because failing alike is part of
        // what the tests compare.
        outcome.m_result = processor.GetResultText();
        outcome.m_error = processor.GetErrorText();
        outcome.m_detail = processor.GetErrorDetail();
        return outcome;
    }

    // Runs each case of a transport through both routes, comparing the outcomes and the files.
    template <typename TCases> void TransportCases(const TCases &cases);

    CDataSource m_source;
    // Empty until SetUp has found the data source; later the one name used in all the SQL of the
    // test.
    std::string m_table;
    // Shared by the runs of a test: s.xsl is overwritten each time, the modules stay.
    CTempDir m_dir;
    CDatabase m_database;
    // Shared by the runs of a test as well, unlike in file mode, where RunFile makes a context of
    // its own.
    CRunContext m_context;
};

// Each sheet runs nine times: three selections of rows, each through the tree, the route of choice
// and the engine's row part.
TEST_P(StreamRouteTest, ReportStylesheetsGiveTheTreePathsBytes) {
    for (const CStylesheetCase &sheet : Cases()) {
        SCOPED_TRACE(sheet.m_name);
        WriteModules(m_dir, sheet);
        // All three rows, the one row of blank values, and no rows at all. The last catches a
        // document's start or end that is written only when a row comes along.
        for (const char *where : {"", " WHERE ID = 2", " WHERE ID > 5"}) {
            SCOPED_TRACE(where);
            // The reference run, against which the other two are measured.
            const COutcome tree = Run(sheet.m_text, true, where);
            const COutcome streamed = Run(sheet.m_text, false, where);
            // The shapes the own steps take, through the library's engine too.
            const COutcome library = Run(sheet.m_text, false, where, false);
            // Guards the test itself: if the switch stopped working, the reference would stream
            // too and the comparison would be of a route with itself.
            EXPECT_FALSE(tree.m_bStreamed);
            // The same expectation for all three selections, so a sheet that streams must do so
            // even when the query returns nothing.
            EXPECT_EQ(streamed.m_bStreamed, sheet.m_streams != EStreams::No);
            EXPECT_EQ(library.m_bStreamed, sheet.m_streams != EStreams::No);
            if (sheet.m_streams != EStreams::No) {
                // The exact wording of the route note tells the two streaming ways apart, which
                // m_bStreamed alone cannot. The note of a run over the tree is not checked.
                EXPECT_EQ(streamed.m_route, sheet.m_streams == EStreams::Steps
                                                ? "po řádcích (vlastní kroky)"
                                                : "po řádcích");
                EXPECT_EQ(library.m_route, "po řádcích");
            }
            // Compares success, result and both error texts. For a sheet marked No this is the
            // check that falling back to the tree changes nothing.
            EXPECT_EQ(streamed, tree);
            EXPECT_EQ(library, tree);
            // Two identical failures would satisfy the comparisons above, so the sheets that
            // stream must also succeed. The others are exempt, because BadStylesheet has a
            // value-of without the select it requires and MissingModule includes a module that
            // does not exist.
            if (sheet.m_streams != EStreams::No) {
                EXPECT_TRUE(tree.m_bOk) << tree;
            }
        }
    }
}

// Through the transport: both files, the texts, and a failure in the middle of the rows.
TEST_P(StreamRouteTest, TransportLeavesTheSameFilesAndTexts) {
    // A local type, which is why TransportCases is a template: the name CCase means nothing
    // outside this function.
    struct CCase {
        const char *m_name;
        std::string m_sql;
        std::string m_result; // folder-relative, empty for none
    };
    // The SQL is assembled here because the table's name is known only once SetUp has run. The
    // cases go from plain success through input refused at its first, third or 1 900th row to
    // targets that cannot be opened or written, so a failure falls before, during and after the
    // first rows.
    const std::vector<CCase> cases = {
        {"AllRows", "SELECT * FROM " + m_table + " ORDER BY ID", "out.html"},
        {"NoResultFile", "SELECT * FROM " + m_table + " ORDER BY ID", ""},
        // A name the document cannot hold, found at the first row.
        {"RefusedName", "SELECT ID AS \"a b\" FROM " + m_table, "out.html"},
        // A value XML has no character for, found at a later row.
        {"RefusedValue",
         "SELECT CASE WHEN ID = 3 THEN 'x' || CHAR(1) ELSE NAZEV END AS v FROM " + m_table +
             " ORDER BY ID",
         "out.html"},
        // ... at row 1 900 of 2 000, when documents of rows are in flight.
        {"RefusedValueLate",
         "SELECT * FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
         "i < 2000) SELECT i AS id, CASE WHEN i = 1900 THEN 'x' || CHAR(1) ELSE 'v' || i END "
         "AS nazev FROM n)",
         "out.html"},
        {"UnwritableResult", "SELECT * FROM " + m_table, "no-such-folder/out.html"},
        // A target written directly, which fails at its write.
        {"FullDevice", "SELECT * FROM " + m_table, "/dev/full"},
    };
    // By the own steps, and by the library's engine in the push style and with totals.
    for (const CStylesheetCase &sheet : Cases()) {
        // Taken into a std::string so that the comparisons below are of text; comparing the const
        // char pointers would compare addresses.
        const std::string name = sheet.m_name;
        if (name != "HtmlTable" && name != "PushStyleTable" && name != "Totals" &&
            name != "ImportWithTheTotalsOverridden")
            continue;
        SCOPED_TRACE(name);
        // ImportWithTheTotalsOverridden needs its module in m_dir, beside the s.xsl written next.
        WriteModules(m_dir, sheet);
        // Kept in m_dir and not in a run's own directory, so the stylesheet is absent from the
        // snapshots and both routes read the same file.
        WriteFileBytes(m_dir / "s.xsl", sheet.m_text);
        TransportCases(cases);
    }
}

// For each case, runs the transport by the streaming route into index 0 and by the tree into index
// 1, each in a fresh directory, and then compares the texts and the files left on disk. It expects
// the stylesheet at m_dir/s.xsl already.
template <typename TCases> void StreamRouteTest::TransportCases(const TCases &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        // rfind with position 0 is a test for a prefix, so both RefusedValue and RefusedValueLate
        // are skipped on other databases, while RefusedName, whose SQL has no CHAR(), runs on all
        // of them.
        if (std::string(c.m_name).rfind("RefusedValue", 0) == 0 && m_source.m_name != "Sqlite")
            continue; // CHAR() is SQLite's
        // Indexed by the loop below: 0 for the streaming route, 1 for the tree.
        std::string outcome[2];
        std::map<std::string, std::string> files[2];
        for (int tree = 0; tree < 2; ++tree) {
            // A directory for this run alone, removed at the end of the loop's pass, so that a
            // file written by the first run cannot stand in for one the second failed to write.
            CTempDir runDir;
            // Both targets start with old content. The snapshots then show whether a failing run
            // kept, replaced or removed them, and the two routes must agree on that too.
            WriteFileBytes(runDir / "out.xml", "old xml");
            WriteFileBytes(runDir / "out.html", "old result");
            CTransport transport(m_context);
            CTransportTestAccess::UseTreePath(transport, tree == 1);
            transport.SetXmlFile(runDir / "out.xml");
            transport.SetXsltFile(m_dir / "s.xsl");
            // An empty name and an absolute path pass unchanged; any other is placed in the run's
            // directory. So out.html becomes a file there, while /dev/full stays the Linux device
            // whose writes fail for want of space.
            transport.SetResultFile(
                c.m_result.empty() || c.m_result[0] == '/' ? c.m_result : runDir / c.m_result);
            // Stays false when the call raises, so a raised error is recorded as "raised
            // ...|failed|..." and cannot be mistaken for one reported through the return value.
            bool bOk = false;
            try {
                bOk = transport.RunDatabaseMode(&m_database, "Row", c.m_sql);
            } catch (const CException &e) {
                // An assignment, with the rest appended below: what was raised stands in front of
                // the usual three parts.
                outcome[tree] = std::string("raised ") + e.what() + "|";
            }
            // The texts are read after an exception as well, since what the transport remembers of
            // it must match between the routes.
            outcome[tree] += std::string(bOk ? "ok" : "failed") + "|" + transport.GetErrorText() +
                             "|" + transport.GetErrorDetail();
            // Taken before runDir goes out of scope, because its files disappear with it.
            files[tree] = Snapshot(runDir.Path());
            // The folder's path differs between the runs.
            const std::string &folder = runDir.Path();
            // Replaces each occurrence of the run's path, so "/tmp/a/out.html" and
            // "/tmp/b/out.html" both read "DIR/out.html". The search starts from the front each
            // time and ends because the replacement does not contain the path.
            for (std::string *text : {&outcome[tree]})
                for (size_t at; (at = text->find(folder)) != std::string::npos;)
                    text->replace(at, folder.size(), "DIR");
        }
        EXPECT_EQ(outcome[0], outcome[1]);
        EXPECT_EQ(files[0], files[1]);
        // Covers the three cases whose name begins with Refused. Equality alone would accept two
        // successes, so the failure is demanded here; and since the text has to begin with
        // "failed|", it must have been returned and not raised.
        if (std::string(c.m_name).rfind("Refused", 0) == 0) {
            EXPECT_EQ(outcome[0].rfind("failed|", 0), 0u) << outcome[0];
        }
    }
}

// File mode: the XML file's rows read one by one where the text is of the plain shape, parsed
// otherwise; the same result, texts and files either way.

struct CDocumentCase {
    // Becomes the test's name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    const char *m_name;
    // False does not mean that the document is wrong: several of those are legal XML that the
    // parser has to read, and the results are compared just the same.
    bool m_bStreams; // whether the rows are read without the parser
    std::string m_text;
    // Rows of one name with no white space between their columns, so that their values alone
    // make their tree.
    bool m_bPlainRows = true;
};

// Text placed after this must be in windows-1250 bytes. The quotes, the order of the attributes
// and the space before the end are part of what the streaming route has to read.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\" ?>";

// Rows as this program writes them, in windows-1250: č Š ř, what XML escapes, references to a
// tab, a carriage return and a character beyond U+FFFF, an empty column.
std::string WrittenDocument(const std::string &rows = "") {
    // The caller's rows go after the three fixed ones, just before the closing tag, so n rows
    // given make n + 3 in the document. They need the columns id, nazev and pozn in this order, or
    // the document no longer counts as plain. Row 2 has both spellings of an empty element, and
    // the first pozn ends in "]]", which is legal as long as no ">" follows.
    return std::string(kDeclaration) +
           "<vertano_data><row><id>1</id><nazev>\xE8\x8A \xF8 a&lt;b&gt;&amp;&quot;&apos;c</nazev>"
           "<pozn>x&#9;y&#xD;z &#x1F389;]]</pozn></row><row><id>2</id><nazev/><pozn></pozn></row>"
           "<row><id>3</id><nazev>&#269;&#x10FFFF;</nazev><pozn>&gt;]</pozn></row>" +
           rows + "</vertano_data>";
}

// The first entries are read without the parser, the next are legal documents left to it, and the
// last are refused by it. The file tests run each of them against the full table of stylesheets.
std::vector<CDocumentCase> Documents() {
    // Declared with single quotes, unlike kDeclaration, so that both spellings XML allows are
    // read.
    const std::string utf8 = "<?xml version='1.0' encoding='UTF-8'?>";
    // The usual first row. OtherColumns and MoreColumns add a second one that lacks nazev or has
    // an extra x, so the difference shows only after a row has already fitted.
    const std::string row = "<row><id>1</id><nazev>n</nazev><pozn>p</pozn></row>";
    // Wraps rows into a complete document. It captures by reference, which is fine because it is
    // called only while this function runs and returns a string of its own.
    const auto plain = [&](const std::string &inside) {
        return utf8 + "<vertano_data>" + inside + "</vertano_data>";
    };
    // Two spellings here are needed by C++. A hex escape swallows each hex digit after it, so the
    // letter d after \xE1 is written \x64; a plain d would join the escape. And ZeroByte appends
    // std::string(1, '\0'), because a literal "\0" added as a C string would end at once and add
    // nothing.
    return {
        {"Written", true, WrittenDocument()},
        {"Utf8IndentedCrLf", true,
         utf8 + "\r\n<vertano_data >\r\n  <row>\r\n    <id>1</id>\r\n    <nazev>\xC4\x8D\xF0\x9F"
                "\x8E\x89</nazev>\r\n    <pozn >p</pozn >\r\n  </row>\r\n  <row>\t<id>2</id>"
                "<nazev/><pozn/></row>\n</vertano_data>\n\n",
         false},
        {"NoDeclarationNoRows", true, "<vertano_data/>"},
        {"EmptyRoot", true, "<?xml version=\"1.0\"?><vertano_data></vertano_data>"},
        {"RowsWithoutColumns", true, plain("<a/><b></b>"), false},
        {"NonAsciiNames", true,
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><vertano_data><\xF8\xE1\x64>"
         "<\xE8\xE1stka>1</\xE8\xE1stka></\xF8\xE1\x64></vertano_data>"},
        // Legal, but left to the parser.
        {"Comment", false, plain(row + "<!-- c -->")},
        {"DocumentType", false,
         "<!DOCTYPE vertano_data [<!ENTITY e \"x\">]><vertano_data><r><c>&e;</c></r>"
         "</vertano_data>"},
        {"Attribute", false, plain("<row a=\"1\"><id>1</id></row>")},
        {"Cdata", false, plain("<row><id><![CDATA[1]]></id></row>")},
        {"ProcessingInstructionAfter", false, plain(row) + "<?pi x?>"},
        {"ByteOrderMark", false, "\xEF\xBB\xBF" + plain(row)},
        {"Prefix", false, plain("<row><a:id xmlns:a=\"u\">1</a:id></row>")},
        {"OtherColumns", false, plain(row + "<row><id>2</id><pozn>p</pozn></row>")},
        {"MoreColumns", false,
         plain(row + "<row><id>1</id><nazev>n</nazev><pozn>p</pozn><x/></row>")},
        {"MixedContent", false, plain("<row>t<id>1</id></row>")},
        {"Deeper", false, plain("<row><id><b>1</b></id></row>")},
        {"SpaceAlone", false, plain("<row><id> </id></row>")},
        {"SpaceByReference", false, plain("<row><id>&#32;&#10;</id></row>")},
        {"CarriageReturn", false, plain("<row><id>a\rb</id></row>")},
        {"OtherEncoding", false,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><vertano_data><r><c>\xE8</c></r>"
         "</vertano_data>"},
        {"OtherRoot", false, "<data><r><c>1</c></r></data>"},
        // Not well-formed: the parser's error.
        {"Mismatched", false, plain("<row><id>1</i></row>")},
        {"ZeroByte", false, plain(row) + std::string(1, '\0')},
        {"CdataEnd", false, plain("<row><id>a]]>b</id></row>")},
        {"UndefinedCodePageByte", false,
         std::string(kDeclaration) + "<vertano_data><r><c>\x81</c></r></vertano_data>"},
        {"BrokenUtf8", false, plain("<row><id>\xC3(</id></row>")},
        {"Surrogate", false, plain("<row><id>\xED\xA0\x80</id></row>")},
        {"ControlReference", false, plain("<row><id>&#1;</id></row>")},
        {"UnknownEntity", false, plain("<row><id>&nbsp;</id></row>")},
        {"TextAfter", false, plain(row) + "x"},
        {"Unclosed", false, utf8 + "<vertano_data>" + row},
        {"Version11", false, "<?xml version=\"1.1\"?><vertano_data/>"},
    };
}

// `nPiece`: how far ahead the streaming route reads the file, 0 for its own look-ahead.
COutcome RunFile(const CTempDir &dir, const std::string &xml, const std::string &xslt, bool bTree,
                 bool bOwnSteps = true, size_t nRowThreads = 3, size_t nPiece = 0) {
    // Each run has its own context, so nothing that one run leaves in it can reach the next.
    CRunContext context;
    // The input and the stylesheet are written anew for each run into the caller's directory,
    // where WriteModules has already put any modules.
    WriteFileBytes(dir / "in.xml", xml);
    WriteFileBytes(dir / "s.xsl", xslt);
    COutcome outcome;
    CXmlProcessor processor(context);
    // The switches are set before the load, for that is where the file is first looked at and the
    // route can be decided.
    CXmlProcessorTestAccess::UseTreePath(processor, bTree);
    CXmlProcessorTestAccess::UseOwnSteps(processor, bOwnSteps);
    // With 0 the writing thread runs the row part alone; the default of 3 brings threads in even
    // on a small machine.
    CXmlProcessorTestAccess::SetRowThreads(processor, nRowThreads);
    CXmlProcessorTestAccess::SetXmlFilePiece(processor, nPiece);
    // A failed load ends the run, so the error texts below are then the load's own.
    outcome.m_bOk =
        processor.LoadXmlFile(dir / "in.xml") && processor.TransformWithXsltFile(dir / "s.xsl");
    // Read after the transformation, unlike in Run: here the file's rows pass during the
    // transformation, not during the load. m_route is left empty by this helper.
    outcome.m_bStreamed = CXmlProcessorTestAccess::Streamed(processor);
    outcome.m_result = processor.GetResultText();
    outcome.m_error = processor.GetErrorText();
    outcome.m_detail = processor.GetErrorDetail();
    return outcome;
}

// A case is named by its name where a test's parameter is printed.
void PrintTo(const CStylesheetCase &sheet, std::ostream *pOut) {
    *pOut << sheet.m_name;
}
// gtest finds this by the type's namespace. Without it a case would be printed as a dump of the
// object's bytes, pointers included, and the printed parameter would change from run to run.
void PrintTo(const CDocumentCase &document, std::ostream *pOut) {
    *pOut << document.m_name;
}

// One test per document, each over every stylesheet, so that a slow build (a sanitizer's)
// spreads the table over several tests' time.
class StreamFileDocumentTest : public ::testing::TestWithParam<CDocumentCase> {};

// Two runs for each stylesheet: the tree and the streaming route with its own steps on. The
// engine's row part for sheets the own steps could take is left to the test over many rows.
TEST_P(StreamFileDocumentTest, StylesheetsGiveTheTreePathsBytes) {
    CTempDir dir;
    const CDocumentCase &document = GetParam();
    for (const CStylesheetCase &sheet : Cases()) {
        SCOPED_TRACE(sheet.m_name);
        WriteModules(dir, sheet);
        // The reference, made again for each sheet because the result depends on the document and
        // the sheet together.
        const COutcome tree = RunFile(dir, document.m_text, sheet.m_text, true);
        // The file read 64 bytes ahead: the ends of its pieces fall everywhere.
        const COutcome streamed = RunFile(dir, document.m_text, sheet.m_text, false, true, 3, 64);
        // Both sides must allow streaming. Utf8IndentedCrLf is an example: it has white space
        // between its columns, so a Steps sheet streams over it while a Rows sheet is expected to
        // go to the tree. A sheet marked No does not stream over any document.
        const bool bStreams =
            document.m_bStreams && (sheet.m_streams == EStreams::Steps ||
                                    (sheet.m_streams == EStreams::Rows && document.m_bPlainRows));
        EXPECT_FALSE(tree.m_bStreamed);
        EXPECT_EQ(streamed.m_bStreamed, bStreams);
        // For the ill-formed documents this compares the parser's own error texts, so the route
        // has to hand such a file over without a trace of its own attempt.
        EXPECT_EQ(streamed, tree);
        // As in the database test, a streamed pair must have succeeded, or two equal failures
        // would pass.
        if (bStreams) {
            EXPECT_TRUE(tree.m_bOk) << tree;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, StreamFileDocumentTest, ::testing::ValuesIn(Documents()),
                         [](const ::testing::TestParamInfo<CDocumentCase> &param) {
                             // gtest takes this as the suffix of the test's name and refuses
                             // duplicates and characters other than letters, digits and
                             // underscores.
                             return std::string(param.param.m_name);
                         });

// Many rows, so that the route's documents of a few rows follow each other: every stylesheet
// that streams, over 3 000 rows.
std::vector<CStylesheetCase> StreamingCases() {
    // Starts from the full table, so a sheet newly marked Rows or Steps is tested over many rows
    // without being listed again.
    std::vector<CStylesheetCase> cases = Cases();
    // remove_if moves the sheets to keep to the front in their order and returns where they end;
    // erase then drops what is left behind. Either call alone would leave entries in the vector
    // that do not belong there.
    cases.erase(std::remove_if(
                    cases.begin(), cases.end(),
                    [](const CStylesheetCase &sheet) { return sheet.m_streams == EStreams::No; }),
                cases.end());
    return cases;
}

// One test for each stylesheet here, the other way round from the document tests, since a single
// large document is enough.
class StreamFileManyRowsTest : public ::testing::TestWithParam<CStylesheetCase> {};

// Five runs over one document: the tree, the own steps, the engine with threads, the engine
// without, and the engine with the writer's state taken too early. They differ in how rows are
// split up and joined again, which a document of three rows hardly touches.
TEST_P(StreamFileManyRowsTest, GiveTheTreePathsBytes) {
    std::string rows;
    // The values are chosen for sorting and sums. Where i mod 7 is 3 the id is negative, so row 3
    // has -3 and row 10 has -10 and numeric order is not document order. The number in nazev runs
    // from 0 to 12 and pozn is empty in each fifth row, so both have many ties, which must come
    // out in the same order on each route.
    for (int i = 0; i < 3000; ++i)
        rows += "<row><id>" + std::to_string(i % 7 == 3 ? -i : i) + "</id><nazev>\xE8\xE1stka " +
                std::to_string(i * 7 % 13) + "</nazev><pozn>" + (i % 5 == 0 ? "" : "p") +
                "</pozn></row>";
    // 3 003 rows in all with the fixed ones, whose ids 1 and 2 appear a second time among the
    // generated rows.
    const std::string xml = WrittenDocument(rows);
    CTempDir dir;
    const CStylesheetCase &sheet = GetParam();
    WriteModules(dir, sheet);
    const COutcome tree = RunFile(dir, xml, sheet.m_text, true);
    // Three threads and the route's own look-ahead, by the defaults of RunFile.
    const COutcome streamed = RunFile(dir, xml, sheet.m_text, false);
    // The own steps off, so that a Steps sheet goes through the engine's row part; for a Rows
    // sheet the route is the same as above.
    const COutcome library = RunFile(dir, xml, sheet.m_text, false, false);
    // The row part on the writing thread alone, as on a machine of few cores.
    const COutcome oneThread = RunFile(dir, xml, sheet.m_text, false, false, 0);
    // Rows written into bytes on the threads from a state of the writer where they do not
    // start: the writing thread finds it and runs them again.
    CRowPartPlan::TakeWriterStateEarly(true);
    // The switch belongs to the class and not to one processor, so it is turned back right after
    // this run; left on, it would act on the later tests of the process.
    const COutcome again = RunFile(dir, xml, sheet.m_text, false, false);
    CRowPartPlan::TakeWriterStateEarly(false);
    // Asserted before the comparisons, because a run that had quietly gone to the tree would match
    // it without proving anything.
    EXPECT_TRUE(streamed.m_bStreamed);
    EXPECT_TRUE(library.m_bStreamed);
    EXPECT_TRUE(oneThread.m_bStreamed);
    EXPECT_TRUE(tree.m_bOk) << tree;
    EXPECT_EQ(streamed, tree);
    EXPECT_EQ(library, tree);
    EXPECT_EQ(oneThread, tree);
    // The early state must cost no more than repeated work: the bytes have to be the same as when
    // the rows were right the first time.
    EXPECT_EQ(again, tree);
}

INSTANTIATE_TEST_SUITE_P(Stylesheets, StreamFileManyRowsTest, ::testing::ValuesIn(StreamingCases()),
                         [](const ::testing::TestParamInfo<CStylesheetCase> &param) {
                             return std::string(param.param.m_name);
                         });

// A file longer than the pieces the route holds of it, with what keeps it off the route, or
// fails the parse, only near its end: the tree path's bytes and texts all the same.
struct CLateFaultCase {
    // Must be equal to the entry of kLateFaultNames at the same index.
    const char *m_name;
    // The whole document, more than a megabyte long.
    std::string m_text;
    // False for ill-formed text and also for legal text outside the plain shape, such as a comment
    // or a carriage return. Where it stands in the file makes no difference: one late comment puts
    // the whole file on the tree.
    bool m_bStreams;
};

std::vector<CLateFaultCase> LateFaultCases() {
    std::string rows;
    // About 55 bytes a row, so some 1.6 MB come before the last row, where the trouble is.
    for (int i = 0; i < 30000; ++i)
        rows += "<row><id>" + std::to_string(i) + "</id><nazev>\xE8\xE1stka " +
                std::to_string(i * 7 % 13) + "</nazev><pozn/></row>";
    // Has a filled pozn, which the generated rows have not, so its text occurs once among the rows
    // appended here and can be looked up.
    const std::string last = "<row><id>9</id><nazev>n</nazev><pozn>p</pozn></row>";
    const std::string xml = WrittenDocument(rows + last);
    // Searched from the end, which gives the start of the last row. Everything before it is shared
    // by the cases that change that row.
    const size_t lastAt = xml.rfind(last);
    // Puts another row in place of the last one and closes the document again. The argument may be
    // several nodes, as in LateComment, or broken markup.
    const auto lastRow = [&](const std::string &row) {
        return xml.substr(0, lastAt) + row + "</vertano_data>";
    };
    // LongValue and SpaceBeforeTheEnd hold a single value or a run of white space over a million
    // bytes long, so one item spans many pieces. BrokenTail takes 7 of the 15 bytes of the closing
    // tag and leaves "</vertan".
    return {
        {"Whole", xml, true},
        {"LongValue",
         lastRow("<row><id>9</id><nazev>" + std::string(1500000, 'v') + "</nazev><pozn/></row>"),
         true},
        {"SpaceBeforeTheEnd",
         xml.substr(0, lastAt) + std::string(1200000, ' ') + last + "</vertano_data>" +
             std::string(1100000, '\n'),
         true},
        {"BrokenTail", xml.substr(0, xml.size() - 7), false},
        {"TextAfterTheEnd", xml + "x", false},
        {"LateMismatch", lastRow("<row><id>9</i></row>"), false},
        {"LateControlReference", lastRow("<row><id>&#1;</id><nazev/><pozn/></row>"), false},
        {"LateUndefinedByte", lastRow("<row><id>\x81</id><nazev/><pozn/></row>"), false},
        {"LateOtherColumn", lastRow("<row><id>9</id><nazev/><x/></row>"), false},
        {"LateComment", lastRow("<!--c-->" + last), false},
        {"LateCarriageReturn", lastRow("<row><id>a\rb</id><nazev/><pozn/></row>"), false},
    };
}

// Kept apart from the texts so that the tests can be named and counted without building megabytes
// of XML. The order has to follow LateFaultCases(), and the test checks both the length and the
// name.
const char *const kLateFaultNames[] = {
    "Whole",           "LongValue",    "SpaceBeforeTheEnd",    "BrokenTail",
    "TextAfterTheEnd", "LateMismatch", "LateControlReference", "LateUndefinedByte",
    "LateOtherColumn", "LateComment",  "LateCarriageReturn",
};

// The case's index: the large texts are made only by the test that runs them.
class StreamFileLateFaultTest : public ::testing::TestWithParam<size_t> {};

TEST_P(StreamFileLateFaultTest, IsTheTreePaths) {
    const std::vector<CLateFaultCase> cases = LateFaultCases();
    // Fatal, as is the name check below: with lists out of step the test would run one case under
    // another's name.
    ASSERT_EQ(cases.size(), std::size(kLateFaultNames));
    // A reference into the local vector, which has to stay alive until the last run.
    const CLateFaultCase &c = cases.at(GetParam());
    ASSERT_STREQ(c.m_name, kLateFaultNames[GetParam()]);
    CTempDir dir;
    // One reference for both piece sizes, since the tree route's outcome does not depend on how
    // far the other one reads ahead.
    const COutcome tree = RunFile(dir, c.m_text, kTable, true);
    // First the route's own look-ahead, then 4 096 bytes, which puts hundreds of piece boundaries
    // into the file.
    for (const size_t nPiece : {size_t(0), size_t(4096)}) {
        SCOPED_TRACE(nPiece);
        const COutcome streamed = RunFile(dir, c.m_text, kTable, false, true, 3, nPiece);
        const COutcome library = RunFile(dir, c.m_text, kTable, false, false, 3, nPiece);
        // A late fault must be noticed before any result is committed to the streaming route, so
        // the run reports the tree even though nearly all of the rows were plain.
        EXPECT_EQ(streamed.m_bStreamed, c.m_bStreams);
        EXPECT_EQ(library.m_bStreamed, c.m_bStreams);
        // For the files that fail this compares the parser's message and detail, which must read
        // as if the streaming route had never looked at the file.
        EXPECT_EQ(streamed, tree);
        EXPECT_EQ(library, tree);
    }
}

// The parameters are bare indexes, taken from the list of names, so a name added there makes a
// test that fails until its case exists.
INSTANTIATE_TEST_SUITE_P(LargeFiles, StreamFileLateFaultTest,
                         ::testing::Range(size_t(0), std::size(kLateFaultNames)),
                         [](const ::testing::TestParamInfo<size_t> &param) {
                             // Looks the name up by index, without calling LateFaultCases().
                             return std::string(kLateFaultNames[param.param]);
                         });

// The library's warnings over the rows, in the rows' order, by either route and however many
// threads run the rows.
TEST(StreamFileModeTest, WarningsAreTheTreePaths) {
    std::string rows;
    // Ids 0 to 699, after the three fixed rows with ids 1 to 3.
    for (int i = 0; i < 700; ++i)
        rows += "<row><id>" + std::to_string(i) + "</id><nazev>n</nazev><pozn>p</pozn></row>";
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", WrittenDocument(rows));
    // The sheet asks for a decimal format that is not declared, in the rows where id mod 100 is 3.
    // These are 3, 103 and so on to 603, seven in all, and the fixed row with id 3. They lie far
    // apart, so threads working side by side could easily report them out of order.
    WriteFileBytes(dir / "s.xsl",
                   Sheet("<xsl:output method=\"text\" encoding=\"UTF-8\"/>",
                         "<xsl:for-each select=\"vertano_data/*\"><r><xsl:if test=\"id mod 100 = "
                         "3\"><xsl:value-of select=\"format-number(id, '0', 'none')\"/></xsl:if>"
                         "</r></xsl:for-each>"));
    // Indexed by run: 0 is the tree, 1 streams with three threads, 2 streams on the writing thread
    // alone.
    std::vector<std::string> messages[3];
    std::string results[3];
    for (int run = 0; run < 3; ++run) {
        // Declared before the context that reports to it, so that it is destroyed after it. A new
        // one for each run keeps the messages apart.
        CRecordingUserInterface ui;
        CRunContext context(ui);
        CXmlProcessor processor(context);
        CXmlProcessorTestAccess::UseTreePath(processor, run == 0);
        CXmlProcessorTestAccess::SetRowThreads(processor, run == 2 ? 0 : 3);
        ASSERT_TRUE(processor.LoadXmlFile(dir / "in.xml"));
        EXPECT_TRUE(processor.TransformWithXsltFile(dir / "s.xsl"));
        EXPECT_EQ(CXmlProcessorTestAccess::Streamed(processor), run != 0);
        results[run] = processor.GetResultText();
        // Copied out before the recorder goes away at the end of the pass.
        messages[run] = ui.m_messages;
    }
    // Without this the comparison below could hold between lists that are all empty, and would say
    // nothing about warnings.
    EXPECT_FALSE(messages[0].empty());
    for (int run = 1; run < 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(results[run], results[0]);
        // Equality of vectors compares position by position, so the order counts as well as the
        // texts and their number.
        EXPECT_EQ(messages[run], messages[0]);
    }
}

// Tells the run to stop as its transformation starts.
class CCancelAtTransformation : public CXmlUserInterface {
public:
    // Takes the pointer by reference because the two objects need each other: the context is built
    // with this interface, so its address can be given only afterwards.
    explicit CCancelAtTransformation(CRunContext *&pContext) : m_pContext(pContext) {}
    // Messages and errors are dropped; the test reads the texts from the transport.
    void ShowMessage(const std::string &, const std::string &) override {}
    void ShowError(const std::string &) override {}
    // Follows the pointer at the time of the call, so the test must have set it before the run
    // begins.
    void TransformationStarted() override { m_pContext->Stop().RequestCancel(); }

private:
    // Refers to the caller's variable and so sees the later assignment. The variable has to
    // outlive this object.
    CRunContext *&m_pContext;
};

TEST(StreamFileModeTest, TransportLeavesTheSameFilesAndTexts) {
    std::string rows;
    // Each nazev holds an escaped ampersand and a multiple of 7, so values have to be unescaped
    // from the file and escaped again for HTML.
    for (int i = 0; i < 3000; ++i)
        rows += "<row><id>" + std::to_string(i) + "</id><nazev>\xE8\xE1stka &amp; " +
                std::to_string(i * 7) + "</nazev><pozn/></row>";
    const std::string xml = WrittenDocument(rows);
    struct CCase {
        const char *m_name;
        std::string m_result; // folder-relative, empty for none
        bool m_bCancel;
    };
    // The same kinds of target as in the database test, with a stop at the start of the
    // transformation and a file cut short in addition.
    const std::vector<CCase> cases = {
        {"ResultFile", "out.html", false},
        {"NoResultFile", "", false},
        {"UnwritableResult", "no-such-folder/out.html", false},
        {"FullDevice", "/dev/full", false},
        {"Cancelled", "out.html", true},
        {"BrokenTail", "out.html", false},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.m_name);
        std::string outcome[2];
        std::map<std::string, std::string> files[2];
        for (int tree = 0; tree < 2; ++tree) {
            CTempDir runDir;
            // Takes 3 bytes off the closing tag, which leaves "</vertano_da". The text is broken
            // only at its very end, after all the rows have been read.
            WriteFileBytes(runDir / "in.xml", std::string(c.m_name) == "BrokenTail"
                                                  ? xml.substr(0, xml.size() - 3)
                                                  : xml);
            // Lies in the run's own directory this time, so the snapshots also show that neither
            // route touches its inputs.
            WriteFileBytes(runDir / "s.xsl", kTable);
            WriteFileBytes(runDir / "out.html", "old result");
            CRunContext *pContext = nullptr;
            // Built while pContext is still null; it is filled in below, before anything is run.
            CCancelAtTransformation ui(pContext);
            CRunContext cancelling(ui);
            CRunContext plain;
            // Both contexts exist, and the case decides which is used. Only the first has the
            // interface that asks for the stop.
            CRunContext &context = c.m_bCancel ? cancelling : plain;
            // Completes the circle between the interface and the context; without it the stop
            // would go through a null pointer.
            pContext = &context;
            CTransport transport(context);
            CTransportTestAccess::UseTreePath(transport, tree == 1);
            transport.SetXmlFile(runDir / "in.xml");
            transport.SetXsltFile(runDir / "s.xsl");
            transport.SetResultFile(
                c.m_result.empty() || c.m_result[0] == '/' ? c.m_result : runDir / c.m_result);
            bool bOk = false;
            try {
                bOk = transport.RunFileMode();
            } catch (const std::exception &e) {
                // Whatever is raised becomes part of the compared text, so the two routes must
                // raise the same thing or neither of them anything.
                outcome[tree] = std::string("raised ") + e.what() + "|";
            }
            // Appended after any raised text, in the same layout as in the database test.
            outcome[tree] += std::string(bOk ? "ok" : "failed") + "|" + transport.GetErrorText() +
                             "|" + transport.GetErrorDetail();
            files[tree] = Snapshot(runDir.Path());
            const std::string &folder = runDir.Path();
            // The same exchange of the path for DIR as in TransportCases, as the two runs have
            // different directories.
            for (size_t at; (at = outcome[tree].find(folder)) != std::string::npos;)
                outcome[tree].replace(at, folder.size(), "DIR");
        }
        EXPECT_EQ(outcome[0], outcome[1]);
        EXPECT_EQ(files[0], files[1]);
        if (std::string(c.m_name) == "ResultFile") {
            // One look at the content itself: 2999 is the last generated id, so the loop reached
            // the end of the file. The streamed file is enough, as the one before has been found
            // equal to the tree's.
            EXPECT_NE(files[0]["out.html"].find("<td>2999</td>"), std::string::npos);
        }
    }
}

// Asks the run to stop at the result's first bytes, so that the stop comes in the middle of
// the rows.
class CCancellingSink : public CByteSink {
public:
    // Holds a reference, so the context has to be declared before the sink and outlive it.
    explicit CCancellingSink(CRunContext &context) : m_context(context) {}
    // Throws the bytes away and asks for the stop at each write. The first request is the one that
    // matters; the run has to notice it at its next check.
    void Write(const void *, size_t) override { m_context.Stop().RequestCancel(); }

private:
    CRunContext &m_context;
};

TEST(StreamFileModeTest, StopInTheMiddleOfTheRowsEndsBothRoutesAlike) {
    std::string rows;
    // Enough rows that the first result bytes appear long before the last row is done. With a few
    // rows the result might be written in one go at the end, and the stop would come too late to
    // interrupt anything.
    for (int i = 0; i < 20000; ++i)
        rows += "<row><id>" + std::to_string(i) + "</id><nazev>n</nazev><pozn/></row>";
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", WrittenDocument(rows));
    WriteFileBytes(dir / "s.xsl", kTable);
    std::string outcome[3];
    // Run 0 streams with the route's own look-ahead, run 1 goes over the tree, run 2 streams in
    // pieces of 4 096 bytes.
    for (int run = 0; run < 3; ++run) {
        CRunContext context;
        CCancellingSink sink(context);
        CXmlProcessor processor(context);
        CXmlProcessorTestAccess::UseTreePath(processor, run == 1);
        // The file's rows read a small piece at a time.
        CXmlProcessorTestAccess::SetXmlFilePiece(processor, run == 2 ? 4096 : 0);
        // Sends the result to the sink as it is made, which is what puts the request into the
        // middle of the run.
        processor.SetResultSink(&sink);
        ASSERT_TRUE(processor.LoadXmlFile(dir / "in.xml"));
        try {
            // Three endings are told apart: a success, a failure reported by the return value, and
            // the exception for a stop.
            outcome[run] = processor.TransformWithXsltFile(dir / "s.xsl") ? "ok" : "failed";
        } catch (const CCancelledException &) {
            outcome[run] = "cancelled";
        }
        // Read after the exception too: a stop must not leave an error text behind.
        outcome[run] += "|" + processor.GetErrorText();
    }
    // Fixes the expected ending itself, with an empty error text after the bar; the comparisons
    // below then carry it over to the other runs.
    EXPECT_EQ(outcome[0], "cancelled|");
    EXPECT_EQ(outcome[0], outcome[1]);
    EXPECT_EQ(outcome[0], outcome[2]);
}

// Cuts the XML file short in place at the result's first bytes: the file is read a second time
// for its rows after its whole text was looked at.
class CTruncatingSink : public CByteSink {
public:
    // Keeps its own copy of the path, and the number of bytes that the file is to keep.
    CTruncatingSink(std::string path, size_t nKept) : m_path(std::move(path)), m_nKept(nKept) {}
    void Write(const void *, size_t) override {
        if (!m_bDone) {
            // truncate shortens the same file in place, so a reader that already has it open sees
            // the new end. Replacing the file by a new one would leave that reader with the old
            // content.
            EXPECT_EQ(::truncate(m_path.c_str(), static_cast<off_t>(m_nKept)), 0);
        }
        // Later writes must leave the file alone, so that it changes just once during the run.
        m_bDone = true;
    }

private:
    std::string m_path;
    size_t m_nKept;
    bool m_bDone = false;
};

TEST(StreamFileModeTest, AFileChangedWhileItsRowsPassFailsTheRun) {
    std::string rows;
    // The file has to be much longer than one piece, so that a good part of it is still unread at
    // the first write.
    for (int i = 0; i < 20000; ++i)
        rows += "<row><id>" + std::to_string(i) + "</id><nazev>n</nazev><pozn/></row>";
    const std::string xml = WrittenDocument(rows);
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", xml);
    WriteFileBytes(dir / "s.xsl", kTable);
    CRunContext context;
    // Keeps the first half, far past the rows read by the time of the first write.
    CTruncatingSink sink(dir / "in.xml", xml.size() / 2);
    CXmlProcessor processor(context);
    // A small look-ahead keeps the reader close behind the result. With a large one the whole file
    // might be in memory before it is cut, and the change would go unseen.
    CXmlProcessorTestAccess::SetXmlFilePiece(processor, 4096);
    processor.SetResultSink(&sink);
    ASSERT_TRUE(processor.LoadXmlFile(dir / "in.xml"));
    // The route cannot turn to the tree here: result bytes have already gone to the sink, and the
    // file is no longer the one that was checked. The run has to fail.
    EXPECT_FALSE(processor.TransformWithXsltFile(dir / "s.xsl"));
    // Shows that the failure came from the streaming route itself.
    EXPECT_TRUE(CXmlProcessorTestAccess::Streamed(processor));
    // Compared word for word, as the text is what the user gets to see.
    EXPECT_EQ(processor.GetErrorText(), "XML soubor se během převodu změnil !!!");
}

// The peak memory of ubix-batch in file mode over 20 000 and 200 000 rows of about 250 bytes:
// the streaming route holds a piece of the file, not the file.
TEST(StreamFileModeTest, MemoryDoesNotFollowTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Leaves the test at once; the code below is still compiled in such builds.
    GTEST_SKIP() << "a sanitizer's own memory follows the allocations";
#endif
    CTempDir dir;
    WriteFileBytes(dir / "s.xsl", kTable);
    // The rest of a row after its id, which the loop writes in front, so the opening tag of the
    // row is not here. The literal is split after some hex escapes because a following letter such
    // as the e of "ehled" or the c of "ce" is a hex digit and would become part of the escape.
    const std::string row = "<nazev>Polo\xBE"
                            "ka s del\x9A\xEDm n\xE1zvem pro p\xF8"
                            "ehled cen"
                            "</nazev><cena>12345.50</cena><mnozstvi>17</mnozstvi><jednotka>ks"
                            "</jednotka><pozn>pozn\xE1"
                            "mka k polo\xBE"
                            "ce, kter\xE1 je trochu "
                            "del\x9A\xED ne\x9E ostatn\xED sloupce</pozn><datum>2024-05-17"
                            "</datum></row>";
    // In kilobytes, one for each size of file.
    long peak[2] = {0, 0};
    // The larger file has 180 000 rows more. At 100 bytes each that allows 18 000 000 bytes of
    // growth in memory, while the file itself grows by at least 180 000 times 240, which is 43 200
    // 000. A program holding the file would break the limit with its text alone.
    const int counts[2] = {20000, 200000};
    for (int run = 0; run < 2; ++run) {
        {
            // Written a row at a time: the peak of the program counts what its process held
            // before it became the program.
            std::ofstream out(dir / "in.xml", std::ios::binary);
            out << kDeclaration << "<vertano_data>";
            for (int i = 0; i < counts[run]; ++i)
                out << "<row><id>" << i << "</id>" << row;
            out << "</vertano_data>";
            // Closed explicitly so that the last buffer is written before the check below; an
            // error while flushing would otherwise be lost in the destructor.
            out.close();
            ASSERT_TRUE(out);
        }
        struct stat file {};
        ASSERT_EQ(::stat((dir / "in.xml").c_str(), &file), 0);
        // Makes sure that the rows are as long as the limit assumes. With shorter rows the file
        // could fit under it, and the test would pass without showing anything.
        EXPECT_GT(file.st_size, counts[run] * 240L);
        // A process of its own, so the peak measured is that of one conversion and not of the test
        // program with all that ran before.
        const pid_t pid = StartBatch(
            {"--xml", dir / "in.xml", "--xslt", dir / "s.xsl", "--result", dir / "out.html"},
            dir.Path());
        ASSERT_GT(pid, 0);
        int status = 0;
        struct rusage usage {};
        // Repeated when a signal interrupts the wait. wait4 gives the usage of this one child,
        // whereas getrusage for all children would report the largest of them so far, and an
        // earlier, bigger child could hide this one's figure.
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // A child that was killed or ended with an error has a peak that means nothing, so the
        // test ends here.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The last id, 19999 or 199999, has to be in the result: a program that gave up early
        // would also use little memory.
        ASSERT_NE(ReadFileBytes(dir / "out.html").find("<td>" + std::to_string(counts[run] - 1)),
                  std::string::npos);
        peak[run] = usage.ru_maxrss; // kilobytes
    }
    // The file grows by over 40 MB; under 100 bytes a row is allowed.
    EXPECT_LT((peak[1] - peak[0]) * 1024L, 180000L * 100)
        << peak[0] << " KiB, " << peak[1] << " KiB";
}

// Runs both tests of the fixture once for each data source name; the name is what GetParam()
// returns in SetUp.
INSTANTIATE_TEST_SUITE_P(DataSources, StreamRouteTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

} // namespace
