/*
 * Runs an XSLT transformation from files on disk through CTransport::RunFileMode and checks the
 * return value, the text left behind, the result file and the busy cursor. A table of cases drives
 * one shared test body, which builds a temporary folder, runs once with relative paths and
 * compares what is left. Two standalone tests use absolute input paths and cover what the table
 * does not: that the library's message reaches the error text, and that a failed write raises an
 * exception.
 */
#include "platform/Exceptions.h"
#include "platform/RunContext.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

// The escape \x8A ends at the r, which is no hex digit, so the name is one windows-1250 byte
// followed by "roub".
const char kXml[] = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>"
                    "<vertano_data><TEST><nazev>\x8Aroub</nazev></TEST></vertano_data>";
// The square brackets make stray or missing output around the value visible, and the UTF-8 output
// forces a change of encoding from the input.
const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\">[<xsl:value-of select=\"//nazev\"/>]</xsl:template>"
    "</xsl:stylesheet>";
// What the stylesheet makes of the document: the windows-1250 byte 8A is the letter Š.
const char kResult[] = "[\xC5\xA0roub]";
// At 45 bytes against the 8 of kResult, it would leave a 37-byte tail if the file were overwritten
// without being truncated.
const char kOldResult[] = "an old result that is longer than the new one";

// The error text a case expects: the whole text, or only its beginning when the rest is the
// library's own words.
struct ExpectedError {
    // Both constructors are implicit so that a table row can give a plain literal or a joined
    // std::string; a literal could not reach ExpectedError through std::string, as that takes two
    // user-defined conversions.
    ExpectedError(const char *text_) : text(text_) {}
    ExpectedError(std::string text_) : text(std::move(text_)) {}
    std::string text;
    bool bBeginningOnly = false;
};

ExpectedError BeginsWith(std::string text) {
    ExpectedError error(std::move(text));
    error.bBeginningOnly = true;
    return error;
}

// A result file that must not exist after the run.
const std::optional<std::string> kNoResultFile;

// The table fills this by position, so a change in the order of the fields must be carried into
// each row.
struct FileModeCase {
    const char *name;
    // What the folder holds before the run; a missing key is no file.
    std::string xmlPath, xml, xsltPath, xslt, resultPath;
    bool bOldResult; // an existing result file with kOldResult
    bool bSucceeds;
    // Compared with GetErrorText after successful runs too: without a result path that text is the
    // transformed output itself, so NoResultPathWritesNothing expects kResult here.
    ExpectedError error;
    std::optional<std::string> result; // the content of the result file, or kNoResultFile
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileModeCase.
void PrintTo(const FileModeCase &c, std::ostream *os) {
    *os << c.name;
}

class FileModeTest : public ::testing::TestWithParam<FileModeCase> {
protected:
    CTempDir dir;
    CRecordingUserInterface ui;
    // Members are initialised in order of declaration, so ui has to stay above context, which is
    // built from it.
    CRunContext context{ui};
};

TEST_P(FileModeTest, Run) {
    const FileModeCase &c = GetParam();
    ::mkdir((dir / "folder").c_str(), 0755);
    // The path test lets EmptyXmlFile create a zero-byte in.xml, while MissingXmlFile, with empty
    // content and another path, creates none.
    if (!c.xml.empty() || c.xmlPath == "in.xml")
        WriteFileBytes(dir / "in.xml", c.xml);
    if (c.xsltPath == "s.xsl")
        WriteFileBytes(dir / "s.xsl", c.xslt);
    if (c.bOldResult)
        WriteFileBytes(dir / "out.txt", kOldResult);

    // The cases name their files relative to the temporary folder, so it must be the current one
    // before the run.
    CCurrentDirectory cwd(dir.Path());
    CTransport transport(context);
    transport.SetXmlFile(c.xmlPath);
    transport.SetXsltFile(c.xsltPath);
    transport.SetResultFile(c.resultPath);
    EXPECT_EQ(transport.RunFileMode(), c.bSucceeds);
    if (c.error.bBeginningOnly) {
        // A text shorter than the expected beginning simply compares unequal, since substr from
        // position 0 cannot throw.
        EXPECT_EQ(transport.GetErrorText().substr(0, c.error.text.size()), c.error.text);
    } else {
        EXPECT_EQ(transport.GetErrorText(), c.error.text);
    }

    // An empty optional demands that out.txt is absent, which differs from an empty string.
    // Failing cases with an old result expect kOldResult, proving that the failed run left it
    // untouched.
    if (!c.result) {
        EXPECT_FALSE(FileExists(dir / "out.txt"));
    } else {
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), *c.result);
    }
    // The inputs are only read.
    if (c.xmlPath == "in.xml") {
        // This also guards ResultIsTheXmlFile, where "./in.xml" names the input by another
        // spelling and the run must refuse before writing to it.
        EXPECT_EQ(ReadFileBytes(dir / "in.xml"), c.xml);
    }
    // The busy cursor was shown once and is gone again.
    EXPECT_EQ(ui.waitCount, 1);
    EXPECT_EQ(ui.waitDepth, 0);
    // Failures are reported through the return value and the error text alone, so nothing may be
    // recorded here even in failing cases.
    EXPECT_TRUE(ui.shown.empty());
}

// A std::string rather than a char array, so that the rows can append to it with +; they also
// supply the closing bracket.
const std::string kTransformFailed = "Nepovedlo se transformovat XML !!!\nChyba : [";

// The lambda turns the name of each case into the test's name, so names must be unique and hold
// only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileModeTest,
    ::testing::Values(
        // The result goes into its file as it is made: the run's text is left empty.
        FileModeCase{"Success", "in.xml", kXml, "s.xsl", kStylesheet, "out.txt", false, true, "",
                     kResult},
        FileModeCase{"ResultTruncatedAndReplaced", "in.xml", kXml, "s.xsl", kStylesheet, "out.txt",
                     true, true, "", kResult},
        FileModeCase{"NoResultPathWritesNothing", "in.xml", kXml, "s.xsl", kStylesheet, "", false,
                     true, kResult, kNoResultFile},
        FileModeCase{"EmptyXmlPath", "", "", "s.xsl", kStylesheet, "out.txt", true, false,
                     "Není zadán vstupní XML soubor !!!", kOldResult},
        FileModeCase{"MissingXmlFile", "missing.xml", "", "s.xsl", kStylesheet, "out.txt", true,
                     false, "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otevřít XML !!!]",
                     kOldResult},
        FileModeCase{"XmlPathIsAFolder", "folder", "", "s.xsl", kStylesheet, "out.txt", true, false,
                     "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otevřít XML !!!]",
                     kOldResult},
        FileModeCase{"XmlPathWithTrailingBlank", "in.xml ", "", "s.xsl", kStylesheet, "out.txt",
                     false, false,
                     "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otevřít XML !!!]",
                     kNoResultFile},
        FileModeCase{"EmptyXsltPath", "in.xml", kXml, "", "", "out.txt", true, false,
                     kTransformFailed + "Nepovedlo otevřít XSLT !!!]", kOldResult},
        FileModeCase{"EmptyStylesheet", "in.xml", kXml, "s.xsl", "", "out.txt", true, false,
                     kTransformFailed + "XSLT data jsou prázdná !!!!!]", kOldResult},
        FileModeCase{"StylesheetNotWellFormed", "in.xml", kXml, "s.xsl", "<xsl:stylesheet",
                     "out.txt", true, false, BeginsWith(kTransformFailed), kOldResult},
        FileModeCase{"EmptyXmlFile", "in.xml", "", "s.xsl", kStylesheet, "out.txt", true, false,
                     BeginsWith(kTransformFailed), kOldResult},
        FileModeCase{"ResultFolderMissing", "in.xml", kXml, "s.xsl", kStylesheet,
                     "no-such-folder/out.txt", false, false,
                     "Nepovedlo se uložit trasformované XML !!! ", kNoResultFile},
        FileModeCase{"ResultPathIsAFolder", "in.xml", kXml, "s.xsl", kStylesheet, "folder", false,
                     false, "Nepovedlo se uložit trasformované XML !!! ", kNoResultFile},
        FileModeCase{"ResultIsTheXmlFile", "in.xml", kXml, "s.xsl", kStylesheet, "./in.xml", true,
                     false, "Výsledný soubor je zároveň XML souborem !!!", kOldResult}),
    [](const auto &p) { return std::string(p.param.name); });

// The table checks only the beginning of this error, because the rest is the library's wording;
// here the remainder must be present and closed by a bracket.
TEST(FileModeRun, ErrorTextOfAFailedTransformationCarriesTheLibraryMessage) {
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", kXml);
    WriteFileBytes(dir / "s.xsl", "<xsl:stylesheet");
    CRunContext context;
    CTransport transport(context);
    transport.SetXmlFile(dir / "in.xml");
    transport.SetXsltFile(dir / "s.xsl");
    ASSERT_FALSE(transport.RunFileMode());
    const std::string error = transport.GetErrorText();
    ASSERT_EQ(error.back(), ']');
    // The prefix plus the closing bracket is exactly size() + 1 characters, so anything longer
    // means a message that is not empty.
    EXPECT_GT(error.size(), kTransformFailed.size() + 1); // the library said something
}

// On Linux /dev/full can be opened but fails writes with "no space left", so the error arises
// after opening. Unlike a result path that cannot be opened, which returns false with a text, this
// throws CFileException and leaves the text empty. The wait depth must still return to 0 as the
// exception passes through.
TEST(FileModeRun, WriteFailureRaisesAndLeavesNoBusyCursor) {
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", kXml);
    WriteFileBytes(dir / "s.xsl", kStylesheet);
    CRecordingUserInterface ui;
    CRunContext context(ui);
    CTransport transport(context);
    transport.SetXmlFile(dir / "in.xml");
    transport.SetXsltFile(dir / "s.xsl");
    transport.SetResultFile("/dev/full");
    EXPECT_THROW(transport.RunFileMode(), CFileException);
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_EQ(transport.GetErrorText(), "");
}

} // namespace
