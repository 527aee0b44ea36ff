// What a connection lets a transfer do: read, and nothing else; and what its diagnostics
// show of the password.

#include "platform/Exceptions.h"
#include "platform/OdbcHandle.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Yields the row count, a colon and the first column of the last row: two rows ordered by id, the
// last with id 2, give "2:2". One short text thus shows both that the rows arrived and that
// reading went on to the end.
const char kCountStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
    "<xsl:value-of select=\"count(/vertano_data/*)\"/>:"
    "<xsl:value-of select=\"/vertano_data/*[last()]/*[1]\"/></xsl:template></xsl:stylesheet>";

class ReadOnlyTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_source = DataSourceNamed(GetParam());
        ASSERT_FALSE(m_source.m_dsn.empty());
        m_table = "ubix_kept_" + std::to_string(::getpid());
        Execute(m_source,
                {"DROP TABLE IF EXISTS " + m_table, "DROP TABLE IF EXISTS " + m_table + "_copy",
                 "CREATE TABLE " + m_table + " (id INTEGER, v VARCHAR(10))",
                 "INSERT INTO " + m_table + " VALUES (1, 'a')",
                 "INSERT INTO " + m_table + " VALUES (2, 'b')"});
        WriteFileBytes(m_dir / "s.xsl", kCountStylesheet);
        m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    }
    void TearDown() override {
        m_database.Close();
        if (!m_source.m_dsn.empty())
            Execute(m_source, {"DROP TABLE IF EXISTS " + m_table,
                               "DROP TABLE IF EXISTS " + m_table + "_copy"});
    }

    // Runs the transfer; "ok:" and the result, or the message of the exception that ended it.
    std::string Run(const std::string &sql) {
        ::unlink((m_dir / "out.xml").c_str());
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(m_dir / "out.xml");
        transport.SetXsltFile(m_dir / "s.xsl");
        try {
            return transport.RunDatabaseMode(&m_database, "R", sql)
                       ? "ok:" + transport.GetErrorText()
                       : transport.GetErrorText();
        } catch (const CDBException &e) {
            EXPECT_FALSE(FileExists(m_dir / "out.xml")) << sql;
            return e.what();
        }
    }

    CDataSource m_source;
    std::string m_table;
    CTempDir m_dir;
    CDatabase m_database;
};

TEST_P(ReadOnlyTest, NoStatementChangesTheData) {
    // SQLite's driver and MariaDB's (without its several-statements option) refuse a second
    // statement themselves, each with its own message. PostgreSQL runs it, in a read-only
    // transaction.
    const bool bRefusesSeveral = GetParam() == "Sqlite" || GetParam() == "MariaDb";
    const std::string kMore = CRecordset::kMoreResultsText;
    const std::string kReadOnly = "(SQLSTATE 25006";
    const struct {
        std::string m_sql;
        std::string m_outcome; // on PostgreSQL: the text, or what the refusal holds
    } cases[] = {
        {"SELECT count(*) AS n FROM " + m_table + "; DELETE FROM " + m_table, kReadOnly},
        {"SELECT 1 AS a; UPDATE " + m_table + " SET v = 'x'", kReadOnly},
        {"SELECT 1 AS a; INSERT INTO " + m_table + " VALUES (3, 'c')", kReadOnly},
        {"SELECT 1 AS a; SELECT 2 AS b", kMore},
        {"SELECT 1 AS a; DROP TABLE " + m_table, kReadOnly},
        {"SELECT id INTO " + m_table + "_copy FROM " + m_table, kReadOnly},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_sql);
        const std::string outcome = Run(c.m_sql);
        if (bRefusesSeveral)
            EXPECT_EQ(outcome.rfind("ok:", 0), std::string::npos) << outcome;
        else if (c.m_outcome == kReadOnly)
            EXPECT_NE(outcome.find(kReadOnly), std::string::npos) << outcome;
        else
            EXPECT_EQ(outcome, c.m_outcome);
        EXPECT_EQ(Contents(m_source, "SELECT * FROM " + m_table + " ORDER BY id"), "1|a|2|b|");
        EXPECT_THROW(Contents(m_source, "SELECT * FROM " + m_table + "_copy"), CDBException);
    }
    // The connection goes on as before.
    EXPECT_EQ(Run("SELECT id, v FROM " + m_table + " ORDER BY id"), "ok:2:2");
}

TEST_P(ReadOnlyTest, SequencesAreNotMoved) {
    // A sequence moves outside the transaction: the rollback cannot take it back.
    if (GetParam() == "Sqlite")
        GTEST_SKIP() << "SQLite has no sequences";
    const bool bPostgres = GetParam() != "MariaDb";
    const std::string sequence = m_table + "_seq";
    Execute(m_source, {"DROP SEQUENCE IF EXISTS " + sequence, "CREATE SEQUENCE " + sequence});
    const std::string state = bPostgres ? "SELECT last_value, is_called FROM " + sequence
                                        : "SELECT next_not_cached_value FROM " + sequence;
    const std::string before = Contents(m_source, state);
    const std::vector<std::string> statements =
        bPostgres ? std::vector<std::string>{"SELECT setval('" + sequence + "', 1000) AS v",
                                             "SELECT nextval('" + sequence + "') AS v"}
                  : std::vector<std::string>{"SELECT SETVAL(" + sequence + ", 1000) AS v",
                                             "SELECT NEXTVAL(" + sequence + ") AS v"};
    for (const std::string &sql : statements) {
        SCOPED_TRACE(sql);
        const CProcessResult r =
            RunProcess({BatchProgram(), "--database", "--dsn", m_source.m_dsn, "--user",
                        m_source.m_user, "--sql", sql, "--table", "T", "--xslt", m_dir / "s.xsl"},
                       {{"UBIX_PASSWORD", m_source.m_password}});
        EXPECT_EQ(r.m_status, 2);
        EXPECT_NE(r.m_err.find("(SQLSTATE 25006"), std::string::npos) << r.m_err;
        EXPECT_EQ(Contents(m_source, state), before);
    }
    m_database.Close();
    Execute(m_source, {"DROP SEQUENCE " + sequence});
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReadOnlyTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

TEST(ReadOnlyCursor, AHundredThousandRowsThroughACursorInsideTheTransaction) {
    // The ANSI data source reads with UseDeclareFetch: a cursor that lives in the transaction.
    CDatabase database;
    database.OpenEx(PostgresSource().m_dsn, PostgresSource().m_user, PostgresSource().m_password);
    ASSERT_TRUE(database.CanTransact());
    CTempDir dir;
    WriteFileBytes(dir / "s.xsl", kCountStylesheet);
    CRunContext context;
    CTransport transport(context);
    transport.SetXsltFile(dir / "s.xsl");
    ASSERT_TRUE(transport.RunDatabaseMode(
        &database, "R", "SELECT g AS n, 'x' AS v FROM generate_series(1, 100000) AS g ORDER BY g"))
        << transport.GetErrorText();
    EXPECT_EQ(transport.GetErrorText(), "100000:100000");
}

TEST(PasswordMask, MasksThePasswordOnlyWhereItStandsAsAValue) {
    const struct {
        std::string m_text, m_secret, m_masked;
    } cases[] = {
        {"UID=bob;PWD=bob;", "bob", "UID=bob;PWD=****;"},
        {"connect with PWD={secret}, Password='secret', password=\"secret\"", "secret",
         "connect with PWD={****}, Password='****', password=\"****\""},
        {"pwd=xy at xylophone", "xy", "pwd=**** at xylophone"},
        // A word of the driver's text stays: masking it would name the password.
        {"FATAL:  password authentication failed for user \"ubix\"", "password",
         "FATAL:  password authentication failed for user \"ubix\""},
        {"FATAL:  password authentication failed for user \"ubix\"", "failed",
         "FATAL:  password authentication failed for user \"ubix\""},
        {"server at \"127.0.0.1\", port 5432 failed; PWD=5432", "5432",
         "server at \"127.0.0.1\", port 5432 failed; PWD=****"},
        {"PWD=secretsecret", "secret", "PWD=****secret"},
        {"nothing to hide", "", "nothing to hide"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecret(c.m_text, c.m_secret), c.m_masked) << c.m_text;
}

// The words of a text, any of which a password might be: letters, digits, dots, underscores.
std::vector<std::string> WordsOf(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise be lost when the text stops on a
    // letter.
    for (const char c : text + " ") {
        // The cast matters: isalnum is undefined for negative values, which bytes above 127 are
        // where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') {
            word += c;
            continue;
        }
        // Single characters and repeats are left out, so each word costs one login. A dot stays
        // attached: "port 5432." gives "port" and "5432.".
        if (word.size() >= 2 && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
        word.clear();
    }
    return words;
}

class PasswordWordTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PasswordWordTest, APasswordThatIsAWordOfTheLoginFailureLeavesItWhole) {
    const CDataSource &source = DataSourceNamed(GetParam());
    const auto login = [&](const std::string &password) {
        return RunProcess({BatchProgram(), "--database", "--dsn", source.m_dsn, "--user",
                           source.m_user, "--sql", "SELECT 1 AS a", "--table", "T", "--xslt",
                           "none.xsl"},
                          {{"UBIX_PASSWORD", password}});
    };
    const CProcessResult wrong = login("ubix-not-the-password");
    ASSERT_EQ(wrong.m_status, 2) << wrong.m_err;
    // Every word of the driver's text as the password: "password", "failed", "user", the
    // user's name, the host and the port among them.
    const std::vector<std::string> words = WordsOf(wrong.m_err);
    for (const std::string &word : std::vector<std::string>{"password", "user", source.m_user})
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << wrong.m_err;
    for (const std::string &word : words) {
        SCOPED_TRACE(word);
        const CProcessResult r = login(word);
        EXPECT_EQ(r.m_status, 2);
        EXPECT_EQ(r.m_err, wrong.m_err);
    }
}

// SQLite is absent because it has no users and so no login to refuse.
INSTANTIATE_TEST_SUITE_P(Servers, PasswordWordTest,
                         ::testing::Values("Postgres", "PostgresUnicode", "MariaDb"),
                         DataSourceCaseName);

class PasswordMaskLoginTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PasswordMaskLoginTest, ALoginFailureShowsTheUserNameThatEqualsThePassword) {
    const CDataSource &source = DataSourceNamed(GetParam());
    CDatabase database;
    try {
        database.OpenEx(source.m_dsn, "ubix_mask", "ubix_mask");
        ADD_FAILURE() << "the server took an unknown user";
    } catch (const CDBException &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("user \"ubix_mask\""), std::string::npos) << message;
        EXPECT_EQ(message.find("****"), std::string::npos) << message;
    }
    EXPECT_FALSE(database.IsOpen());
}

// PostgreSQL data sources only, since the expected text puts the user name in double quotes, as
// that server's message does.
INSTANTIATE_TEST_SUITE_P(Servers, PasswordMaskLoginTest,
                         ::testing::Values("Postgres", "PostgresUnicode"), DataSourceCaseName);

// Opens the FIFO `path` for writing once a reader has opened it; -1 when `pid` ends first or
// no reader comes within a minute. The reader then waits for what is written.
int OpenFifoForWriting(const std::string &path, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || ::waitpid(pid, nullptr, WNOHANG) != 0 ||
            std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fd;
}

// How many times `needle` stands in `haystack`, as bytes and as UTF-16 code units.
size_t Occurrences(const std::string &haystack, const std::string &needle) {
    std::string wide;
    for (const char c : needle)
        wide += std::string{c, '\0'};
    size_t count = 0;
    for (const std::string &form : {needle, wide})
        for (size_t at = haystack.find(form); at != std::string::npos;
             at = haystack.find(form, at + 1))
            ++count;
    return count;
}

TEST(PasswordInACoreImage, NoCopyIsLeftOnceConnected) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the core image of a sanitizer's program holds its shadow memory";
#endif
    // The SQLite driver keeps no copy of the password (it holds on to the pointer it was given
    // only while it connects): every copy in the image would be the program's. The run waits
    // for its stylesheet in a FIFO, after the connection and the statement.
    CTempDir dir;
    const std::string xsl = dir / "wait.xsl";
    ASSERT_EQ(::mkfifo(xsl.c_str(), 0600), 0);
    const struct {
        const char *m_name;
        std::string m_password;
        bool m_bFile;
    } cases[] = {
        // A short one lives inside the string objects, a long one in blocks of its own.
        {"short, environment", "Kc7-sh0rt", false},
        {"long, environment", "Kc7-long-password-that-needs-a-heap-block-2041", false},
        {"short, file", "Kc7-f1le", true},
        {"long, file", "Kc7-long-password-from-a-file-in-a-heap-block-9", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        const std::string nextLine = "Kc7-second-line-" + std::string(c.m_bFile ? "f" : "e");
        std::vector<std::string> args = {"--database",    "--dsn",    SqliteSource().m_dsn,
                                         "--user",        "reporter", "--sql",
                                         "SELECT 1 AS a", "--table",  "T",
                                         "--xslt",        xsl,        "--result",
                                         dir / "out.txt"};
        if (c.m_bFile) {
            WriteFileBytes(dir / "pw", c.m_password + "\n" + nextLine + "\n");
            ::chmod((dir / "pw").c_str(), 0600);
            args.insert(args.end(), {"--password-file", dir / "pw"});
            ::unsetenv("UBIX_PASSWORD");
        } else {
            ::setenv("UBIX_PASSWORD", c.m_password.c_str(), 1);
        }
        const pid_t pid = StartBatch(args, dir.Path(), dir / "stderr");
        ::unsetenv("UBIX_PASSWORD");
        ASSERT_GT(pid, 0);
        const int fifo = OpenFifoForWriting(xsl, pid);
        ASSERT_GE(fifo, 0) << ReadFileBytes(dir / "stderr");
        const std::string environment = ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
        const CProcessResult gcore = RunProcess(
            {"/usr/bin/gcore", "-o", dir / "core", std::to_string(pid)}, {{"LD_PRELOAD", ""}});
        const std::string core = dir / ("core." + std::to_string(pid));
        const bool bDumped = gcore.m_status == 0 && FileExists(core);
        const std::string image = bDumped ? ReadFileBytes(core) : std::string();
        if (bDumped)
            ::unlink(core.c_str());
        const std::string stylesheet =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"text\"/><xsl:template match=\"/\">done</xsl:template>"
            "</xsl:stylesheet>";
        EXPECT_EQ(::write(fifo, stylesheet.data(), stylesheet.size()),
                  static_cast<ssize_t>(stylesheet.size()));
        ::close(fifo);
        EXPECT_EQ(WaitForBatch(pid, 60), 0) << ReadFileBytes(dir / "stderr");
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "done");
        ASSERT_TRUE(bDumped) << "gcore failed: " << gcore.m_out << gcore.m_err;
        // The image is that of the running program: the user name is in it.
        EXPECT_GT(Occurrences(image, "reporter"), 0u);
        EXPECT_EQ(Occurrences(image, c.m_password), 0u);
        EXPECT_EQ(Occurrences(image, nextLine), 0u);
        // The block the process started with keeps the variable's name, with zeros after it.
        EXPECT_EQ(environment.find(c.m_password), std::string::npos);
    }
}

} // namespace
