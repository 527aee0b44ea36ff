// What a connection lets a transfer do: read, and nothing else; and what its diagnostics
// show of the password.

#include "platform/Exceptions.h"
#include "platform/OdbcHandle.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char kCountStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
    "<xsl:value-of select=\"count(/vertano_data/*)\"/>:"
    "<xsl:value-of select=\"/vertano_data/*[last()]/*[1]\"/></xsl:template></xsl:stylesheet>";

class ReadOnlyTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        source = DataSourceNamed(GetParam());
        ASSERT_FALSE(source.dsn.empty());
        table = "ubix_kept_" + std::to_string(::getpid());
        Execute(source, {"DROP TABLE IF EXISTS " + table, "DROP TABLE IF EXISTS " + table + "_copy",
                         "CREATE TABLE " + table + " (id INTEGER, v VARCHAR(10))",
                         "INSERT INTO " + table + " VALUES (1, 'a')",
                         "INSERT INTO " + table + " VALUES (2, 'b')"});
        WriteFileBytes(dir / "s.xsl", kCountStylesheet);
        database.OpenEx(source.dsn, source.user, source.password);
    }
    void TearDown() override {
        database.Close();
        if (!source.dsn.empty())
            Execute(source,
                    {"DROP TABLE IF EXISTS " + table, "DROP TABLE IF EXISTS " + table + "_copy"});
    }

    // Runs the transfer; "ok:" and the result, or the message of the exception that ended it.
    std::string Run(const std::string &sql) {
        ::unlink((dir / "out.xml").c_str());
        CRunContext context;
        CTransport transport(context);
        transport.SetXmlFile(dir / "out.xml");
        transport.SetXsltFile(dir / "s.xsl");
        try {
            return transport.RunDatabaseMode(&database, "R", sql) ? "ok:" + transport.GetErrorText()
                                                                  : transport.GetErrorText();
        } catch (const CDBException &e) {
            EXPECT_FALSE(FileExists(dir / "out.xml")) << sql;
            return e.what();
        }
    }

    CDataSource source;
    std::string table;
    CTempDir dir;
    CDatabase database;
};

TEST_P(ReadOnlyTest, NoStatementChangesTheData) {
    // SQLite's driver and MariaDB's (without its several-statements option) refuse a second
    // statement themselves, each with its own message.
    const bool bRefusesSeveral = GetParam() == "Sqlite" || GetParam() == "MariaDb";
    const std::string kMore = CRecordset::kMoreResultsText;
    const struct {
        std::string sql;
        std::string outcome; // on PostgreSQL
    } cases[] = {
        {"SELECT count(*) AS n FROM " + table + "; DELETE FROM " + table, kMore},
        {"SELECT 1 AS a; UPDATE " + table + " SET v = 'x'", kMore},
        {"SELECT 1 AS a; INSERT INTO " + table + " VALUES (3, 'c')", kMore},
        {"SELECT 1 AS a; SELECT 2 AS b", kMore},
        {"SELECT 1 AS a; DROP TABLE " + table, kMore},
        // No result set and no further result: the run succeeds, and its table is undone.
        {"SELECT id INTO " + table + "_copy FROM " + table, "ok:0:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string outcome = Run(c.sql);
        if (!bRefusesSeveral)
            EXPECT_EQ(outcome, c.outcome);
        else
            EXPECT_EQ(outcome.rfind("ok:", 0), std::string::npos) << outcome;
        EXPECT_EQ(Contents(source, "SELECT * FROM " + table + " ORDER BY id"), "1|a|2|b|");
        EXPECT_THROW(Contents(source, "SELECT * FROM " + table + "_copy"), CDBException);
    }
    // The connection goes on as before.
    EXPECT_EQ(Run("SELECT id, v FROM " + table + " ORDER BY id"), "ok:2:2");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReadOnlyTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

TEST(ReadOnlyCursor, AHundredThousandRowsThroughACursorInsideTheTransaction) {
    // The ANSI data source reads with UseDeclareFetch: a cursor that lives in the transaction.
    CDatabase database;
    database.OpenEx(PostgresSource().dsn, PostgresSource().user, PostgresSource().password);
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

TEST(PasswordMask, MasksThePasswordButNotTheNamesItEquals) {
    const struct {
        std::string text, secret;
        std::vector<CString> names;
        std::string masked;
    } cases[] = {
        {"password authentication failed for user \"bob\"",
         "bob",
         {"bob", "Dsn"},
         "password authentication failed for user \"bob\""},
        {"no user \"bobby\" (bob)", "bob", {"bobby"}, "no user \"bobby\" (****)"},
        {"UID=bob;PWD=bob;", "bob", {"bob"}, "UID=bob;PWD=****;"},
        {"connect to Pg with PWD={secret}, Password='secret'",
         "secret",
         {"bob", "Pg"},
         "connect to Pg with PWD={****}, Password='****'"},
        {"secretsecret", "secret", {}, "********"},
        // Too short to tell from ordinary words, except after its keyword.
        {"xy at xylophone, pwd=xy", "xy", {}, "xy at xylophone, pwd=****"},
        {"nothing to hide", "", {"bob"}, "nothing to hide"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecret(c.text, c.secret, c.names), c.masked) << c.text;
}

class PasswordMaskLoginTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PasswordMaskLoginTest, ALoginFailureShowsTheUserNameThatEqualsThePassword) {
    const CDataSource &source = DataSourceNamed(GetParam());
    CDatabase database;
    try {
        database.OpenEx(source.dsn, "ubix_mask", "ubix_mask");
        ADD_FAILURE() << "the server took an unknown user";
    } catch (const CDBException &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("user \"ubix_mask\""), std::string::npos) << message;
        EXPECT_EQ(message.find("****"), std::string::npos) << message;
    }
    EXPECT_FALSE(database.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Servers, PasswordMaskLoginTest,
                         ::testing::Values("Postgres", "PostgresUnicode"), DataSourceCaseName);

} // namespace
