// The program's own xsl:sort against the library's: whole transformations over rows with
// equal, empty and missing keys, Czech text, numbers that are not numbers, both case orders,
// languages, descending and several keys give the same bytes both ways.

#include "xml/engine/NodeSort.h"
#include "platform/RunContext.h"
#include "support/TestSupport.h"
#include "xml/engine/XmlProcessor.h"

#include <gtest/gtest.h>
#include <xalanc/XSLT/NodeSorter.hpp>

#include <ostream>
#include <string>

namespace {

// These go into the XML as they stand, so a special character has to be escaped here, as in x &lt;
// y. The e followed by CC 81 is é spelled with a combining accent: it looks the same as the é
// before it but has other bytes.
const char *const kNames[] = {
    "čaj",  "Čaj",  "cukr", "chata",    "Chata",  "hrad",  "Hrad",  "HRAD",  "řeka", "Řeka",
    "ruka", "šíp",  "Šíp",  "sova",     "zub",    "žába",  "Žába",  "a",     "A",    "á",
    "Á",    "",     " ",    "1",        "10",     "2",     "ß",     "ss",    "é",    "e\xcc\x81",
    "Ústí", "ústí", "ůl",   "x &lt; y", "  hrad", "hrad ", "Ďábel", "ďábel", "ó",    "o"};
const char *const kNumbers[] = {
    "10",        "9",   "-0", "0",  "abc", "",    " 5 ",  "-3.5", "1e3",    "NaN",   "Infinity",
    "-Infinity", "0.1", ".5", "5.", "+1",  "007", "-0.0", "3",    "  -2\t", "1.5e1", "٣"};

// Rows in a fixed mix: every name and number several times (equal keys keep document order),
// some rows without a name or a number, or with elements of its name in another namespace, an
// attribute key and a few children to sort within.
std::string Rows() {
    const size_t names = std::size(kNames), numbers = std::size(kNumbers);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>";
    // This makes 160 rows. The steps 7 and 5 share no factor with the 40 names and 22 numbers, so
    // each list is walked in full. Row 4, for example, has no jmeno (4 % 9 is 4), its k is é
    // (index 28), its cislo is 1.5e1 (index 20), and it has three t children.
    for (size_t i = 0; i < 4 * names; ++i) {
        xml += "<r id=\"" + std::to_string(i) + "\" k=\"" + kNames[(i * 7) % names] + "\">";
        // Elements of the key's name in a namespace are not the key.
        if (i % 13 == 6)
            xml += "<jmeno xmlns=\"urn:jiny\">zzz</jmeno>";
        if (i % 13 == 7)
            xml += "<p:jmeno xmlns:p=\"urn:p\">aaa</p:jmeno>";
        if (i % 9 != 4)
            xml += std::string("<jmeno>") + kNames[i % names] + "</jmeno>";
        if (i % 10 != 3)
            xml += std::string("<cislo>") + kNumbers[(i * 5) % numbers] + "</cislo>";
        if (i % 4 == 0)
            xml += std::string("<t>") + kNames[(i * 3) % names] + "</t><t>" +
                   kNames[(i * 11) % names] + "</t><t>" + kNames[(i + 5) % names] + "</t>";
        xml += "</r>";
    }
    return xml + "</data>\n";
}

// The template for r serves the case that sorts under apply-templates; bodies with a for-each
// write their own output and never reach it.
std::string Stylesheet(const std::string &body) {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
           "<xsl:template match=\"/\">" +
           body +
           "</xsl:template>"
           "<xsl:template match=\"r\"><xsl:value-of select=\"@id\"/>,</xsl:template>"
           "</xsl:stylesheet>";
}

// A for-each over the rows with these xsl:sort elements, writing each row's id.
std::string RowsSortedBy(const std::string &sorts) {
    // The id makes the order of rows with equal keys visible: without it, two rows of the same
    // name could change places unnoticed.
    return Stylesheet("<xsl:for-each select=\"data/r\">" + sorts +
                      "<xsl:value-of select=\"@id\"/>:<xsl:value-of select=\"jmeno\"/>;"
                      "</xsl:for-each>");
}

struct CSortCase {
    const char *m_name;
    std::string m_xslt;
    bool m_bOwn; // whether the program's sort takes it (else the library's sorts it)
};

// Two cases are left to the library. In Predicate it is the key with last() that decides, since
// t[2] is taken in PathAndArithmetic; in Function it is the call of concat. In PathAndArithmetic,
// count is an element name that no row has, so the first key is NaN in each row and the later keys
// decide. The second gives the text true or false: row 0 is čaj, so rows 0, 80 and 120 are true
// and sort after the rest, row 40 having no jmeno.
const CSortCase kCases[] = {
    {"Text", RowsSortedBy("<xsl:sort select=\"jmeno\"/>"), true},
    {"TextDescending", RowsSortedBy("<xsl:sort select=\"jmeno\" order=\"descending\"/>"), true},
    {"UpperFirst", RowsSortedBy("<xsl:sort select=\"jmeno\" case-order=\"upper-first\"/>"), true},
    {"LowerFirstDescending",
     RowsSortedBy("<xsl:sort select=\"jmeno\" case-order=\"lower-first\" order=\"descending\"/>"),
     true},
    {"Czech", RowsSortedBy("<xsl:sort select=\"jmeno\" lang=\"cs\"/>"), true},
    {"CzechUpperFirst",
     RowsSortedBy("<xsl:sort select=\"jmeno\" lang=\"cs\" case-order=\"upper-first\"/>"), true},
    {"English", RowsSortedBy("<xsl:sort select=\"jmeno\" lang=\"en-GB\"/>"), true},
    {"Number", RowsSortedBy("<xsl:sort select=\"cislo\" data-type=\"number\"/>"), true},
    {"NumberDescending",
     RowsSortedBy("<xsl:sort select=\"cislo\" data-type=\"number\" order=\"descending\"/>"), true},
    {"TextThenNumberDescending",
     RowsSortedBy("<xsl:sort select=\"jmeno\"/>"
                  "<xsl:sort select=\"cislo\" data-type=\"number\" order=\"descending\"/>"),
     true},
    {"NumberThenTextThenAttribute",
     RowsSortedBy("<xsl:sort select=\"cislo\" data-type=\"number\"/>"
                  "<xsl:sort select=\"jmeno\" case-order=\"lower-first\"/>"
                  "<xsl:sort select=\"@k\" order=\"descending\" lang=\"cs\"/>"),
     true},
    {"AttributeAsNumber", RowsSortedBy("<xsl:sort select=\"@k\" data-type=\"number\"/>"), true},
    {"WholeRow", RowsSortedBy("<xsl:sort select=\".\"/>"), true},
    {"Predicate", RowsSortedBy("<xsl:sort select=\"t[2]\"/><xsl:sort select=\"*[last() = 1]\"/>"),
     false},
    {"PathAndArithmetic",
     RowsSortedBy("<xsl:sort select=\"cislo * -1 + count\" data-type=\"number\"/>"
                  "<xsl:sort select=\"../r[1]/jmeno = jmeno\"/><xsl:sort select=\"t[2]\"/>"),
     true},
    {"DefaultSelect",
     Stylesheet("<xsl:for-each select=\"data/r/jmeno\"><xsl:sort/>"
                "<xsl:value-of select=\"../@id\"/>,</xsl:for-each>"),
     true},
    {"ApplyTemplates",
     Stylesheet("<xsl:apply-templates select=\"data/r\">"
                "<xsl:sort select=\"cislo\" data-type=\"number\" order=\"descending\"/>"
                "<xsl:sort select=\"jmeno\" lang=\"cs\"/></xsl:apply-templates>"),
     true},
    {"WithinSortedRows",
     Stylesheet("<xsl:for-each select=\"data/r[t]\"><xsl:sort select=\"jmeno\"/>"
                "<xsl:for-each select=\"t\"><xsl:sort select=\".\" order=\"descending\"/>"
                "<xsl:value-of select=\".\"/>|</xsl:for-each>;</xsl:for-each>"),
     true},
    {"Function", RowsSortedBy("<xsl:sort select=\"concat(jmeno, @k)\"/>"), false},
};

void PrintTo(const CSortCase &sortCase, std::ostream *pStream) {
    *pStream << sortCase.m_name;
}

class NodeSortTest : public ::testing::TestWithParam<CSortCase> {
protected:
    void TearDown() override { SetLibrarySort(false); }
    CTempDir m_dir;
};

// Each run gets a context and a processor of its own, so nothing is carried from one sort to the
// other. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Transformed(const std::string &xmlPath, const std::string &xslt, bool bLibrary) {
    SetLibrarySort(bLibrary);
    CRunContext context;
    CXmlProcessor processor(context);
    EXPECT_TRUE(processor.LoadXmlFile(xmlPath));
    EXPECT_TRUE(processor.TransformWithXslt(xslt)) << processor.GetErrorText();
    return processor.GetResultText();
}

TEST_P(NodeSortTest, GivesTheLibrarysOrder) {
    const CSortCase &sortCase = GetParam();
    WriteFileBytes(m_dir / "rows.xml", Rows());
    const std::string library = Transformed(m_dir / "rows.xml", sortCase.m_xslt, true);
    const unsigned long before = OwnSortRuns();
    const std::string ours = Transformed(m_dir / "rows.xml", sortCase.m_xslt, false);
    EXPECT_EQ(ours, library);
    EXPECT_EQ(OwnSortRuns() > before, sortCase.m_bOwn);
}

// The library tries the program's sort first once the libraries have started; without it, the
// library's own sort gives the same bytes.
TEST(NodeSortInstalled, IsTriedFirstAndTheLibrarysSortStandsInWithoutIt) {
    CTempDir dir;
    WriteFileBytes(dir / "rows.xml", Rows());
    const std::string xslt = RowsSortedBy("<xsl:sort select=\"jmeno\" lang=\"cs\"/>");
    // Keeps the libraries started, so the sort installed stays as the test sets it.
    CRunContext context;
    CXmlProcessor libraries(context);
    EXPECT_TRUE(OwnSortActive());
    unsigned long before = OwnSortRuns();
    const std::string ours = Transformed(dir / "rows.xml", xslt, false);
    EXPECT_EQ(OwnSortRuns(), before + 1);

    XALAN_CPP_NAMESPACE::NodeSorter::setSortFunction(nullptr);
    EXPECT_FALSE(OwnSortActive());
    before = OwnSortRuns();
    EXPECT_EQ(Transformed(dir / "rows.xml", xslt, false), ours);
    EXPECT_EQ(OwnSortRuns(), before);
    InstallOwnSort();
    EXPECT_TRUE(OwnSortActive());
}

INSTANTIATE_TEST_SUITE_P(Sorts, NodeSortTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CSortCase> &testCase) {
                             return std::string(testCase.param.m_name);
                         });

} // namespace
