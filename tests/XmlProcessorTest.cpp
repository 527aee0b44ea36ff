/*
 * Loads XML from files in a temporary folder, applies stylesheets given as text or as a file, and
 * checks the result or error text that comes back. Loading only reads bytes: broken, empty or too
 * deeply nested documents load successfully and fail in the transform that follows. The fixture
 * gives each test its own folder and a user interface that records messages, because a read
 * failure is shown to the user instead of landing in the error text. Small builder functions
 * generate stylesheets, nested markup and recursion for the tests of limits.
 */
#include "xml/engine/XmlProcessor.h"
#include "platform/RunContext.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Two children under the root, so kCountRows gives "rows=2". The text is 96 bytes on one line;
// ZeroByteIsAnErrorWherever appends to it and expects column 97, so a change of length here breaks
// that case.
const char kRowsXml[] = "<?xml version=\"1.0\"?><vertano_data><TEST><id>1</id></TEST>"
                        "<TEST><id>2</id></TEST></vertano_data>";

// Counts the children of a vertano_data root, whatever their names. A document with another root
// still succeeds and gives "rows=0", which the nesting test relies on.
const char kCountRows[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>"
    "<xsl:template match=\"/\">rows=<xsl:value-of select=\"count(/vertano_data/*)\"/>"
    "</xsl:template></xsl:stylesheet>";

// The attributes in output replace the default as a whole: with only an encoding given, the method
// falls back to the XSLT default and the result is XML. No line break is added, and with the
// default output 106 characters come before body, which the columns expected in
// TemplateRecursionIsBounded depend on.
std::string TextStylesheet(const std::string &body, const std::string &output = "method=\"text\"") {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output " +
           output + "/>" + body + "</xsl:stylesheet>";
}

// Google Test builds a new fixture for each test, so files and recorded messages do not carry
// over. m_ui must stay declared before m_context, since members are built in that order and the
// context takes it at construction.
class XmlProcessorTest : public ::testing::Test {
protected:
    CTempDir m_dir;
    CRecordingUserInterface m_ui;
    CRunContext m_context{m_ui};
};

TEST_F(XmlProcessorTest, FreshProcessorHasNoErrorAndRefusesToTransform) {
    CXmlProcessor processor(m_context);
    EXPECT_EQ(processor.GetErrorText(), "");
    // The data check comes before the stylesheet check.
    EXPECT_FALSE(processor.TransformWithXslt(""));
    EXPECT_EQ(processor.GetErrorText(), "Data nejsou naplněna !!!!!");
    // A usable stylesheet makes no difference while no data is loaded.
    EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
    EXPECT_EQ(processor.GetErrorText(), "Data nejsou naplněna !!!!!");
}

TEST_F(XmlProcessorTest, LoadsAndTransformsInMemory) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    ASSERT_TRUE(processor.TransformWithXslt(kCountRows));
    EXPECT_EQ(processor.GetResultText(), "rows=2");
    // The same data can be transformed again; the result is replaced.
    ASSERT_TRUE(
        processor.TransformWithXslt(TextStylesheet("<xsl:template match=\"/\">x</xsl:template>")));
    EXPECT_EQ(processor.GetResultText(), "x");
}

TEST_F(XmlProcessorTest, ZeroByteIsAnErrorWherever) {
    // The whole file is read; after the document element the parser itself would take the
    // zero byte for the end of the text.
    const struct {
        // A std::string with an explicit length, because a plain C string would end at the zero
        // byte under test.
        std::string m_xml;
        // Lines and columns start at 1, and columns count characters, not bytes. In the third case
        // 17 characters precede the two-byte letter in column 18, so the zero is in column 19
        // although it is the 20th byte. In the second case the line break restarts the count and
        // four characters put it in column 5.
        const char *m_where;
    } cases[] = {
        {std::string(kRowsXml) + std::string("\0<<garbage", 10), "(řádek 1, sloupec 97)"},
        {std::string("<vertano_data>\n<R>a\0b</R></vertano_data>", 40), "(řádek 2, sloupec 5)"},
        {std::string("<vertano_data a=\"\xC5\xA1\0\"/>", 23), "(řádek 1, sloupec 19)"},
    };
    for (const auto &c : cases) {
        WriteFileBytes(m_dir / "in.xml", c.m_xml);
        CXmlProcessor processor(m_context);
        // The load accepts the zero byte; the transform is what reports it.
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
        EXPECT_EQ(processor.GetErrorText(),
                  std::string("XML nepřipouští nulový znak ") + c.m_where);
    }
}

// The folder is a case of its own because open() can succeed on a folder for reading, so a
// successful open alone does not prove that there is a file to read.
TEST_F(XmlProcessorTest, UnopenableXmlFiles) {
    ::mkdir((m_dir / "folder").c_str(), 0755);
    for (const std::string &path : {m_dir / "missing.xml", m_dir / "folder", std::string()}) {
        SCOPED_TRACE(path);
        CXmlProcessor processor(m_context);
        EXPECT_FALSE(processor.LoadXmlFile(path));
        EXPECT_EQ(processor.GetErrorText(), "Nepovedlo otevřít XML !!!");
    }
    // A failure to open is reported through the error text alone.
    // FileTooLargeForMemoryIsAReadError expects the reverse for a failure to read.
    EXPECT_TRUE(m_ui.m_shown.empty());
}

TEST_F(XmlProcessorTest, FailedLoadLeavesNoEarlierXmlText) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    ASSERT_FALSE(processor.LoadXmlFile(m_dir / "missing.xml"));
    // Still filled from the first load, but with an empty text the parser has nothing to read.
    EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
    // The wording belongs to the parser, so the test only asks for some text that is not the one
    // of the data check.
    EXPECT_NE(processor.GetErrorText(), "");
    EXPECT_NE(processor.GetErrorText(), "Data nejsou naplněna !!!!!");
}

// An empty XML file counts as loaded data and is left for the parser to reject, while an empty
// stylesheet file has a fixed error text of its own.
TEST_F(XmlProcessorTest, EmptyXmlFileLoadsAndFailsInTheLibrary) {
    WriteFileBytes(m_dir / "empty.xml", "");
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "empty.xml"));
    EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
    EXPECT_NE(processor.GetErrorText(), "");
    EXPECT_NE(processor.GetErrorText(), "Data nejsou naplněna !!!!!");
}

// One stylesheet file applied to kRowsXml. m_name becomes the end of the test's name, so it must
// be unique and valid in an identifier; m_fileContent is a std::string so that it can hold a zero
// byte.
struct StylesheetCase {
    const char *m_name;
    std::string m_fileContent; // written to the stylesheet file
    bool m_bSucceeds;
    std::string m_error; // exact error text, or empty for "the library's own text"
};

// Google Test finds this by argument-dependent lookup when it prints the parameter, so it must
// stay in the namespace of StylesheetCase. Without it the struct would be printed as raw bytes.
void PrintTo(const StylesheetCase &c, std::ostream *os) {
    *os << c.m_name;
}

class StylesheetFileTest : public XmlProcessorTest,
                           public ::testing::WithParamInterface<StylesheetCase> {};

TEST_P(StylesheetFileTest, Transforms) {
    const StylesheetCase &c = GetParam();
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    WriteFileBytes(m_dir / "s.xsl", c.m_fileContent);
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    // Google Test allows one stderr capture at a time, so each CaptureStderr needs its
    // GetCapturedStderr before the next one starts.
    testing::internal::CaptureStderr();
    const bool ok = processor.TransformWithXsltFile(m_dir / "s.xsl");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.m_bSucceeds);
    // An empty m_error asks for some error text only where the case is expected to fail.
    if (!c.m_error.empty()) {
        EXPECT_EQ(processor.GetErrorText(), c.m_error);
    } else if (!c.m_bSucceeds) {
        EXPECT_NE(processor.GetErrorText(), "");
    }
    // The library's complaints reach the user through the error text only.
    EXPECT_EQ(console, "");
}

// ZeroFirstByte passes its length, 18, because the C string would otherwise end at once and repeat
// the Empty case. The last two cases must succeed: xsl:message does not stop a transform unless it
// asks to terminate, and an empty result is no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StylesheetFileTest,
    ::testing::Values(
        StylesheetCase{"Empty", "", false, "XSLT data jsou prázdná !!!!!"},
        StylesheetCase{"ZeroFirstByte", std::string("\0<xsl:stylesheet/>", 18), false,
                       "XML nepřipouští nulový znak (řádek 1, sloupec 1)"},
        StylesheetCase{"NotWellFormed", "<xsl:stylesheet version=\"1.0\"", false, ""},
        StylesheetCase{"UnknownInstruction",
                       TextStylesheet("<xsl:template match=\"/\"><xsl:bogus/></xsl:template>"),
                       false, ""},
        StylesheetCase{"XsltError",
                       TextStylesheet("<xsl:template match=\"/\"><xsl:value-of "
                                      "select=\"no-such-function()\"/></xsl:template>"),
                       false, ""},
        StylesheetCase{"MessageIsNotPrinted",
                       TextStylesheet("<xsl:template match=\"/\"><xsl:message>note</xsl:message>"
                                      "ok</xsl:template>"),
                       true, ""},
        StylesheetCase{"EmptyOutput", TextStylesheet("<xsl:template match=\"/\"/>"), true, ""}),
    [](const auto &p) { return std::string(p.param.m_name); });

TEST_F(XmlProcessorTest, BrokenDocumentsFailQuietlyWithTheParserMessage) {
    const struct {
        // m_message is only a fragment to look for, since the library words the rest of the error
        // text.
        const char *m_name, *m_xml, *m_message;
    } cases[] = {
        {"NotWellFormed", "<vertano_data><R>", "input ended before all started tags"},
        {"MissingDtd", "<!DOCTYPE vertano_data SYSTEM \"nothere.dtd\"><vertano_data/>",
         "nothere.dtd"},
        {"UndefinedEntity", "<vertano_data>&nope;</vertano_data>", "nope"},
    };
    // Working from the temporary folder lets in.xml be a relative name and keeps nothere.dtd from
    // being found by chance in the folder the tests were started from.
    CCurrentDirectory cwd(m_dir.Path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        WriteFileBytes("in.xml", c.m_xml);
        CXmlProcessor processor(m_context);
        ASSERT_TRUE(processor.LoadXmlFile("in.xml"));
        testing::internal::CaptureStderr();
        // An EXPECT and not an ASSERT, because returning here would leave the stderr capture open.
        EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(processor.GetErrorText().find(c.m_message), std::string::npos)
            << processor.GetErrorText();
    }
}

TEST_F(XmlProcessorTest, MissingStylesheetFile) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    // The second path is a folder, the third is empty. The XML is loaded first in each pass, so
    // only the stylesheet can be the cause of the failure.
    for (const std::string &path : {m_dir / "missing.xsl", m_dir.Path(), std::string()}) {
        CXmlProcessor processor(m_context);
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        EXPECT_FALSE(processor.TransformWithXsltFile(path));
        EXPECT_EQ(processor.GetErrorText(), "Nepovedlo otevřít XSLT !!!");
    }
}

TEST_F(XmlProcessorTest, Utf16OutputArrivesWhole) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    ASSERT_TRUE(processor.TransformWithXslt(TextStylesheet(
        "<xsl:template match=\"/\">ab</xsl:template>", "method=\"text\" encoding=\"UTF-16\"")));
    std::string result = processor.GetResultText();
    // "ab" in UTF-16 after an optional byte-order mark: zero bytes inside the result.
    if (result.compare(0, 2, "\xFF\xFE") == 0 || result.compare(0, 2, "\xFE\xFF") == 0)
        result.erase(0, 2);
    // Either byte order will do: 61 00 62 00 or 00 61 00 62. The explicit length 4 keeps the zero
    // bytes in the expected text, and a result cut off at its first zero byte matches neither.
    EXPECT_TRUE(result == std::string("a\0b\0", 4) || result == std::string("\0a\0b", 4))
        << testing::PrintToString(result);
}

// Characters windows-1250 lacks, invisible ones and those whose bytes the code page leaves
// undefined among them, become references in a windows-1250 result; those bytes in a
// windows-1250 input are no characters at all.
TEST_F(XmlProcessorTest, Windows1250HasNoInvisibleOrUndefinedCharacters) {
    // U+200B, U+0081, U+FEFF and the letter c with caron.
    WriteFileBytes(m_dir / "in.xml", "<t>a\xE2\x80\x8B"
                                     "b\xC2\x81"
                                     "c\xEF\xBB\xBF\xC4\x8D</t>");
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    // With no method given the output is XML, where a character missing from the encoding can be
    // written as a reference. Text output has no such notation.
    ASSERT_TRUE(processor.TransformWithXslt(
        TextStylesheet("<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>",
                       "encoding=\"windows-1250\"")));
    // The references are decimal: U+200B is 8203, U+0081 is 129 and U+FEFF is 65279. The letter
    // with caron exists in windows-1250 and arrives as the single byte E8. PrintToString on both
    // sides keeps such bytes readable in a failure message.
    EXPECT_EQ(testing::PrintToString(processor.GetResultText()),
              testing::PrintToString(std::string("<?xml version=\"1.0\" encoding=\"windows-1250\"?>"
                                                 "<t>a&#8203;b&#129;c&#65279;\xE8</t>")));

    // Each byte gets a document of its own, so one rejected byte cannot hide that another was
    // accepted. The processor is reused, each load replacing the data before it.
    for (const char byte : {'\x81', '\x83', '\x88', '\x90', '\x98'}) {
        WriteFileBytes(m_dir / "in.xml", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><t>" +
                                             std::string(1, byte) + "</t>");
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
        EXPECT_NE(processor.GetErrorText().find("invalid multi-byte sequence"), std::string::npos)
            << processor.GetErrorText();
    }
}

TEST_F(XmlProcessorTest, IncludesResolveBesideTheStylesheetThenInTheCurrentFolder) {
    // The stylesheet lives in a subfolder: a relative include names the file beside it, and
    // only when there is none there one in the current folder, as before stylesheets had a
    // location of their own.
    ::mkdir((m_dir / "sub").c_str(), 0755);
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    // inc.xsl exists in both folders with different texts, so the result tells which one was
    // taken. only.xsl exists in the current folder alone and proves the fallback.
    WriteFileBytes(m_dir / "inc.xsl",
                   TextStylesheet("<xsl:template name=\"i\">from cwd</xsl:template>"));
    WriteFileBytes(m_dir / "sub/inc.xsl",
                   TextStylesheet("<xsl:template name=\"i\">from sub</xsl:template>"));
    WriteFileBytes(m_dir / "only.xsl",
                   TextStylesheet("<xsl:template name=\"o\">only in cwd</xsl:template>"));
    WriteFileBytes(m_dir / "sub/main.xsl",
                   TextStylesheet("<xsl:include href=\"inc.xsl\"/><xsl:include href=\"only.xsl\"/>"
                                  "<xsl:template match=\"/\"><xsl:call-template name=\"i\"/>, "
                                  "<xsl:call-template name=\"o\"/></xsl:template>"));
    CCurrentDirectory cwd(m_dir.Path());
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile("in.xml"));
    ASSERT_TRUE(processor.TransformWithXsltFile("sub/main.xsl")) << processor.GetErrorText();
    EXPECT_EQ(processor.GetResultText(), "from sub, only in cwd");
}

TEST_F(XmlProcessorTest, TwoProcessorsOneAfterAnother) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    // Each pass destroys its processor before the next is built, so whatever the destructor
    // releases must not be missing for a later processor.
    for (int run = 0; run < 3; ++run) {
        CXmlProcessor processor(m_context);
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        ASSERT_TRUE(processor.TransformWithXslt(kCountRows)) << "run " << run;
        EXPECT_EQ(processor.GetResultText(), "rows=2");
    }
}

// Nested(2) gives one e element inside another with "x" in the middle. Elements passed in inside
// deepen the document beyond levels.
std::string Nested(size_t levels, const std::string &inside = "x") {
    std::string text;
    for (size_t i = 0; i < levels; ++i)
        text += "<e>";
    text += inside;
    for (size_t i = 0; i < levels; ++i)
        text += "</e>";
    return text;
}

TEST_F(XmlProcessorTest, DocumentsNestedTooDeepAreRefused) {
    const char kDeep[] = "the document nests elements deeper than 10000 levels";
    const struct {
        const char *m_name;
        std::string m_xml;
        // Exactly 10000 levels are allowed. MarkupThatIsNoTag reaches 9999 + 1 = 10000 and passes
        // only if none of its tag-like text is counted. ElementsFromAnEntity has 9999 levels
        // around the reference and the entity adds two, which makes 10001, so counting the tags in
        // the document's body is not enough.
        bool m_bRefused;
    } cases[] = {
        {"TenThousand", Nested(10000), false},
        {"OneMore", Nested(10001), true},
        {"EmptyElementOneMore", Nested(10000, "<e/>"), true},
        {"AMillion", Nested(1000000), true},
        // None of this is a tag: a '/>' or '>' in a value, tags in a comment, a CDATA section,
        // a processing instruction, a document type declaration.
        {"MarkupThatIsNoTag",
         "<!DOCTYPE e [<!-- <e> ] > --><!ENTITY t \"]>\">]>" +
             Nested(9999, "<e a=\"/>\" b='>'><!--<e><e>--><![CDATA[<e><e>]]><?p <e>?>&t;</e>"),
         false},
        // Elements that only an entity's expansion shows.
        {"ElementsFromAnEntity", "<!DOCTYPE e [<!ENTITY d \"<e><e/></e>\">]>" + Nested(9999, "&d;"),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        WriteFileBytes(m_dir / "in.xml", c.m_xml);
        CXmlProcessor processor(m_context);
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        // The root of an accepted document is e, not vertano_data, so kCountRows finds nothing and
        // gives "rows=0".
        EXPECT_EQ(processor.TransformWithXslt(kCountRows), !c.m_bRefused);
        if (c.m_bRefused)
            EXPECT_EQ(processor.GetErrorText(), kDeep);
        else
            EXPECT_EQ(processor.GetResultText(), "rows=0") << processor.GetErrorText();
    }
}

// An expression nested `levels` deep, alternating parentheses and predicates.
std::string NestedExpression(size_t levels) {
    // Even steps open a parenthesis and odd steps a predicate, so three levels give (*[(1)]).
    // Closers go in at the front to mirror the openers.
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) {
        open += i % 2 ? "*[" : "(";
        close.insert(0, i % 2 ? "]" : ")");
    }
    return open + "1" + close;
}

TEST_F(XmlProcessorTest, StylesheetsBeyondTheLimitsAreRefused) {
    const char kNesting[] =
        "an expression in the stylesheet nests parentheses and brackets deeper than 1000 levels";
    const char kDeep[] = "the stylesheet nests elements deeper than 10000 levels";
    const std::string parens(1001, '(');
    // Each reference stands for an opening parenthesis, so the stylesheet's source shows none. The
    // nesting has to be measured after references are resolved.
    const std::string charRefs = [] {
        std::string refs;
        for (int i = 0; i < 1001; ++i)
            refs += "&#40;";
        return refs;
    }();
    const struct {
        const char *m_name;
        std::string m_body;
        // nullptr means that the stylesheet must be accepted. The call of count() is a level
        // itself, so Nesting1000 is 1 + 999 levels, the deepest allowed. Parentheses in a string
        // literal do not count. ParenthesesAsReferences never closes what it opens, yet the
        // nesting error must win over a complaint about syntax.
        const char *m_error;
    } cases[] = {
        {"Nesting1000", "<xsl:value-of select=\"count(" + NestedExpression(999) + ")\"/>", nullptr},
        {"Nesting1001", "<xsl:value-of select=\"" + NestedExpression(1001) + "\"/>", kNesting},
        {"ParenthesesInAString", "<xsl:value-of select=\"string-length('" + parens + "')\"/>",
         nullptr},
        {"ParenthesesAsReferences", "<xsl:value-of select=\"" + charRefs + "1\"/>", kNesting},
        {"InAValueTemplate", "<out a=\"{" + NestedExpression(1001) + "}\"/>", kNesting},
        {"ThirtyThousand", "<xsl:value-of select=\"" + NestedExpression(30000) + "\"/>", kNesting},
        {"ElementsNested10001", Nested(10001), kDeep},
    };
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        CXmlProcessor processor(m_context);
        ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        const bool bDone = processor.TransformWithXslt(
            TextStylesheet("<xsl:template match=\"/\">" + c.m_body + "</xsl:template>"));
        EXPECT_EQ(bDone, c.m_error == nullptr) << processor.GetErrorText();
        if (c.m_error != nullptr) {
            EXPECT_EQ(processor.GetErrorText(), c.m_error);
        }
    }
}

// A template that calls itself `depth` times with one parameter, then writes "bottom"; with
// no depth it never stops.
std::string Recursion(const std::string &depth) {
    // The less-than sign is escaped because an attribute value may not contain it bare. With depth
    // "3" the template calls itself for i = 0, 1 and 2 and writes at i = 3.
    const std::string test = depth.empty() ? "true()" : "$i &lt; " + depth;
    return TextStylesheet("<xsl:template match=\"/\"><xsl:call-template name=\"down\">"
                          "<xsl:with-param name=\"i\" select=\"0\"/></xsl:call-template>"
                          "</xsl:template><xsl:template name=\"down\"><xsl:param name=\"i\"/>"
                          "<xsl:choose><xsl:when test=\"" +
                          test +
                          "\"><xsl:call-template name=\"down\"><xsl:with-param name=\"i\" "
                          "select=\"$i + 1\"/></xsl:call-template></xsl:when>"
                          "<xsl:otherwise>bottom</xsl:otherwise></xsl:choose></xsl:template>");
}

TEST_F(XmlProcessorTest, TemplateRecursionIsBounded) {
    WriteFileBytes(m_dir / "in.xml", kRowsXml);
    CXmlProcessor processor(m_context);
    ASSERT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
    // The bound counts stack frames, not template calls. These depths show what must still work,
    // not where exactly the bound lies.
    for (const char *depth : {"2000", "10000"}) {
        SCOPED_TRACE(depth);
        ASSERT_TRUE(processor.TransformWithXslt(Recursion(depth))) << processor.GetErrorText();
        EXPECT_EQ(processor.GetResultText(), "bottom");
    }
    // The template that runs when it is stopped, by its name or its pattern; a stylesheet
    // held as text has no file.
    const struct {
        std::string m_stylesheet;
        // The column is the one just past the start tag of the template named. In the second case
        // that tag ends at 106 + 24 = 130, hence 131; in the first the "down" tag ends at 259,
        // hence 260. An edit to the text in TextStylesheet or Recursion moves both or one of them.
        const char *m_error;
    } endless[] = {
        {Recursion(""), "the templates recurse deeper than 100000 stack frames, in xsl:template "
                        "name=\"down\" (Occurred in an unknown entity, at line 1, column 260.)"},
        {TextStylesheet("<xsl:template match=\"/\"><xsl:apply-templates select=\".\"/>"
                        "</xsl:template>"),
         "the templates recurse deeper than 100000 stack frames, in xsl:template match=\"/\" "
         "(Occurred in an unknown entity, at line 1, column 131.)"},
    };
    for (const auto &c : endless) {
        EXPECT_FALSE(processor.TransformWithXslt(c.m_stylesheet));
        EXPECT_EQ(processor.GetErrorText(), c.m_error);
    }
    // The stopped transformation leaves the processor as good as before.
    ASSERT_TRUE(processor.TransformWithXslt(Recursion("3"))) << processor.GetErrorText();
    EXPECT_EQ(processor.GetResultText(), "bottom");
}

TEST_F(XmlProcessorTest, FileTooLargeForMemoryIsAReadError) {
    // A sparse file far larger than the machine's memory.
    const std::string path = m_dir / "huge.xml";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The cast is needed because shifting an int by 42 is undefined. ftruncate sets the length
    // without writing data, and a file system that refuses such a length skips the test.
    const bool sparse = ::ftruncate(fd, off_t(1) << 42) == 0;
    ::close(fd);
    if (!sparse)
        GTEST_SKIP() << "this file system cannot hold a sparse 4 TiB file";
    CXmlProcessor processor(m_context);
    EXPECT_FALSE(processor.LoadXmlFile(path));
    // The file opens but cannot be read, which goes to the user as one Error message and leaves
    // the error text empty. The processor then still counts as having no data.
    EXPECT_EQ(processor.GetErrorText(), "");
    ASSERT_EQ(m_ui.m_shown.size(), 1u);
    EXPECT_EQ(m_ui.m_shown[0].m_kind, CRecordingUserInterface::CShown::Error);
    EXPECT_FALSE(processor.TransformWithXslt(kCountRows));
    EXPECT_EQ(processor.GetErrorText(), "Data nejsou naplněna !!!!!");
}

} // namespace
