/*
 * Runs SELECT statements through a transfer's database mode and checks the bytes of the XML
 * document, the stylesheet's output, and the text or exception that reports a failure. The
 * parameterized fixture builds a two-row table on the data source, and its Run helper points one
 * transport at files in a temporary folder before starting the transfer. Connection and transport
 * are shared by the runs within a test, so a test that recreates the table connects again, and one
 * that needs a clean transport assigns a new one. Failures come in two shapes: false with a
 * message in GetErrorText, or an exception from the driver or from writing the XML. The tests
 * outside the fixture cover a closed connection and the check of the statement's opening.
 */
#include "platform/Exceptions.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

// The exact bytes a saved document starts with. The encoding named here is why the expected XML
// below spells Czech letters as single bytes, while the stylesheet's output spells them as
// two-byte UTF-8.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\" ?>";

// Lists every column element as name=value, one per line.
const char kListStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\">rows=<xsl:value-of select=\"count(/vertano_data/*)\"/>"
    "<xsl:for-each select=\"/vertano_data/*/*\">;<xsl:value-of select=\"name()\"/>="
    "<xsl:value-of select=\".\"/></xsl:for-each></xsl:template></xsl:stylesheet>";

// The process id keeps two runs against the same server at the same time from dropping or filling
// each other's tables.
std::string UniqueName(const std::string &base) {
    return base + "_" + std::to_string(::getpid());
}

// The same cases against the embedded SQLite driver and each test server.
class DatabaseModeTest : public ::testing::TestWithParam<std::string> {
protected:
    // The table is made before m_database connects, because the SQLite driver describes a table as
    // it was when the connection was made. The rows differ on purpose: row 1 has Czech letters and
    // a NULL in POZN, row 2 has the characters that need escaping, and PRAZDNE is an empty string
    // in both.
    void SetUp() override {
        m_source = DataSourceNamed(GetParam());
        ASSERT_FALSE(m_source.m_dsn.empty());
        m_table = UniqueName("ubix_rows");
        Execute(m_source,
                {"DROP TABLE IF EXISTS " + m_table,
                 "CREATE TABLE " + m_table + " (ID INTEGER, NAZEV " + m_source.m_longTextType +
                     ", POZN VARCHAR(100), \"ČÍSLO\" INTEGER, PRAZDNE VARCHAR(10))",
                 // č Š ř ů, then the characters XML must escape
                 "INSERT INTO " + m_table +
                     " VALUES (1, '\xC4\x8D\xC5\xA0\xC5\x99\xC5\xAF', NULL, 7, '')",
                 "INSERT INTO " + m_table + " VALUES (2, 'A & B', 'x<y', 8, '')"});
        WriteFileBytes(m_dir / "s.xsl", kListStylesheet);
        m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, hence the test for an
    // empty data source name. The connection is closed first, so that it holds nothing on the
    // table when another connection drops it.
    void TearDown() override {
        m_database.Close();
        if (!m_source.m_dsn.empty())
            Execute(m_source, {"DROP TABLE IF EXISTS " + m_table});
    }

    // Starts one transfer with files inside m_dir and returns what the transport returns; a
    // statement the driver rejects leaves as CDBException instead. The result of a false return is
    // read from m_transport afterwards.
    bool Run(const std::string &sql, const std::string &rowName = "TEST",
             const std::string &xml = "out.xml", const std::string &result = "out.txt") {
        // An empty name is passed on as it is, since joining it to m_dir would give the folder's
        // path instead of "no file wanted". All three paths are set on each call because the
        // transport keeps those of the previous run.
        m_transport.SetXmlFile(xml.empty() ? xml : m_dir / xml);
        m_transport.SetXsltFile(m_dir / "s.xsl");
        m_transport.SetResultFile(result.empty() ? result : m_dir / result);
        return m_transport.RunDatabaseMode(&m_database, rowName, sql);
    }
    // Without ORDER BY a server may return the rows in any order, and the expected documents are
    // compared byte for byte.
    std::string SelectAll() const { return "SELECT * FROM " + m_table + " ORDER BY ID"; }

    CDataSource m_source;
    std::string m_table;
    CTempDir m_dir;
    CDatabase m_database;
    CRunContext m_context;
    // Built from m_context, so it must stay declared after it: members are initialized in the
    // order of their declaration and destroyed in reverse.
    CTransport m_transport{m_context};
};

TEST_P(DatabaseModeTest, RowsBecomeTheWindows1250Document) {
    ASSERT_TRUE(Run(SelectAll(), "Test")) << m_transport.GetErrorText();
    // Column names fold to lower case (ČÍSLO too), the row name keeps its case, NULL and ''
    // both give an empty element, & and < are escaped, Czech letters are single bytes.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"),
              std::string(kDeclaration) +
                  "<vertano_data><Test><id>1</id><nazev>\xE8\x8A\xF8\xF9</nazev><pozn></pozn>"
                  "<\xE8\xEDslo>7</\xE8\xEDslo><prazdne></prazdne></Test>"
                  "<Test><id>2</id><nazev>A &amp; B</nazev><pozn>x&lt;y</pozn>"
                  "<\xE8\xEDslo>8</\xE8\xEDslo><prazdne></prazdne></Test></vertano_data>");
    // The same two rows seen through the stylesheet. An empty element gives nothing after the
    // equals sign, as in "pozn=;", and the escaped characters are back to plain & and <.
    const std::string expected =
        "rows=2;id=1;nazev=\xC4\x8D\xC5\xA0\xC5\x99\xC5\xAF;pozn=;\xC4\x8D\xC3\xADslo=7;prazdne="
        ";id=2;nazev=A & B;pozn=x<y;\xC4\x8D\xC3\xADslo=8;prazdne=";
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), expected);
    // The result went into its file as it was made, not into the run's text.
    EXPECT_EQ(m_transport.GetErrorText(), "");
    EXPECT_TRUE(m_database.IsOpen()); // the caller closes it
}

// Two columns under one alias must both survive, in the order of the select list: neither is
// renamed, merged or dropped.
TEST_P(DatabaseModeTest, SameNamedColumnsAreSiblings) {
    ASSERT_TRUE(Run("SELECT ID AS x, POZN AS x FROM " + m_table + " WHERE ID = 2", "r"))
        << m_transport.GetErrorText();
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"),
              std::string(kDeclaration) +
                  "<vertano_data><r><x>2</x><x>x&lt;y</x></r></vertano_data>");
}

// The value grows past 1,000,000 bytes from numbered pieces ("hodnota 0 hodnota 1 ..."), so a
// piece lost, repeated or swapped while the value is read would change the comparison. It holds no
// quote, & or <, so the same string serves in the SQL literal and in the expected XML.
TEST_P(DatabaseModeTest, LongValueIsReadWhole) {
    std::string value;
    for (size_t i = 0; value.size() < 1000000; ++i)
        value += "hodnota " + std::to_string(i) + " ";
    Execute(m_source, {"UPDATE " + m_table + " SET NAZEV = '" + value + "' WHERE ID = 1"});
    ASSERT_TRUE(Run("SELECT NAZEV FROM " + m_table + " WHERE ID = 1"))
        << m_transport.GetErrorText();
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"), std::string(kDeclaration) +
                                                    "<vertano_data><TEST><nazev>" + value +
                                                    "</nazev></TEST></vertano_data>");
}

TEST_P(DatabaseModeTest, InvalidNamesFailBeforeAnyFileIsOpened) {
    // A column's refusal names the column in the detail, with the alias that mends it.
    const auto columnDetail = [](const char *name) {
        // The number is fixed at 1 because each refused column below is the first of its select
        // list. The suggested alias is the same whatever the column was called.
        return std::string("sloupec 1 (\"") + name +
               "\") nemá jméno platné v XML: pojmenujte ho v příkazu SELECT aliasem, např. AS "
               "pocet";
    };
    // An empty m_detail goes with a refused row name: only a refused column has an alias to
    // suggest.
    const struct {
        std::string m_rowName, m_sql, m_detail;
    } cases[] = {
        {"", SelectAll(), ""},
        {"T T", SelectAll(), ""},
        {"1T", SelectAll(), ""},
        {"TEST", "SELECT ID AS \"a b\" FROM " + m_table, columnDetail("a b")},
        {"TEST", "SELECT ID AS \"1x\" FROM " + m_table, columnDetail("1x")},
        {"TEST", "SELECT ID AS \"a:b\" FROM " + m_table, columnDetail("a:b")},
        {"x:", SelectAll(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_rowName + " / " + c.m_sql);
        // A new transport for each case, so that the message and detail checked below cannot be
        // left over from the case before.
        CTransport fresh(m_context);
        m_transport = fresh;
        EXPECT_FALSE(Run(c.m_sql, c.m_rowName));
        const std::string prefix = "Nepovedlo se vytvorit XML !!!\nChyba : [";
        EXPECT_EQ(m_transport.GetErrorText().substr(0, prefix.size()), prefix);
        // More than the prefix and one closing bracket: some reason must stand between the
        // brackets, whatever its wording.
        EXPECT_GT(m_transport.GetErrorText().size(), prefix.size() + 1);
        EXPECT_EQ(m_transport.GetErrorDetail(), c.m_detail);
        EXPECT_FALSE(FileExists(m_dir / "out.xml"));
        EXPECT_FALSE(FileExists(m_dir / "out.txt"));
    }
}

TEST_P(DatabaseModeTest, CommentsBeforeTheStatementAndWithInASubquery) {
    // Sent as written. (The SQLite driver takes a question mark even in a comment for a
    // parameter marker and refuses the statement.)
    const std::string cases[] = {
        "-- the ids\nSELECT ID FROM " + m_table + " ORDER BY ID",
        "  /* which ones:\n all */ -- both\n\tselect ID FROM " + m_table + " ORDER BY ID",
        // The form a query with WITH takes, on every database.
        "SELECT * FROM (WITH w AS (SELECT ID FROM " + m_table + ") SELECT ID FROM w) t ORDER BY ID",
    };
    // Each form must reach the same two rows, which shows that the leading comments neither hide
    // the SELECT nor change what is sent.
    for (const std::string &sql : cases) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(Run(sql)) << m_transport.GetErrorText();
        EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "rows=2;id=1;id=2");
    }
}

TEST_P(DatabaseModeTest, RejectedStatementRaisesAndTouchesNoFile) {
    // An existing file is the stricter check: opening it for writing before the statement had
    // succeeded would already have emptied it.
    WriteFileBytes(m_dir / "out.xml", "old xml");
    EXPECT_THROW(Run("SELECT * FROM " + UniqueName("no_such_table")), CDBException);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"), "old xml");
    EXPECT_FALSE(FileExists(m_dir / "out.txt"));
    // The failure travels in the exception alone, so a caller must not look for it in the
    // transport's text.
    EXPECT_EQ(m_transport.GetErrorText(), "");
    // Run again to look at the exception itself; that one is thrown at all is demanded by
    // EXPECT_THROW above.
    try {
        Run("SELECT * FROM " + UniqueName("no_such_table"));
    } catch (const CDBException &e) {
        EXPECT_NE(std::string(e.what()).find("SQLSTATE"), std::string::npos) << e.what();
        EXPECT_FALSE(e.GetState().empty());
    }
}

// No rows is a success, not an error. The root is then written as a self-closing tag instead of an
// opening and a closing one, and the stylesheet still runs over it and counts 0.
TEST_P(DatabaseModeTest, EmptyResultGivesAnEmptyDocumentThatIsTransformed) {
    ASSERT_TRUE(Run("SELECT * FROM " + m_table + " WHERE ID < 0")) << m_transport.GetErrorText();
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"), std::string(kDeclaration) + "<vertano_data/>");
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "rows=0");
}

TEST_P(DatabaseModeTest, WithoutXmlPathTheDocumentIsStillTransformed) {
    ASSERT_TRUE(Run(SelectAll(), "TEST", "")) << m_transport.GetErrorText();
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt").substr(0, 12), "rows=2;id=1;");
    // The count also shows that a document that was not asked for leaves no working file in this
    // folder.
    EXPECT_EQ(ListFolder(m_dir.Path()).size(), 2u); // s.xsl and out.txt only
}

TEST_P(DatabaseModeTest, WithoutResultPathOnlyTheXmlIsWritten) {
    ASSERT_TRUE(Run(SelectAll(), "TEST", "out.xml", "")) << m_transport.GetErrorText();
    EXPECT_TRUE(FileExists(m_dir / "out.xml"));
    EXPECT_FALSE(FileExists(m_dir / "out.txt"));
    // Without a result file the transformed text comes back through GetErrorText, so after a
    // successful run that text is the output and not an error.
    EXPECT_EQ(m_transport.GetErrorText().substr(0, 7), "rows=2;");
}

// Three failures, each one step later: creating the XML file, transforming, creating the result
// file. Whatever an earlier step saved stays, and a result from an earlier run is not touched by a
// run that fails before writing its own.
TEST_P(DatabaseModeTest, FailuresAfterTheRecordSetKeepTheOldResult) {
    WriteFileBytes(m_dir / "out.txt", "old result");
    // The XML file cannot be created: nothing is transformed.
    EXPECT_FALSE(Run(SelectAll(), "TEST", "no-such-folder/out.xml"));
    EXPECT_EQ(m_transport.GetErrorText(), "Nepovedlo se uložit XML !!! ");
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "old result");

    // The transformation fails after the XML was saved: the XML stays.
    WriteFileBytes(m_dir / "s.xsl", "");
    EXPECT_FALSE(Run(SelectAll()));
    EXPECT_EQ(m_transport.GetErrorText(),
              "Nepovedlo se transformovat XML !!!\nChyba : [XSLT data jsou prázdná !!!!!]");
    // sizeof counts the terminating zero of the array, which is not in the file, hence the minus
    // one.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml").substr(0, sizeof kDeclaration - 1), kDeclaration);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "old result");

    // The stylesheet works again, so the missing folder of the result file is the one thing left
    // to fail.
    WriteFileBytes(m_dir / "s.xsl", kListStylesheet);
    EXPECT_FALSE(Run(SelectAll(), "TEST", "out.xml", "no-such-folder/out.txt"));
    EXPECT_EQ(m_transport.GetErrorText(), "Nepovedlo se uložit trasformované XML !!! ");
}

// Saving the document would overwrite the stylesheet before it was read, so equal paths are
// refused up front. The missing table proves the order: had the statement run first, Run would
// have thrown instead of returning false.
TEST_P(DatabaseModeTest, OutputThatIsTheStylesheetIsRefusedBeforeTheStatementRuns) {
    // The statement would fail: the refusal comes first.
    EXPECT_FALSE(Run("SELECT * FROM " + UniqueName("no_such_table"), "TEST", "s.xsl"));
    EXPECT_EQ(m_transport.GetErrorText(), "XML soubor je zároveň XSLT souborem !!!");
    EXPECT_EQ(ReadFileBytes(m_dir / "s.xsl"), kListStylesheet);
    EXPECT_FALSE(FileExists(m_dir / "out.txt"));
}

// /dev/full can be opened, but writing to it fails for lack of space. That separates this case
// from a file that cannot be created, which returns false with a message: here the failure is an
// exception. The paths are set directly because Run would put the name under m_dir.
TEST_P(DatabaseModeTest, XmlWriteFailureRaises) {
    m_transport.SetXmlFile("/dev/full");
    m_transport.SetXsltFile(m_dir / "s.xsl");
    EXPECT_THROW(m_transport.RunDatabaseMode(&m_database, "TEST", SelectAll()), CFileException);
}

TEST_P(DatabaseModeTest, HundredThousandRows) {
    // POZN is NULL in each third row and holds characters to escape in the others, so both paths
    // are taken many thousands of times.
    Execute(m_source, {"DROP TABLE " + m_table,
                       "CREATE TABLE " + m_table +
                           " (ID INTEGER, NAZEV VARCHAR(100), CENA REAL, POZN VARCHAR(100))",
                       "INSERT INTO " + m_table + " " + HundredThousandNumbers() +
                           " SELECT x, '\xC5\x98\xC3\xA1\x64\x65k ' || x, x * 1.5,"
                           " CASE WHEN x % 3 = 0 THEN NULL ELSE 'a & b < c' END FROM r"});
    // The SQLite driver keeps describing a table the way it was when the connection was made.
    m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    WriteFileBytes(
        m_dir / "s.xsl",
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
        "<xsl:value-of select=\"count(/vertano_data/R)\"/>/"
        "<xsl:value-of select=\"/vertano_data/R[last()]/nazev\"/>/"
        "<xsl:value-of select=\"count(/vertano_data/R[pozn = ''])\"/>"
        "</xsl:template></xsl:stylesheet>");
    ASSERT_TRUE(Run(SelectAll(), "R")) << m_transport.GetErrorText();
    // The row count, the last row's name, and the rows with an empty pozn: x runs from 1 to 100000
    // and 99999 / 3 = 33333 of its values divide by three.
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "100000/\xC5\x98\xC3\xA1\x64\x65k 100000/33333");
    const std::string xml = ReadFileBytes(m_dir / "out.xml");
    // The last row has x = 100000, which leaves 1 when divided by three, so its pozn is the text
    // and not NULL. Finding it escaped and followed by the closing tags shows that the end of a
    // large file was written out.
    const std::string tail = "<pozn>a &amp; b &lt; c</pozn></R></vertano_data>";
    ASSERT_GT(xml.size(), tail.size());
    EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
}

TEST_P(DatabaseModeTest, TypeTextFormsAreEachDriversOwn) {
    // Every value arrives as the driver's text for its type; these differ, and the document
    // carries them unchanged.
    const std::string server = "rows=1;castka=1.50;datum=2024-01-02;cas=2024-01-02 03:04:05;"
                               "cislo=0.1;cele=19;velke=9007199254740993";
    // The last value is 2 to the power 53 plus 1, which a double cannot hold: it would come out
    // ending in 2. Its appearance unchanged shows that a BIGINT does not pass through floating
    // point on the way.
    const std::map<std::string, std::string> expected = {
        // SQLite keeps a decimal as a floating-point number and writes a whole one with ".0".
        {"Sqlite", "rows=1;castka=1.5;datum=2024-01-02;cas=2024-01-02 03:04:05;cislo=0.1;"
                   "cele=19.0;velke=9007199254740993"},
        {"Postgres", server},
        {"PostgresUnicode", server},
        {"MariaDb", server},
    };
    Execute(m_source,
            {"DROP TABLE " + m_table,
             "CREATE TABLE " + m_table +
                 " (CASTKA DECIMAL(10,2), DATUM DATE, CAS TIMESTAMP, CISLO DOUBLE PRECISION,"
                 " CELE DOUBLE PRECISION, VELKE BIGINT)",
             "INSERT INTO " + m_table +
                 " VALUES (1.50, '2024-01-02', '2024-01-02 03:04:05', 0.1, 19,"
                 " 9007199254740993)"});
    m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    ASSERT_TRUE(Run("SELECT * FROM " + m_table)) << m_transport.GetErrorText();
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), expected.at(GetParam()));
}

// Reads the values through bound column buffers or with SQLGetData for as long as it lives.
class CBoundColumns {
public:
    // The switch is a static of CRecordset and not part of one record set, so it also governs the
    // record sets that the transport opens inside a run.
    explicit CBoundColumns(bool bBound) { CRecordset::UseBoundColumns(bBound); }
    // Goes back to true, not to the value found on construction, so these objects are not meant to
    // be nested. Doing it in the destructor also covers a test that leaves early through a failed
    // ASSERT.
    ~CBoundColumns() { CRecordset::UseBoundColumns(true); }
};

TEST_P(DatabaseModeTest, BoundColumnsGiveTheBytesOfSqlGetData) {
    // Values that fit the column buffers, values one byte either side of their size and of
    // SQLGetData's first piece (a Czech letter's two bytes across them), long ones read again
    // from the start, NULL and empty
    // text, Czech text, numbers, dates and binary data, each in the driver's own text.
    const std::map<std::string, std::pair<std::string, std::string>> binary = {
        {"Sqlite", {"BLOB", "X'414243'"}},
        {"Postgres", {"BYTEA", "'\\x414243'::bytea"}},
        {"PostgresUnicode", {"BYTEA", "'\\x414243'::bytea"}},
        {"MariaDb", {"LONGBLOB", "X'414243'"}},
    };
    // at() throws for a name that is not in the table, so a new data source needs an entry here
    // with its binary type and literal.
    const auto &[binaryType, binaryValue] = binary.at(GetParam());
    Execute(m_source,
            {"DROP TABLE " + m_table,
             "CREATE TABLE " + m_table + " (ID INTEGER, NAZEV " + m_source.m_longTextType +
                 ", POZN VARCHAR(100), CENA DOUBLE PRECISION, CASTKA DECIMAL(12,3),"
                 " DATUM DATE, CAS TIMESTAMP, DATA " +
                 binaryType + ")"});
    const std::string zh = "\xC5\xBE"; // ž
    std::string czech;
    // 600 letters of two bytes make 1200 bytes, each letter starting at an even offset. A cut
    // after an odd number of bytes, such as 255 or 1023, therefore falls inside a letter.
    for (int i = 0; i < 600; ++i)
        czech += zh;
    std::vector<std::string> values = {"NULL", "''", "'" + czech + "'",
                                       "'" + std::string(5000, 'x') + "konec'",
                                       "'\xC4\x8D\xC5\xA0 & <'"};
    for (const size_t length : {254, 255, 256, 1022, 1023, 1024})
        values.push_back("'" + std::string(length, 'a') + "'");
    int id = 0;
    for (const std::string &value : values) {
        // The id varies the other columns. An odd id has NULL in POZN and binary data in DATA, an
        // even one the reverse, and each third id has -2.5e300 in CENA instead of 0.1. Row 3, for
        // example, joins the long Czech text with a NULL, the large negative number and binary
        // data.
        ++id;
        Execute(m_source,
                {"INSERT INTO " + m_table + " VALUES (" + std::to_string(id) + ", " + value + ", " +
                 (id % 2 ? "NULL" : "'" + zh + "'") + ", " + (id % 3 ? "0.1" : "-2.5e300") +
                 ", 12345.678, '2024-02-29',"
                 " '2024-01-02 03:04:05', " +
                 (id % 2 ? binaryValue : "NULL") + ")"});
    }
    m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    // First index: 0 for SQLGetData, 1 for bound columns. Second index: 0 for the XML, 1 for the
    // stylesheet's output. A failed run puts its messages in the place of the XML, so that a
    // mismatch prints the reason.
    std::string bytes[2][2];
    for (int bound = 0; bound < 2; ++bound) {
        const CBoundColumns columns(bound == 1);
        const bool bDone = Run(SelectAll(), "R", bound ? "bound.xml" : "read.xml",
                               bound ? "bound.txt" : "read.txt");
        bytes[bound][0] = bDone ? ReadFileBytes(m_dir / (bound ? "bound.xml" : "read.xml"))
                                : m_transport.GetErrorText() + m_transport.GetErrorDetail();
        bytes[bound][1] = bDone ? ReadFileBytes(m_dir / (bound ? "bound.txt" : "read.txt")) : "";
    }
    // Two runs that failed alike would compare as equal below. Looking for the end of the
    // 5000-character value makes sure that a real document is being compared.
    EXPECT_NE(bytes[1][0].find(std::string(5000, 'x') + "konec"), std::string::npos)
        << bytes[1][0].substr(0, 300);
    EXPECT_EQ(bytes[1][0], bytes[0][0]);
    EXPECT_EQ(bytes[1][1], bytes[0][1]);
    if (GetParam() != "Sqlite")
        return;
    // The SQLite driver stepping through the result as it is read gives the same files.
    CDatabase stepping;
    stepping.OpenEx(m_source.m_dsn + "Step", m_source.m_user, m_source.m_password);
    for (int bound = 0; bound < 2; ++bound) {
        SCOPED_TRACE(bound ? "stepping, bound columns" : "stepping, SQLGetData");
        const CBoundColumns columns(bound == 1);
        // Starts from a clean transport, so nothing set or reported by the runs above carries over
        // to this connection.
        m_transport = CTransport(m_context);
        m_transport.SetXmlFile(m_dir / "step.xml");
        m_transport.SetXsltFile(m_dir / "s.xsl");
        m_transport.SetResultFile(m_dir / "step.txt");
        ASSERT_TRUE(m_transport.RunDatabaseMode(&stepping, "R", SelectAll()))
            << m_transport.GetErrorText();
        // Compared with the SQLGetData run of the ordinary connection, so one reference serves
        // both ways of reading.
        EXPECT_EQ(ReadFileBytes(m_dir / "step.xml"), bytes[0][0]);
        EXPECT_EQ(ReadFileBytes(m_dir / "step.txt"), bytes[0][1]);
    }
}

TEST_P(DatabaseModeTest, SelectFollowedByDeleteChangesNothing) {
    // Whether a driver refuses the second statement, runs it, or runs it and hands its result
    // over as a second one: the data must stay as it was.
    std::vector<std::string> dsns = {m_source.m_dsn};
    if (GetParam() == "MariaDb")
        dsns.push_back(m_source.m_dsn + "Multi"); // the driver's option for several statements
    if (GetParam() == "Sqlite")
        dsns.push_back(m_source.m_dsn + "Step"); // stepping, outside a transaction of the driver's
    for (const std::string &dsn : dsns) {
        SCOPED_TRACE(dsn);
        // Each data source gets a connection of its own, closed before the check, so that the
        // statement's effect is settled by then.
        CDatabase connection;
        connection.OpenEx(dsn, m_source.m_user, m_source.m_password);
        m_transport = CTransport(m_context);
        m_transport.SetXmlFile(m_dir / "out.xml");
        m_transport.SetXsltFile(m_dir / "s.xsl");
        try {
            // The return value is not looked at, since drivers may differ here; what counts is the
            // number of rows found afterwards.
            m_transport.RunDatabaseMode(&connection, "TEST",
                                        "SELECT * FROM " + m_table + "; DELETE FROM " + m_table);
        } catch (const CDBException &e) {
            // The driver's refusal, or the second result that the record set will not hide.
            EXPECT_TRUE(!e.GetState().empty() ||
                        e.what() == std::string(CRecordset::kMoreResultsText))
                << e.what();
        }
        connection.Close();
        // A separate connection sees what was really committed, not the pending state of the one
        // that ran the statement.
        CDatabase check;
        check.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
        CRecordset count(&check);
        ASSERT_TRUE(count.Open(CRecordset::forwardOnly, "SELECT COUNT(*) FROM " + m_table));
        CString rows;
        count.GetFieldValue(0, rows);
        // Both rows from SetUp must still be there; a DELETE that took effect would give 0.
        EXPECT_EQ(rows, "2");
    }
}

INSTANTIATE_TEST_SUITE_P(DataSources, DatabaseModeTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

TEST(DatabaseModeRun, ClosedConnectionIsRefused) {
    CTempDir dir;
    CDatabase closed;
    // A null pointer and a connection that was never opened get the same message. The cast gives
    // both entries of the list one type, without which it could not be deduced.
    for (CDatabase *pDatabase : {static_cast<CDatabase *>(nullptr), &closed}) {
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(dir / "out.xml");
        transport.SetResultFile(dir / "out.txt");
        // The statement itself is acceptable, so the refusal can only be about the connection.
        EXPECT_FALSE(transport.RunDatabaseMode(pDatabase, "TEST", "SELECT 1"));
        EXPECT_EQ(transport.GetErrorText(), "Databaze není otevřena !!!");
    }
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// TrimAndCheckSelect changes its argument: white space in front is removed, while white space at
// the end and comments in front of the statement are kept. Only the six letters are compared,
// without regard to case, so "SELECTED" passes and is left for the database to reject, while
// "SELEC" does not.
TEST(DatabaseModeRun, StatementCheck) {
    const struct {
        const char *m_sql;
        bool m_bPasses;
        // Null for a refused statement, since what the string holds after a refusal is not
        // checked.
        const char *m_trimmed;
    } cases[] = {
        {"SELECT * FROM T", true, "SELECT * FROM T"},
        {"select 1", true, "select 1"},
        {"SeLeCt 1", true, "SeLeCt 1"},
        {" \t\r\n\v\fSELECT 1 \n", true, "SELECT 1 \n"},
        {"SELECT", true, "SELECT"},
        {"SELECTED", true, "SELECTED"},
        {"SELEC", false, nullptr},
        {"", false, nullptr},
        {"   ", false, nullptr},
        {"(SELECT 1)", false, nullptr},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false, nullptr},
        // Comments are looked past, and sent with the statement.
        {"-- note\nSELECT 1", true, "-- note\nSELECT 1"},
        {"  /* note */SELECT 1", true, "/* note */SELECT 1"},
        {"--a\r\n-- b\n /* c\n d */\t/**/ select 1", true,
         "--a\r\n-- b\n /* c\n d */\t/**/ select 1"},
        {"/* SELECT */ UPDATE T SET a = 1", false, nullptr},
        {"-- SELECT 1", false, nullptr},
        {"/* unterminated SELECT 1", false, nullptr},
        // Read otherwise by one of the databases: PostgreSQL nests comments, MariaDB runs
        // the text of /*! */.
        {"/* a /* b */ SELECT 1 */ DELETE FROM T", false, nullptr},
        {"/*! DELETE FROM T; */ SELECT 1", false, nullptr},
        {"/*M! DELETE FROM T; */ SELECT 1", false, nullptr},
        {"# note\nSELECT 1", false, nullptr},
        {"UPDATE T SET a = 1", false, nullptr},
        {"\xC2\xA0SELECT 1", false, nullptr}, // a no-break space is not white space here
    };
    for (const auto &c : cases) {
        // PrintToString shows tabs, line ends and non-ASCII bytes as escapes, so that cases
        // differing in white space can be told apart in a failure report.
        SCOPED_TRACE(testing::PrintToString(std::string(c.m_sql)));
        std::string sql = c.m_sql;
        EXPECT_EQ(TrimAndCheckSelect(sql), c.m_bPasses);
        if (c.m_bPasses) {
            EXPECT_EQ(sql, c.m_trimmed);
        }
    }
}

TEST(DatabaseModeRun, RefusedStatementTouchesNoFile) {
    CTempDir dir;
    CDatabase database;
    // The connection is really open, which leaves the statement as the reason for the refusal.
    database.OpenEx(SqliteSource().m_dsn, "", "");
    WriteFileBytes(dir / "out.txt", "old");
    // An empty text, a cut-off keyword, a parenthesis and WITH get the same message, also when a
    // comment stands in front.
    for (const char *sql : {"", "SEL", "(SELECT 1)", "WITH x AS (SELECT 1) SELECT 1",
                            "/* c */ WITH x AS (SELECT 1) SELECT 1"}) {
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(dir / "out.xml");
        transport.SetResultFile(dir / "out.txt");
        EXPECT_FALSE(transport.RunDatabaseMode(&database, "TEST", sql));
        EXPECT_EQ(transport.GetErrorText(), "SQL příkaz musí začínat příkazem SELECT!");
    }
    EXPECT_FALSE(FileExists(dir / "out.xml"));
    // The path of this file was given as the result file in each run, so its old content shows
    // that a refusal comes before the result is opened.
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "old");
}

} // namespace
