/*
 * Runs the file-to-file transformation of CTransport on real files in a temporary directory and
 * checks the return value, the text left behind, the bytes on disk and the busy cursor. A table of
 * cases drives one parameterized test: it lays out the input files, sets the three paths, calls
 * RunFileMode and then compares. Two separate tests cover what the table does not express: the
 * library's message inside the error text, and a write failure that leaves RunFileMode as an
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

// The byte 8A is not valid UTF-8 on its own, so the document parses properly only if its declared
// encoding is honoured.
const char kXml[] = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>"
                    "<vertano_data><TEST><nazev>\x8Aroub</nazev></TEST></vertano_data>";
// Text output adds no XML declaration or tags, so the result can be compared byte for byte. Input
// and output encodings differ, which makes the run recode the letter.
const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\">[<xsl:value-of select=\"//nazev\"/>]</xsl:template>"
    "</xsl:stylesheet>";
// What the stylesheet makes of the document: the windows-1250 byte 8A is the letter Š.
const char kResult[] = "[\xC5\xA0roub]";
// 45 bytes against the 8 of kResult: a file overwritten without truncation would keep 37 old bytes
// at its end. In failing cases the same text shows that the existing file was left alone.
const char kOldResult[] = "an old result that is longer than the new one";

// The error text a case expects: the whole text, or only its beginning when the rest is the
// library's own words.
struct CExpectedError {
    // Both constructors are implicit so that a table row can give a literal or a concatenated
    // string. A literal could not reach this type through std::string, because that would take two
    // user-defined conversions.
    CExpectedError(const char *text_) : m_text(text_) {}
    CExpectedError(std::string text_) : m_text(std::move(text_)) {}
    std::string m_text;
    bool m_bBeginningOnly = false;
};

CExpectedError BeginsWith(std::string text) {
    CExpectedError error(std::move(text));
    error.m_bBeginningOnly = true;
    return error;
}

// A result file that must not exist after the run.
const std::optional<std::string> kNoResultFile;

// An aggregate filled by position, so a new or moved member means changing each row of the table.
struct FileModeCase {
    const char *m_name;
    // What the folder holds before the run; a missing key is no file.
    std::string m_xmlPath, m_xml, m_xsltPath, m_xslt, m_resultPath;
    bool m_bOldResult; // an existing result file with kOldResult
    bool m_bSucceeds;
    // Compared with GetErrorText even when the run succeeds: with an empty result path that text
    // is the transformed output itself.
    CExpectedError m_error;
    std::optional<std::string> m_result; // the content of the result file, or kNoResultFile
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// dumping the object's bytes.
void PrintTo(const FileModeCase &c, std::ostream *os) {
    *os << c.m_name;
}

class FileModeTest : public ::testing::TestWithParam<FileModeCase> {
protected:
    CTempDir m_dir;
    CRecordingUserInterface m_ui;
    // Built from m_ui, so it must stay declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    CRunContext m_context{m_ui};
};

TEST_P(FileModeTest, Run) {
    const FileModeCase &c = GetParam();
    ::mkdir((m_dir / "folder").c_str(), 0755);
    // The second condition lets EmptyXmlFile create a file of zero bytes, while an empty m_xml
    // with another path creates none.
    if (!c.m_xml.empty() || c.m_xmlPath == "in.xml")
        WriteFileBytes(m_dir / "in.xml", c.m_xml);
    if (c.m_xsltPath == "s.xsl")
        WriteFileBytes(m_dir / "s.xsl", c.m_xslt);
    if (c.m_bOldResult)
        WriteFileBytes(m_dir / "out.txt", kOldResult);

    // The rows use relative paths, which have to resolve inside the temporary directory when the
    // run opens them.
    CCurrentDirectory cwd(m_dir.Path());
    CTransport transport(m_context);
    transport.SetXmlFile(c.m_xmlPath);
    transport.SetXsltFile(c.m_xsltPath);
    transport.SetResultFile(c.m_resultPath);
    EXPECT_EQ(transport.RunFileMode(), c.m_bSucceeds);
    if (c.m_error.m_bBeginningOnly) {
        // A text shorter than the expected beginning just compares unequal, since substr clamps
        // the length.
        EXPECT_EQ(transport.GetErrorText().substr(0, c.m_error.m_text.size()), c.m_error.m_text);
    } else {
        EXPECT_EQ(transport.GetErrorText(), c.m_error.m_text);
    }

    if (!c.m_result) {
        // The check looks at out.txt whatever result path the row gave, so rows with another or no
        // path also prove that nothing was written there.
        EXPECT_FALSE(FileExists(m_dir / "out.txt"));
    } else {
        EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), *c.m_result);
    }
    // The inputs are only read.
    if (c.m_xmlPath == "in.xml") {
        // For ResultIsTheXmlFile this shows that the run refused before it opened the document for
        // writing.
        EXPECT_EQ(ReadFileBytes(m_dir / "in.xml"), c.m_xml);
    }
    // The busy cursor was shown once and is gone again.
    EXPECT_EQ(m_ui.m_waitCount, 1);
    EXPECT_EQ(m_ui.m_waitDepth, 0);
    // Failures are reported through the return value and the text, with nothing shown to the user.
    EXPECT_TRUE(m_ui.m_shown.empty());
}

// Ends with the open bracket, so a row appends the reason and the closing "]", or stops here when
// the reason comes from the library.
const std::string kTransformFailed = "Nepovedlo se transformovat XML !!!\nChyba : [";

// Rows with a bad input or stylesheet expect kOldResult, so the result file must not be truncated
// before those have been accepted. "./in.xml" and "in.xml" differ as strings but name one file, so
// comparing the paths as text would not be enough. The name generator needs unique names made of
// letters, digits and underscores.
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
    [](const auto &p) { return std::string(p.param.m_name); });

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
    // With an empty message the text would be the prefix plus "]", exactly size() + 1, so anything
    // longer contains a message.
    EXPECT_GT(error.size(), kTransformFailed.size() + 1); // the library said something
}

TEST(FileModeRun, WriteFailureRaisesAndLeavesNoBusyCursor) {
    CTempDir dir;
    WriteFileBytes(dir / "in.xml", kXml);
    WriteFileBytes(dir / "s.xsl", kStylesheet);
    CRecordingUserInterface ui;
    CRunContext context(ui);
    CTransport transport(context);
    transport.SetXmlFile(dir / "in.xml");
    transport.SetXsltFile(dir / "s.xsl");
    // On Linux this device opens normally but fails writes with "no space left", unlike the
    // missing folder in the table, where RunFileMode returns false with a text.
    transport.SetResultFile("/dev/full");
    EXPECT_THROW(transport.RunFileMode(), CFileException);
    // The wait state has to be released while the exception unwinds, as no normal return takes
    // place.
    EXPECT_EQ(ui.m_waitDepth, 0);
    EXPECT_EQ(transport.GetErrorText(), "");
}

} // namespace
