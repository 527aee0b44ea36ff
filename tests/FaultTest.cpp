// Hostile values, failing devices and servers: every case ends with a message, and files the
// run does not name, or could not finish, keep what they held.

#include "platform/Exceptions.h"
#include "platform/RunContext.h"
#include "res/resource.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "transfer/TransferCommand.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the text of every grandchild of vertano_data, a column of a row in these documents,
// followed by a bar: one row with the one value a gives "a|". The output is UTF-8 text without
// markup, so the tests can compare a result byte for byte with the value they stored.
const char kTextStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
    "<xsl:for-each select=\"/vertano_data/*/*\"><xsl:value-of select=\".\"/>|</xsl:for-each>"
    "</xsl:template></xsl:stylesheet>";

// How a message starts when the XML could not be built from the query. A failed transformation
// starts with other words, so this prefix also tells at which stage a run stopped.
const char kBuildFailed[] = "Nepovedlo se vytvorit XML !!!\nChyba : [";

// Each test here sends values through the whole database mode, from an SQLite table over the XML
// file to the result. The transport is a member, so that a test can still ask it for the error
// text after RunOn has returned.
class HostileValueTest : public ::testing::Test {
protected:
    // The process id in the table's name keeps test processes that run side by side on the same
    // data source from dropping each other's table. The connection opened here serves the
    // transfer; the table itself is made and dropped through Execute.
    void SetUp() override {
        m_table = "ubix_hostile_" + std::to_string(::getpid());
        WriteFileBytes(m_dir / "s.xsl", kTextStylesheet);
        m_database.OpenEx(SqliteSource().m_dsn, "", "");
    }
    // IF EXISTS, because a test can end before RunOn has created the table.
    void TearDown() override { Execute(SqliteSource(), {"DROP TABLE IF EXISTS " + m_table}); }

    // Stores one value (an SQL expression) in a one-column table and runs the transfer on it.
    bool RunOn(const std::string &expression, const std::string &column = "v") {
        // The table is dropped first since a test may call RunOn several times. The expression
        // goes into the statement as it is, so SQLite evaluates char(1) or replace(...) itself; a
        // caller with plain text brings its own apostrophes. The quotes around the column name let
        // it hold letters outside ASCII.
        Execute(SqliteSource(), {"DROP TABLE IF EXISTS " + m_table,
                                 "CREATE TABLE " + m_table + " (\"" + column + "\" TEXT)",
                                 "INSERT INTO " + m_table + " VALUES (" + expression + ")"});
        // A fresh transport for each value, so that the error text of the case before cannot be
        // taken for this one's.
        m_transport = CTransport(m_context);
        m_transport.SetXmlFile(m_dir / "out.xml");
        m_transport.SetXsltFile(m_dir / "s.xsl");
        m_transport.SetResultFile(m_dir / "out.txt");
        ::unlink((m_dir / "out.xml").c_str());
        ::unlink((m_dir / "out.txt").c_str());
        // Both output files were removed just before, so one that exists afterwards was made by
        // this run. The name R becomes the element of each row, as in <R><v>...</v></R>.
        return m_transport.RunDatabaseMode(&m_database, "R", "SELECT * FROM " + m_table);
    }

    CTempDir m_dir;
    std::string m_table;
    CDatabase m_database;
    CRunContext m_context;
    // Has to stay below m_context, which its initializer takes: members are built in the order of
    // their declaration and destroyed in reverse.
    CTransport m_transport{m_context};
};

TEST_F(HostileValueTest, CharactersXmlCannotHoldAreRefusedByName) {
    // XML 1.0 has no place for these characters, not even as a reference: of the controls below
    // U+0020 it takes tab, line feed and carriage return, and U+FFFF is excluded as well. The
    // value therefore has to be refused, as escaping cannot save it.
    const struct {
        const char *m_expression;
        const char *m_character;
    } cases[] = {
        {"'a' || char(1) || 'b'", "U+0001"},
        {"char(27) || '[31m'", "U+001B"},
        {"'x' || char(65535)", "U+FFFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_expression);
        EXPECT_FALSE(RunOn(c.m_expression));
        const std::string error = m_transport.GetErrorText();
        // sizeof counts the terminating zero of the array, hence the 1 taken off to compare just
        // the visible characters.
        EXPECT_EQ(error.substr(0, sizeof kBuildFailed - 1), kBuildFailed);
        EXPECT_NE(error.find(c.m_character), std::string::npos) << error;
        // The message names the column too, in quotes, so that a user can find the value in a wide
        // table.
        EXPECT_NE(error.find("\"v\""), std::string::npos) << error;
        // Refused before any file was opened.
        EXPECT_FALSE(FileExists(m_dir / "out.xml"));
        EXPECT_FALSE(FileExists(m_dir / "out.txt"));
    }
}

TEST_F(HostileValueTest, ZeroByteInsideAText) {
    // The SQLite driver itself ends a text at its first zero byte, before the value reaches
    // the program: what arrives is the part in front of it. (A driver that hands over the
    // zero byte has the value refused as above, with U+0000 named.)
    ASSERT_TRUE(RunOn("CAST(X'610062' AS TEXT)")) << m_transport.GetErrorText();
    // X'610062' is the letter a, a zero byte and the letter b; the result ends after the a.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "a|");
}

TEST_F(HostileValueTest, CharactersOutsideWindows1250ArriveAsReferences) {
    // An emoji outside the basic plane, Cyrillic, and tab / line feed, which XML keeps.
    const std::string value = "\xF0\x9F\x98\x80 \xD0\x9F\xD1\x80\xD0\xB8 a\tb\nc";
    ASSERT_TRUE(RunOn("'" + value + "'")) << m_transport.GetErrorText();
    const std::string xml = ReadFileBytes(m_dir / "out.xml");
    // The emoji is one reference to its code point, U+1F600; two references to the halves of its
    // UTF-16 surrogate pair would not be well-formed XML. Tab and line feed stand in the element's
    // text as they are.
    EXPECT_NE(xml.find("<v>&#x1F600; &#x41F;&#x440;&#x438; a\tb\nc</v>"), std::string::npos) << xml;
    // The references are gone again: the parser resolves them, and the UTF-8 result holds the very
    // bytes that were stored.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), value + "|");
}

TEST_F(HostileValueTest, TenMegabyteValueArrivesWhole) {
    // zeroblob(5000000) in hex is ten million digits 0; each pair of them is replaced by one
    // letter of two UTF-8 bytes, which makes five million letters and ten million bytes.
    ASSERT_TRUE(RunOn("replace(hex(zeroblob(5000000)), '00', '\xC5\x99')"))
        << m_transport.GetErrorText();
    std::string expected;
    for (int i = 0; i < 5000000; ++i)
        expected += "\xC5\x99";
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), expected + "|");
    // The letter has a place of its own in windows-1250, so it takes one byte in the XML file: the
    // size is that of the document with an empty v plus 5000000. Written as references, the
    // letters would take several times as much.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml").size(),
              std::string("<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\" ?>"
                          "<vertano_data><R><v></v></R></vertano_data>")
                      .size() +
                  5000000);
}

// That the test ends at all is part of what it shows: if the work for one reference grew with the
// length of the value, a million of them would not finish in any reasonable time.
TEST_F(HostileValueTest, LongValuesFullOfReferencesFinish) {
    // Every character here is written as a reference: &amp;, &lt; and, for Cyrillic, which
    // windows-1250 lacks, a character reference. A million of them in one value.
    for (const std::string piece : {"&", "<", "\xD0\x96"}) {
        SCOPED_TRACE(piece);
        std::string value;
        for (int i = 0; i < 1000000; ++i)
            value += piece;
        ASSERT_TRUE(RunOn("'" + value + "'")) << m_transport.GetErrorText();
        EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), value + "|");
    }
}

TEST_F(HostileValueTest, NameWindows1250CannotHoldIsRefused) {
    // A column name in Cyrillic is a valid XML name, but a windows-1250 document cannot spell
    // it, and a name has no character references.
    EXPECT_FALSE(RunOn("'x'", "\xD0\x98\xD0\xBC\xD1\x8F"));
    const std::string error = m_transport.GetErrorText();
    // The column was created with a capital first letter, U+0418, and the message spells the name
    // in small letters and gives U+0438: the name has been put in lower case by the time it is
    // checked.
    EXPECT_EQ(error, std::string(kBuildFailed) +
                         "the name \"\xD0\xB8\xD0\xBC\xD1\x8F\" holds the character U+0438, "
                         "which windows-1250 cannot represent]");
    EXPECT_FALSE(FileExists(m_dir / "out.xml"));
    EXPECT_FALSE(FileExists(m_dir / "out.txt"));
}

// Runs a server of its own, which the test stops in the middle of a long fetch.
class DyingServerTest : public ::testing::TestWithParam<std::string> {
protected:
    // The order matters: the server writes its port and login to the state file when it starts,
    // the DSN is built from these, and the table can be created once ODBCINI leads to that DSN.
    void SetUp() override {
        const CProcessResult started = RunProcess({Script(), "start", m_state});
        ASSERT_EQ(started.m_status, 0) << started.m_err;
        const std::string ini = ReadFileBytes(m_state);
        // Gives what stands between "key=" and the end of that line, so "port" in a file with the
        // line "port=5000" gives 5000. The key has to be in the file.
        auto value = [&](const std::string &key) {
            const size_t at = ini.find(key + "=") + key.size() + 1;
            return ini.substr(at, ini.find('\n', at) - at);
        };
        // A DSN of this test's own; the PostgreSQL driver fetches in portions of 500 rows. The
        // driver manager keeps what it read of odbc.ini by DSN name for a while, whatever the
        // file: each server's DSN has a name of its own.
        const std::string name = "UbixDying" + GetParam();
        // Starts with a line break because it is appended to another file's text, whose last line
        // may not end with one.
        std::string dsn = "\n[" + name + "]\n";
        if (GetParam() == "Postgres") {
            // With UseDeclareFetch the driver reads through a cursor, 500 rows at a time. That
            // leaves most of the 100000 rows on the server when it is stopped after the first
            // ones, which is what makes the fetch fail.
            dsn += "Driver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" + value("UBIX_PG_PORT") +
                   "\nDatabase=ubix\nUseDeclareFetch=1\nFetch=500\nSSLmode=disable\n";
            m_source = {"dying", name, value("UBIX_PG_USER"), value("UBIX_PG_PASSWORD")};
        } else {
            dsn += "Driver=MariaDB\nServer=127.0.0.1\nPort=" + value("UBIX_MARIADB_PORT") +
                   "\nDatabase=ubix\nCHARSET=utf8mb4\n";
            m_source = {"dying", name, value("UBIX_MARIADB_USER"), value("UBIX_MARIADB_PASSWORD")};
        }
        m_previousIni = ::getenv("ODBCINI");
        // The copy keeps the data sources that were there and adds the new one, and the file that
        // ODBCINI named is not changed. Its path is remembered for TearDown.
        WriteFileBytes(m_dir / "odbc.ini", ReadFileBytes(m_previousIni) + dsn);
        ::setenv("ODBCINI", (m_dir / "odbc.ini").c_str(), 1);
        // Comes after ODBCINI is set, since the DSN is defined in the new file alone. The last row
        // by id is 100000 with the text 'řádek 100000', which the test looks for at the end.
        Execute(m_source, {"CREATE TABLE long_rows (id INTEGER PRIMARY KEY, nazev VARCHAR(20))",
                           "INSERT INTO long_rows " + HundredThousandNumbers() +
                               "SELECT x, 'řádek ' || x FROM r"});
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped at its ASSERT. The path is then still
        // empty, and the environment, not yet changed, is left as it is.
        if (!m_previousIni.empty())
            ::setenv("ODBCINI", m_previousIni.c_str(), 1);
        RunProcess({Script(), "stop", m_state});
    }
    std::string Script() const {
        // The parameter chooses the server here and in SetUp; anything but "Postgres" means
        // MariaDB.
        return UBIX_SOURCE_DIR "/tests/support/" +
               std::string(GetParam() == "Postgres" ? "pg" : "mariadb") + "-server.sh";
    }
    // A failed ASSERT leaves this function and not the test that called it: the failure is
    // recorded and the caller goes on.
    void Control(const char *action) {
        const CProcessResult r = RunProcess({Script(), action, m_state});
        ASSERT_EQ(r.m_status, 0) << r.m_err;
    }

    CTempDir m_dir;
    // Built from m_dir, which therefore has to be declared above it.
    std::string m_state = m_dir / "server.state";
    CDataSource m_source;
    std::string m_previousIni;
};

// Stops the server once the transfer has read its first rows.
class CStoppingUserInterface : public CRecordingUserInterface {
public:
    // Called at most once, as RowsFetched empties it after the call. Left empty, the class behaves
    // like its base without stopping anything.
    std::function<void()> m_stop;
    void RowsFetched(unsigned long long rows) override {
        // Not before a row has arrived, and not when all 100000 have: a report of 500 rows stops
        // the server, while one of 100000 would come after the fetch, when stopping it proves
        // nothing.
        if (rows > 0 && rows < 100000 && m_stop) {
            m_stop();
            m_stop = nullptr;
        }
    }
};

// The request of the dialog's fields `texts`, with the database box ticked.
CTransferRequest DatabaseRequest(const std::map<int, CString> &texts) {
    // The request is read through a function from a field's id to its text, so no dialog is
    // needed. An id missing from the map gives an empty string, like a field left blank.
    return ReadTransferRequest(
        [&texts](int nId) {
            const auto found = texts.find(nId);
            return found == texts.end() ? CString() : found->second;
        },
        true);
}

// A first run loses its server in the middle of the fetch, a second one follows after the server
// is back. The stylesheet prints the number of rows and the text of the last one, so a result from
// half the rows could not pass for a full one.
TEST_P(DyingServerTest, ServerStoppedDuringTheFetch) {
    WriteFileBytes(
        m_dir / "s.xsl",
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
        "<xsl:value-of select=\"count(/vertano_data/R)\"/>|"
        "<xsl:value-of select=\"/vertano_data/R[last()]/nazev\"/>|"
        "</xsl:template></xsl:stylesheet>");
    // Something to lose: a run that fails has to leave these bytes in place.
    WriteFileBytes(m_dir / "out.txt", "old result");
    std::map<int, CString> texts = {{IDC_DSN, m_source.m_dsn},
                                    {IDC_USER, m_source.m_user},
                                    {IDC_PASSWORD, m_source.m_password},
                                    {IDC_SQL, "SELECT * FROM long_rows ORDER BY id"},
                                    {IDC_TABLE, "R"},
                                    {IDC_XSLT_FILE, m_dir / "s.xsl"},
                                    {IDC_RESULT_FILE, m_dir / "out.txt"}};
    CDatabase database;
    CStoppingUserInterface ui;
    ui.m_stop = [this] { Control("pause"); };
    CRunContext run(ui);
    CTransferRequest request = DatabaseRequest(texts);
    const CTransferResult ended = RunTransferCommand(request, database, run);
    const ETransferOutcome outcome = ended.m_outcome;
    // Holds for both outcomes. The same object is used for the second run, which thus has to
    // connect anew.
    EXPECT_FALSE(database.IsOpen());
    if (GetParam() == "MariaDb") {
        // The MariaDB driver has the whole result in memory before it hands over the first
        // row (in this driver version also with its NO_CACHE option): the server's end comes
        // too late to matter.
        EXPECT_EQ(outcome, ETransferOutcome::Succeeded);
        EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "100000|řádek 100000|");
    } else {
        EXPECT_EQ(outcome, ETransferOutcome::Exception);
        // The error is handed back in the result's text for the caller to show; the run itself put
        // nothing on the screen.
        EXPECT_TRUE(ui.m_shown.empty());
        EXPECT_NE(ended.m_strText.find("SQLSTATE"), std::string::npos) << ended.m_strText;
        EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "old result");
    }
    // Where the first run succeeded, the file already holds the text expected at the end. With the
    // old content back, the last check can pass only if the second run wrote the file.
    WriteFileBytes(m_dir / "out.txt", "old result");

    Control("resume");
    CRecordingUserInterface again;
    // This interface has no stop in it, so the second fetch runs through. The request is read
    // again from the same fields, with the same DSN.
    CRunContext againRun(again);
    CTransferRequest againRequest = DatabaseRequest(texts);
    EXPECT_EQ(RunTransferCommand(againRequest, database, againRun).m_outcome,
              ETransferOutcome::Succeeded);
    const std::string result = ReadFileBytes(m_dir / "out.txt");
    EXPECT_EQ(result, "100000|řádek 100000|");
}

// These spellings are compared in the fixture and in the test, and they are part of the DSN's
// name, so a change here has to be made there too.
INSTANTIATE_TEST_SUITE_P(Servers, DyingServerTest, ::testing::Values("Postgres", "MariaDb"),
                         DataSourceCaseName);

// l0 is "lol" and each further entity is ten references to the one before: l1 gives 10 of them, l2
// gives 100, l9 gives 1000000000, three thousand million characters from a document of less than a
// kilobyte.
std::string BillionLaughs() {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE vertano_data [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><vertano_data><R><v>&l9;</v></R></vertano_data>";
}

TEST(FaultCases, EntityExpansionIsRefused) {
    // Ten to the ninth expansions refused by the size of the text they would add, and a
    // hundred thousand small ones by the parser's limit on their number, instead of filling
    // memory.
    std::string manySmall = "<!DOCTYPE vertano_data [<!ENTITY a \"x\">]><vertano_data><R><v>";
    for (int i = 0; i < 100000; ++i)
        manySmall += "&a;";
    manySmall += "</v></R></vertano_data>";
    const struct {
        const char *m_name;
        std::string m_xml;
        const char *m_message;
    } cases[] = {
        {"BillionLaughs", BillionLaughs(), "entity by se rozvinuly na víc než 1000000 znaků"},
        {"ManySmall", manySmall, "entity expansions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        CTempDir dir;
        WriteFileBytes(dir / "in.xml", c.m_xml);
        WriteFileBytes(dir / "s.xsl", kTextStylesheet);
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(dir / "in.xml");
        transport.SetXsltFile(dir / "s.xsl");
        transport.SetResultFile(dir / "out.txt");
        EXPECT_FALSE(transport.RunFileMode());
        const std::string error = transport.GetErrorText();
        // rfind with the position 0 looks at the start of the text alone, so 0 means that the
        // message begins this way. Reading the XML file counts as part of the transformation here,
        // hence the other opening words.
        EXPECT_EQ(error.rfind("Nepovedlo se transformovat XML !!!\nChyba : [", 0), 0u) << error;
        EXPECT_NE(error.find(c.m_message), std::string::npos) << error;
        EXPECT_FALSE(FileExists(dir / "out.txt"));
    }
}

TEST(FaultCases, RunningOutOfMemoryIsSaidAndKeepsTheOldFiles) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for an address-space limit";
#endif
    CTempDir dir;
    // A hundred T elements, which the nested loops of the second stylesheet multiply.
    std::string rows;
    for (int i = 0; i < 100; ++i)
        rows += "<T><a>x</a></T>";
    WriteFileBytes(dir / "in.xml", "<vertano_data>" + rows + "</vertano_data>");
    // Both stylesheets begin with this. The first one starts with 16 characters and n = 40 and
    // doubles the string at each call, so it is heading for 16 * 2^40 characters, about 17.6
    // million million. The limit on memory is met long before that.
    const std::string header =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/>";
    // A string that doubles forty times: the library's error text for it was empty.
    WriteFileBytes(dir / "doubling.xsl",
                   header +
                       "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/>"
                       "<xsl:choose><xsl:when test=\"$n = 0\"><xsl:value-of select=\"$s\"/>"
                       "</xsl:when><xsl:otherwise><xsl:call-template name=\"d\">"
                       "<xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
                       "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
                       "</xsl:otherwise></xsl:choose></xsl:template><xsl:template match=\"/\">"
                       "<xsl:call-template name=\"d\"><xsl:with-param name=\"s\" "
                       "select=\"'0123456789abcdef'\"/><xsl:with-param name=\"n\" select=\"40\"/>"
                       "</xsl:call-template></xsl:template></xsl:stylesheet>");
    // A hundred million kilobytes of result: the library said it could not write them.
    std::string loops = "<xsl:variable name=\"t\" select=\"//T\"/><xsl:template match=\"/\">";
    // Four loops inside each other over the 100 T elements go round 100^4 = 100000000 times and
    // write 1000 characters each time.
    for (int i = 0; i < 4; ++i)
        loops += "<xsl:for-each select=\"$t\">";
    loops += std::string(1000, 'x');
    for (int i = 0; i < 4; ++i)
        loops += "</xsl:for-each>";
    WriteFileBytes(dir / "output.xsl", header + loops + "</xsl:template></xsl:stylesheet>");
    WriteFileBytes(dir / "out.xml", "old xml");
    WriteFileBytes(dir / "out.txt", "old result");
    // Taken when the last input has been written, so a difference found later was made by a run.
    // One snapshot serves all four runs, since none of them may change anything.
    const auto before = Snapshot(dir.Path());
    // prlimit and timeout each start the program named after them, and the limit of about 400 MB
    // of address space passes on to it. If timeout has to step in after 120 seconds, it ends with
    // a status of its own, 124, which the check for 2 does not take for a proper end.
    const std::vector<std::string> limited = {"/usr/bin/prlimit", "--as=400000000",
                                              "/usr/bin/timeout", "120", BatchProgram()};
    for (const char *stylesheet : {"doubling.xsl", "output.xsl"}) {
        for (const bool bDatabase : {false, true}) {
            SCOPED_TRACE(std::string(stylesheet) + (bDatabase ? " from the database" : ""));
            // The query gives a hundred rows of one column in a table named T, the same elements
            // that in.xml holds, so both stylesheets have the same work from either source. The
            // database runs also name out.xml, which exists and has to keep its old text.
            std::vector<std::string> args = limited;
            if (bDatabase)
                args.insert(args.end(),
                            {"--database", "--dsn", SqliteSource().m_dsn, "--sql",
                             "SELECT a FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                             "x + 1 FROM c WHERE x < 100) SELECT 'x' AS a FROM c)",
                             "--table", "T", "--xml", "out.xml"});
            else
                args.insert(args.end(), {"--xml", "in.xml"});
            // A result file gets the result as it is made; standard output (a pipe here) gets
            // it whole at the end, so it is made in memory first.
            const bool bOutput = std::string(stylesheet) == "output.xsl";
            args.insert(args.end(), {"--xslt", stylesheet, "--result", bOutput ? "-" : "out.txt"});
            const CProcessResult r = RunProcess(args, {}, dir.Path());
            // Running out of memory has a status of its own; the other failures tested in this
            // file end with 1.
            EXPECT_EQ(r.m_status, 2);
            EXPECT_EQ(r.m_err, std::string(CMemoryException::kText) + "\n");
            EXPECT_EQ(Snapshot(dir.Path()), before);
        }
    }
}

// Runs ubix-batch in file mode on in.xml and s.xsl in `dir`, killed after a minute so that a
// regression cannot hang the suite. `stack` is the main thread's stack limit, soft and hard
// (empty: as the test runs, which the program may raise).
CProcessResult RunBatchBounded(const CTempDir &dir, const std::string &stack,
                               const std::vector<std::string> &extra = {}) {
    // Options in `extra` go to the program, as they come last. prlimit is put in front of
    // everything, so that timeout and then the program inherit the stack limit. The names are
    // relative because the program is started in the test's folder.
    std::vector<std::string> args = {"/usr/bin/timeout", "60",     BatchProgram(), "--xml",
                                     "in.xml",           "--xslt", "s.xsl",        "--result",
                                     "out.txt"};
    if (!stack.empty())
        args.insert(args.begin(), {"/usr/bin/prlimit", "--stack=" + stack});
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args, {}, dir.Path());
}

// NestedParentheses(3) is "(((1)))". Its value is 1 at any depth, so an expression that is
// accepted has a known result.
std::string NestedParentheses(size_t levels) {
    return std::string(levels, '(') + "1" + std::string(levels, ')');
}

TEST(FaultCases, StylesheetsThatWouldExhaustTheMachine) {
    const struct {
        const char *m_name;
        std::string m_templates;
        const char *m_message; // none: the transfer succeeds
    } cases[] = {
        // Would grow memory by hundreds of megabytes a second until the machine runs out. The
        // template that recurses is named, with its place ({dir} the test's folder).
        {"RecursesForever",
         "<xsl:template match=\"/\"><xsl:call-template name=\"again\"/></xsl:template>\n"
         "<xsl:template name=\"again\"><xsl:call-template name=\"again\"/></xsl:template>",
         "the templates recurse deeper than 100000 stack frames, in xsl:template name=\"again\" "
         "(Occurred in entity '{dir}/s.xsl', at line 2, column 28.)"},
        {"RecursesThroughAPattern",
         "<xsl:template match=\"/\">\n  <xsl:apply-templates select=\".\"/></xsl:template>",
         "the templates recurse deeper than 100000 stack frames, in xsl:template match=\"/\" "
         "(Occurred in entity '{dir}/s.xsl', at line 1, column 131.)"},
        // Would overflow the stack in the library's XPath compiler.
        {"ThirtyThousandParentheses",
         "<xsl:template match=\"/\"><xsl:value-of select=\"" + NestedParentheses(30000) +
             "\"/></xsl:template>",
         "an expression in the stylesheet nests parentheses and brackets deeper than 1000 "
         "levels"},
        {"DeepButWithinTheLimits",
         "<xsl:template match=\"/\"><xsl:value-of select=\"" + NestedParentheses(1000) +
             "\"/><xsl:call-template name=\"down\"><xsl:with-param name=\"i\" select=\"2000\"/>"
             "</xsl:call-template></xsl:template><xsl:template name=\"down\">"
             "<xsl:param name=\"i\"/><xsl:if test=\"$i &gt; 0\"><xsl:call-template "
             "name=\"down\"><xsl:with-param name=\"i\" select=\"$i - 1\"/></xsl:call-template>"
             "</xsl:if></xsl:template>",
         nullptr},
    };
    // With the usual stack the transformation runs on the calling thread, whose limit the
    // program raises; with a small one that it cannot raise, on a thread of its own.
    for (const char *stack : {"", "262144"}) {
        // 262144 bytes are 256 KB, far too little for the deep cases to run on. The limits and
        // messages have to be the same with both stacks.
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.m_name) + " with a stack of " + stack);
            CTempDir dir;
            WriteFileBytes(dir / "in.xml", "<vertano_data><R><v>1</v></R></vertano_data>");
            // Kept on one line, because a message above counts on it: the stylesheet tag has 79
            // characters, the output element 27 and the template tag 24, 130 together, and the
            // place given is the column behind the tag, 131. A longer header moves that number.
            WriteFileBytes(dir / "s.xsl", "<xsl:stylesheet version=\"1.0\" "
                                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                          "<xsl:output method=\"text\"/>" +
                                              c.m_templates + "</xsl:stylesheet>");
            const CProcessResult r = RunBatchBounded(dir, stack);
            if (c.m_message == nullptr) {
                EXPECT_EQ(r.m_status, 0) << r.m_err;
                EXPECT_EQ(r.m_out, "Transport proběhl v pořádku!\n");
                // The 1 is the value of the thousand parentheses; the 2000 nested calls after it
                // print nothing.
                EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "1");
                continue;
            }
            // A crash or the timeout would give another status, so 1 shows that the program itself
            // ended the run with a message.
            EXPECT_EQ(r.m_status, 1) << r.m_err;
            EXPECT_EQ(r.m_out, "");
            std::string message = c.m_message;
            char folder[PATH_MAX];
            // The program names files by their resolved path, which differs from the test's when
            // the temporary folder is reached through a link. The 5 is the length of the
            // placeholder.
            if (message.find("{dir}") != std::string::npos)
                message.replace(message.find("{dir}"), 5, ::realpath(dir.Path().c_str(), folder));
            EXPECT_EQ(r.m_err, "Nepovedlo se transformovat XML !!!\nChyba : [" + message + "]\n");
            EXPECT_FALSE(FileExists(dir / "out.txt"));
        }
    }
}

// The parameter p is declared in every stylesheet made here, so that a case can pass it with
// --param. It counts as one of the global variables, which ChainedVariables has to allow for.
std::string Stylesheet(const std::string &body) {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:dyn=\"http://exslt.org/dynamic\" xmlns:xalan=\"http://xml.apache.org/xalan\">"
           "<xsl:output method=\"text\"/><xsl:param name=\"p\"/>" +
           body + "</xsl:stylesheet>";
}

// Top-level variables, each read in the value of the next.
std::string ChainedVariables(int n) {
    // For n = 3 the template reads v2, which needs v1, which needs v0: finding the value goes n
    // levels deep. The result is 1 for any n.
    std::string body = "<xsl:variable name=\"v0\" select=\"1\"/>";
    for (int i = 1; i < n; ++i)
        body += "<xsl:variable name=\"v" + std::to_string(i) + "\" select=\"$v" +
                std::to_string(i - 1) + "\"/>";
    return Stylesheet(body + "<xsl:template match=\"/\"><xsl:value-of select=\"$v" +
                      std::to_string(n - 1) + "\"/></xsl:template>");
}

// s.xsl includes i1.xsl, which includes i2.xsl, ... up to the n-th file in all.
std::vector<std::pair<std::string, std::string>> IncludeChain(int n) {
    // For n = 3 s.xsl includes i1.xsl and that includes i2.xsl, the last, which alone has the
    // output method and the template. The output 1 thus shows that the chain was followed to its
    // end.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i)
        files.emplace_back(i == 0 ? "s.xsl" : "i" + std::to_string(i) + ".xsl",
                           "<xsl:stylesheet version=\"1.0\" "
                           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
                               (i + 1 < n
                                    ? "<xsl:include href=\"i" + std::to_string(i + 1) + ".xsl\"/>"
                                    : "<xsl:output method=\"text\"/><xsl:template "
                                      "match=\"/\">1</xsl:template>") +
                               "</xsl:stylesheet>");
    return files;
}

// The separator stands between the pieces: Repeated("1", 3, "+") is "1+1+1", so n terms have n - 1
// operators.
std::string Repeated(const std::string &piece, int n, const std::string &separator = {}) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i > 0 ? separator : std::string()) + piece;
    return text;
}

// The limit grows with the document: five times its size, but at least 1000000. A document of
// 200038 bytes may add 1000190 characters; one of 180066 bytes would come to 900330 and gets the
// 1000000.
std::string EntityLimitMessage(size_t nDocument) {
    return "entity by se rozvinuly na víc než " +
           std::to_string(std::max<size_t>(1000000, 5 * nDocument)) + " znaků";
}

TEST(FaultCases, InputsThatWouldCrashOrEatTheMachine) {
    const std::string kCopy =
        Stylesheet("<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>");
    const std::string big(100000, 'x');
    // A hundred thousand characters named 20000 times would expand to two thousand million, from a
    // document of about 200 KB. The three documents put that text into an element, into an
    // attribute and into an attribute's default.
    const std::string entities =
        "<!DOCTYPE r [<!ENTITY big \"" + big + "\">]><r>" + Repeated("&big;", 20000) + "</r>";
    const std::string inAttribute =
        "<!DOCTYPE r [<!ENTITY big \"" + big + "\">]><r a=\"" + Repeated("&big;", 20000) + "\"/>";
    // Here the entity is named once, in the declaration of the default; it is the 20000 empty e
    // elements that would each receive the text.
    const std::string byDefault = "<!DOCTYPE r [<!ENTITY big \"" + big +
                                  "\"><!ATTLIST e a CDATA \"&big;\">]><r>" +
                                  Repeated("<e/>", 20000) + "</r>";
    std::string attributes = "<r><e";
    for (int i = 0; i < 80000; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    attributes += "/></r>";
    const std::string deep = Repeated("<a>", 120000) + Repeated("</a>", 120000);
    // Evaluates the parameter with both extension functions, so an accepted expression prints its
    // value twice.
    const std::string kEvaluate =
        "<xsl:template match=\"/\"><xsl:value-of select=\"dyn:evaluate($p)\"/>"
        "<xsl:value-of select=\"xalan:evaluate($p)\"/></xsl:template>";
    char real[PATH_MAX];
    // Where m_message is empty, m_output is what out.txt must hold. EvaluateWithinTheLimits stays
    // under both limits with 1000 parentheses and 9000 operators: 1 + 9000 is 9001, printed twice
    // as 90019001. DIR at the start of a message stands for the test's folder, known only when the
    // case runs.
    const struct {
        const char *m_name;
        std::vector<std::pair<std::string, std::string>> m_files; // besides in.xml <r/>
        std::vector<std::string> m_args;
        std::string m_message; // empty: the transfer works
        std::string m_output = {};
    } cases[] = {
        {"ThirtyThousandParenthesesToEvaluate",
         {{"s.xsl", Stylesheet(kEvaluate)}},
         {"--param", "p=" + NestedParentheses(30000)},
         "výraz pro evaluate() vnořuje závorky hlouběji než 1000 úrovní"},
        {"SixtyThousandTermsToEvaluate",
         {{"s.xsl", Stylesheet(kEvaluate)}},
         {"--param", "p=" + Repeated("1", 60000, "+")},
         "výraz pro evaluate() má víc než 10000 operátorů"},
        {"EvaluateWithinTheLimits",
         {{"s.xsl", Stylesheet(kEvaluate)}},
         {"--param", "p=" + NestedParentheses(1000) + Repeated("+1", 9000)},
         "",
         "90019001"},
        {"SixtyThousandTerms",
         {{"s.xsl", Stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"" +
                               Repeated("1", 60000, "+") + "\"/></xsl:template>")}},
         {},
         "výraz v XSLT má víc než 10000 operátorů"},
        {"TwelveThousandChainedVariables",
         {{"s.xsl", ChainedVariables(12000)}},
         {},
         "XSLT má víc než 5000 globálních proměnných a parametrů"},
        // With the parameter, 5000 in all.
        {"FiveThousandChainedVariables", {{"s.xsl", ChainedVariables(4999)}}, {}, "", "1"},
        {"IncludeChainOf4700Files",
         IncludeChain(4700),
         {},
         "XSLT vkládá soubory (xsl:include, xsl:import) do sebe hlouběji než 100 úrovní"},
        {"IncludeChainOf100Files", IncludeChain(100), {}, "", "1"},
        {"EntityOfAHundredKilobytesTwentyThousandTimes",
         {{"s.xsl", kCopy}, {"in.xml", entities}},
         {},
         EntityLimitMessage(entities.size())},
        {"TheSameInAnAttribute",
         {{"s.xsl", kCopy}, {"in.xml", inAttribute}},
         {},
         EntityLimitMessage(inAttribute.size())},
        {"TheSameAsADefaultAttribute",
         {{"s.xsl", kCopy}, {"in.xml", byDefault}},
         {},
         EntityLimitMessage(byDefault.size())},
        {"EightyThousandAttributes",
         {{"s.xsl", kCopy}, {"in.xml", attributes}},
         {},
         "prvek má víc než 1000 atributů"},
        // Documents that document() reads and modules that a stylesheet includes are held to
        // the same limits, and named.
        {"DocumentNested120000Deep",
         {{"s.xsl", Stylesheet("<xsl:template match=\"/\"><xsl:value-of "
                               "select=\"count(document('deep.xml')//*)\"/></xsl:template>")},
          {"deep.xml", deep}},
         {},
         "DIR/deep.xml: the document nests elements deeper than 10000 levels"},
        {"DocumentOfEntities",
         {{"s.xsl", Stylesheet("<xsl:template match=\"/\"><xsl:value-of "
                               "select=\"string-length(document('e.xml'))\"/></xsl:template>")},
          {"e.xml", entities}},
         {},
         "DIR/e.xml: " + EntityLimitMessage(entities.size())},
        {"IncludedModuleWithADeepExpression",
         {{"s.xsl", Stylesheet("<xsl:include href=\"inc.xsl\"/>")},
          {"inc.xsl", Stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"" +
                                 NestedParentheses(30000) + "\"/></xsl:template>")}},
         {},
         "DIR/inc.xsl: an expression in the stylesheet nests parentheses and brackets deeper "
         "than 1000 levels"},
    };
    for (const char *stack : {"", "262144"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.m_name) + " with a stack of " + stack);
            CTempDir dir;
            const std::string folder = ::realpath(dir.Path().c_str(), real);
            // Written before the case's own files, so that a case with an in.xml of its own
            // replaces it.
            WriteFileBytes(dir / "in.xml", "<r/>");
            for (const auto &file : c.m_files)
                WriteFileBytes(dir / file.first, file.second);
            const CProcessResult r = RunBatchBounded(dir, stack, c.m_args);
            if (c.m_message.empty()) {
                EXPECT_EQ(r.m_status, 0) << r.m_err;
                // A missing file reads as "-", which no case expects, so it fails as a plain
                // difference.
                EXPECT_EQ(FileExists(dir / "out.txt") ? ReadFileBytes(dir / "out.txt") : "-",
                          c.m_output);
                continue;
            }
            std::string message = c.m_message;
            // Three characters are replaced and the slash after them stays. The messages about
            // s.xsl and in.xml name no file and pass unchanged.
            if (message.compare(0, 4, "DIR/") == 0)
                message.replace(0, 3, folder);
            EXPECT_EQ(r.m_status, 1) << r.m_err.substr(0, 1000);
            EXPECT_EQ(r.m_err, "Nepovedlo se transformovat XML !!!\nChyba : [" + message + "]\n");
            EXPECT_FALSE(FileExists(dir / "out.txt"));
        }
    }
}

TEST(FaultCases, FileThatAnotherProcessKeepsWriting) {
    CTempDir dir;
    WriteFileBytes(dir / "s.xsl", kTextStylesheet);
    const std::string path = dir / "in.xml";
    WriteFileBytes(path, "<vertano_data><R><v>start</v></R>");
    // The child stays in the loop below and never comes to the rest of the test; the parent kills
    // it at the end and waits for it, so that no process is left behind.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Appends rows, and now and then starts the file over, until it is told to stop.
        FILE *file = std::fopen(path.c_str(), "a");
        for (unsigned long i = 0;; ++i) {
            // Flushed after every row, so the reader meets the file as it grows and not in steps
            // of a whole buffer.
            std::fprintf(file, "<R><v>%lu</v></R>", i);
            std::fflush(file);
            // After rows 0 to 4999 the file is emptied and the writing goes on, from then on
            // without the opening root tag.
            if (i % 5000 == 4999)
                file = std::freopen(path.c_str(), "w", file);
        }
    }
    // Twenty runs, to meet the file at different sizes and near a new start. The checks inside are
    // EXPECTs, which do not leave the test: the writer has to be killed after the loop whatever
    // they find.
    for (int run = 0; run < 20; ++run) {
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(path);
        transport.SetXsltFile(dir / "s.xsl");
        transport.SetResultFile(dir / "out.txt");
        // The document is never complete while it is written (its root element is never
        // closed, and after a new start there are rows without one): every run fails in the
        // parse, says where, and writes no result.
        EXPECT_FALSE(transport.RunFileMode());
        EXPECT_EQ(transport.GetErrorText().rfind(
                      "Nepovedlo se transformovat XML !!!\nChyba : [SAXParseException: ", 0),
                  0u)
            << transport.GetErrorText();
        EXPECT_FALSE(FileExists(dir / "out.txt"));
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

class FullDeviceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FullDeviceTest, IsReportedAndTheProgramGoesOn) {
    const CDataSource &source = DataSourceNamed(GetParam());
    CTempDir dir;
    WriteFileBytes(dir / "s.xsl", kTextStylesheet);
    WriteFileBytes(dir / "in.xml", "<vertano_data><R><v>1</v></R></vertano_data>");
    // The XML file and the result file take turns on /dev/full, a device that can be opened like a
    // file but refuses every write for lack of space. So the failure comes while writing, after a
    // good start.
    for (const int field : {IDC_XML_FILE, IDC_RESULT_FILE}) {
        std::map<int, CString> texts = {{IDC_DSN, source.m_dsn},
                                        {IDC_USER, source.m_user},
                                        {IDC_PASSWORD, source.m_password},
                                        {IDC_SQL, "SELECT 1 AS v"},
                                        {IDC_TABLE, "R"},
                                        {IDC_XSLT_FILE, dir / "s.xsl"},
                                        {IDC_XML_FILE, dir / "out.xml"},
                                        {IDC_RESULT_FILE, dir / "out.txt"}};
        texts[field] = "/dev/full";
        CDatabase database;
        CRecordingUserInterface ui;
        CRunContext run(ui);
        CTransferRequest request = DatabaseRequest(texts);
        const CTransferResult result = RunTransferCommand(request, database, run);
        EXPECT_EQ(result.m_outcome, ETransferOutcome::Exception);
        // As with a lost server, the error comes back in the result and nothing is shown during
        // the run.
        EXPECT_TRUE(ui.m_shown.empty());
        EXPECT_NE(result.m_strText.find("No space left on device"), std::string::npos)
            << result.m_strText;
        // The same field gets a proper path and the same database object runs again, which shows
        // that the failed run left nothing behind that would stop the next.
        texts[field] = dir / "again";
        CRecordingUserInterface next;
        CRunContext nextRun(next);
        CTransferRequest nextRequest = DatabaseRequest(texts);
        EXPECT_EQ(RunTransferCommand(nextRequest, database, nextRun).m_outcome,
                  ETransferOutcome::Succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(DataSources, FullDeviceTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

} // namespace
