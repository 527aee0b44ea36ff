#include "transfer/TransferCommand.h"
#include "platform/Exceptions.h"
#include "platform/RunContext.h"
#include "res/resource.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace {

using Shown = CRecordingUserInterface::Shown;

const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
    "<xsl:for-each select=\"/vertano_data/*/*\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
    "</xsl:template></xsl:stylesheet>";

// The dialog's fields as a table; remembers which texts were read.
class CTableFields : public CTransferFields {
public:
    CString GetFieldText(int nId) const override {
        read.push_back(nId);
        if (nId == IDC_XSLT_FILE && raise)
            raise();
        const auto found = texts.find(nId);
        return found == texts.end() ? CString() : found->second;
    }
    bool IsFromDatabaseChecked() const override { return bChecked; }

    std::map<int, CString> texts;
    bool bChecked = false;
    mutable std::vector<int> read;
    std::function<void()> raise; // thrown from reading the stylesheet field, when set
};

// Records the boxes, then fails in the error box itself.
class CFailingErrorBox : public CRecordingUserInterface {
public:
    void ShowError(const std::string &text) override {
        CRecordingUserInterface::ShowError(text);
        throw std::bad_alloc();
    }
};

class TransferCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir / "s.xsl", kStylesheet);
        WriteFileBytes(dir / "in.xml", "<vertano_data><T><a>file</a></T></vertano_data>");
        table = "ubix_cmd_" + std::to_string(::getpid());
        fields.texts = {{IDC_XML_FILE, dir / "out.xml"},
                        {IDC_XSLT_FILE, dir / "s.xsl"},
                        {IDC_RESULT_FILE, dir / "out.txt"},
                        {IDC_TABLE, "T"},
                        {IDC_SQL, "SELECT * FROM " + table}};
    }
    void UseSource(const CDataSource &source, const std::string &value = "one") {
        Execute(source,
                {"DROP TABLE IF EXISTS " + table, "CREATE TABLE " + table + " (a VARCHAR(10))",
                 "INSERT INTO " + table + " VALUES ('" + value + "')"});
        fields.bChecked = true;
        fields.texts[IDC_DSN] = source.dsn;
        fields.texts[IDC_USER] = source.user;
        fields.texts[IDC_PASSWORD] = source.password;
    }
    TransferOutcome Run() {
        ui.shown.clear();
        fields.read.clear();
        CRunContext run(ui);
        const TransferOutcome outcome = RunTransferCommand(fields, database, run);
        EXPECT_FALSE(database.IsOpen()) << "the connection must be closed on every way out";
        EXPECT_EQ(ui.waitDepth, 0);
        return outcome;
    }
    std::vector<Shown> Message(const std::string &text, const std::string &detail = {}) {
        return {{Shown::Message, text, detail}};
    }

    CTempDir dir;
    std::string table;
    CTableFields fields;
    CDatabase database;
    CRecordingUserInterface ui;
};

TEST_F(TransferCommandTest, FileModeReadsNoDatabaseField) {
    fields.texts[IDC_XML_FILE] = dir / "in.xml";
    fields.texts[IDC_DSN] = "NoSuchDataSource";
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ui.shown, Message("Transport proběhl v pořádku!"));
    EXPECT_EQ(fields.read, (std::vector<int>{IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE}));
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "file;");
}

TEST_F(TransferCommandTest, DatabaseModeReadsEveryFieldInOrder) {
    UseSource(SqliteSource());
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ui.shown, Message("Transport proběhl v pořádku!"));
    EXPECT_EQ(fields.read, (std::vector<int>{IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE, IDC_DSN,
                                             IDC_USER, IDC_PASSWORD, IDC_SQL, IDC_TABLE}));
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "one;");
}

TEST_F(TransferCommandTest, FailedRunShowsOnlyItsErrorText) {
    fields.texts[IDC_XML_FILE] = "";
    EXPECT_EQ(Run(), TransferOutcome::Failed);
    EXPECT_EQ(ui.shown, Message("Není zadán vstupní XML soubor !!!"));
}

TEST_F(TransferCommandTest, FailedFileIsNamedBesideTheMessage) {
    const std::string noSuchFile = ": " + std::string(std::strerror(ENOENT));
    fields.texts[IDC_XML_FILE] = dir / "in.xml";
    fields.texts[IDC_XSLT_FILE] = dir / "missing.xsl";
    EXPECT_EQ(Run(), TransferOutcome::Failed);
    EXPECT_EQ(ui.shown,
              Message("Nepovedlo se transformovat XML !!!\nChyba : [Nepovedlo otevřít XSLT !!!]",
                      dir / "missing.xsl" + noSuchFile));

    UseSource(SqliteSource());
    fields.texts[IDC_XML_FILE] = dir / "no/out.xml";
    EXPECT_EQ(Run(), TransferOutcome::Failed);
    EXPECT_EQ(ui.shown, Message("Nepovedlo se uložit XML !!! ", dir / "no/out.xml" + noSuchFile));
}

TEST_F(TransferCommandTest, SuccessWithoutResultPath) {
    fields.texts[IDC_XML_FILE] = dir / "in.xml";
    fields.texts[IDC_RESULT_FILE] = "";
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ui.shown, Message("Transport proběhl v pořádku!"));
    EXPECT_FALSE(FileExists(dir / "out.txt"));
}

TEST_F(TransferCommandTest, NonSelectAfterAWorkingConnection) {
    UseSource(SqliteSource());
    fields.texts[IDC_SQL] = "DELETE FROM " + table;
    EXPECT_EQ(Run(), TransferOutcome::Failed);
    EXPECT_EQ(ui.shown, Message("SQL příkaz musí začínat příkazem SELECT!"));
}

TEST_F(TransferCommandTest, ConnectionFailureComesBeforeTheStatementCheck) {
    UseSource(SqliteSource());
    fields.texts[IDC_DSN] = "NoSuchDataSource";
    fields.texts[IDC_SQL] = "not a select";
    EXPECT_EQ(Run(), TransferOutcome::Exception);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, Shown::Error);
    EXPECT_NE(ui.shown[0].text.find("IM002"), std::string::npos) << ui.shown[0].text;
}

// The cases that depend on the driver, on every test data source.
class TransferCommandSourceTest : public TransferCommandTest,
                                  public ::testing::WithParamInterface<std::string> {
protected:
    const CDataSource &Source() const { return DataSourceNamed(GetParam()); }
};

TEST_P(TransferCommandSourceTest, RejectedStatementThenCorrectedOne) {
    UseSource(Source());
    fields.texts[IDC_SQL] = "SELECT * FROM " + table + "_missing";
    EXPECT_EQ(Run(), TransferOutcome::Exception);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, Shown::Error);
    EXPECT_FALSE(FileExists(dir / "out.xml"));
    fields.texts[IDC_SQL] = "SELECT * FROM " + table;
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "one;");
    Execute(Source(), {"DROP TABLE " + table});
}

TEST_P(TransferCommandSourceTest, TwoRunsInARowOverwrite) {
    UseSource(Source(), "first run");
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "first run;");
    Execute(Source(), {"UPDATE " + table + " SET a = 'second'"});
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "second;");
    EXPECT_EQ(ReadFileBytes(dir / "out.xml").find("first"), std::string::npos);
    Execute(Source(), {"DROP TABLE " + table});
}

// Each driver's own words for a refused login. The SQLite driver takes no password at all.
std::string LoginRefusal(const std::string &source) {
    const std::map<std::string, std::string> refusals = {
        {"Sqlite", ""},
        {"Postgres", "password authentication failed"},
        {"PostgresUnicode", "password authentication failed"},
        {"MariaDb", "Access denied for user"},
    };
    return refusals.at(source);
}

TEST_P(TransferCommandSourceTest, WrongPasswordShowsOnlyTheErrorAndTheNextRunConnectsAfresh) {
    UseSource(Source());
    const std::string wrong = "wrong-" + Source().password;
    fields.texts[IDC_PASSWORD] = wrong;
    const std::string refusal = LoginRefusal(GetParam());
    if (refusal.empty()) {
        EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    } else {
        EXPECT_EQ(Run(), TransferOutcome::Exception);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].kind, Shown::Error);
        EXPECT_NE(ui.shown[0].text.find(refusal), std::string::npos) << ui.shown[0].text;
        EXPECT_EQ(ui.shown[0].text.find(wrong), std::string::npos);
        EXPECT_FALSE(FileExists(dir / "out.xml"));
    }

    fields.texts[IDC_PASSWORD] = Source().password;
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    Execute(Source(), {"DROP TABLE " + table});
}

INSTANTIATE_TEST_SUITE_P(DataSources, TransferCommandSourceTest,
                         ::testing::ValuesIn(DataSourceNames()), DataSourceCaseName);

// On the servers, with a login of the test's own: what the user name and password fields
// hold reaches the server as those two values and nothing else.
class TransferCommandLoginTest : public TransferCommandSourceTest {
protected:
    // Statements on the login: `%u` stands for its name, `%p` for its password as the content
    // of an SQL literal.
    struct CLoginSql {
        std::vector<std::string> drop, create;
        std::string currentDatabase;
    };
    CLoginSql Sql() const {
        if (GetParam() == "Postgres")
            return {{"DROP ROLE IF EXISTS %u"},
                    {"CREATE ROLE %u LOGIN PASSWORD '%p'"},
                    "SELECT current_database() AS db"};
        // The login may use the other database too, so a smuggled Database= would reach it.
        return {{"DROP USER IF EXISTS %u"},
                {"CREATE USER %u IDENTIFIED BY '%p'", "GRANT ALL ON ubix.* TO %u",
                 "GRANT ALL ON ubix_other.* TO %u"},
                "SELECT DATABASE() AS db"};
    }
    static std::vector<std::string> Fill(std::vector<std::string> statements,
                                         const std::string &role, const std::string &password) {
        for (std::string &statement : statements) {
            for (size_t at; (at = statement.find("%u")) != std::string::npos;)
                statement.replace(at, 2, role);
            for (size_t at; (at = statement.find("%p")) != std::string::npos;)
                statement.replace(at, 2, password);
        }
        return statements;
    }
};

TEST_P(TransferCommandLoginTest, ConnectionFieldsCannotAddAttributes) {
    const std::string role = "ubix_role_" + std::to_string(::getpid());
    const CLoginSql sql = Sql();
    const struct {
        const char *name;
        std::string rolePassword, typedPassword;
        bool bConnects;
    } cases[] = {
        {"PunctuationWorks", "p;w=d {x} } y ", "p;w=d {x} } y ", true},
        {"AttributeIsPartOfThePassword", "x;Database=ubix_other", "x;Database=ubix_other", true},
        {"AttributeAddsNothing", "x", "x;Database=ubix_other", false},
    };
    fields.bChecked = true;
    fields.texts[IDC_DSN] = Source().dsn;
    fields.texts[IDC_USER] = role;
    fields.texts[IDC_SQL] = sql.currentDatabase;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string quoted;
        for (char ch : c.rolePassword)
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        Execute(Source(), Fill(sql.drop, role, quoted));
        Execute(Source(), Fill(sql.create, role, quoted));
        fields.texts[IDC_PASSWORD] = c.typedPassword;
        if (c.bConnects) {
            EXPECT_EQ(Run(), TransferOutcome::Succeeded);
            EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "ubix;"); // never the other database
        } else {
            EXPECT_EQ(Run(), TransferOutcome::Exception);
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_NE(ui.shown[0].text.find(LoginRefusal(GetParam())), std::string::npos)
                << ui.shown[0].text;
        }
    }
    Execute(Source(), Fill(sql.drop, role, ""));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferCommandLoginTest,
                         ::testing::Values("Postgres", "MariaDb"), DataSourceCaseName);

TEST_F(TransferCommandTest, ConnectionFieldsCannotAddAttributesOnSqlite) {
    CTempDir cwdDir;
    CCurrentDirectory cwd(cwdDir.Path());
    UseSource(SqliteSource());
    for (const std::string password : {"a;Database=x.db", "{b};Database=y.db", ""}) {
        fields.texts[IDC_PASSWORD] = password;
        fields.texts[IDC_USER] = "u;Database=z.db";
        EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    }
    // Empty connection fields: the driver manager's own error, no default source.
    fields.texts[IDC_DSN] = "";
    fields.texts[IDC_USER] = "";
    fields.texts[IDC_PASSWORD] = "";
    EXPECT_EQ(Run(), TransferOutcome::Exception);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, Shown::Error);
    EXPECT_TRUE(ListFolder(cwdDir.Path()).empty());
}

TEST_F(TransferCommandTest, WriteFailureIsShownInTheErrorBox) {
    fields.texts[IDC_XML_FILE] = dir / "in.xml";
    fields.texts[IDC_RESULT_FILE] = "/dev/full";
    EXPECT_EQ(Run(), TransferOutcome::Exception);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, Shown::Error);
    EXPECT_NE(ui.shown[0].text.find("/dev/full"), std::string::npos) << ui.shown[0].text;
}

TEST_F(TransferCommandTest, EveryFailureEndsInOneBox) {
    UseSource(SqliteSource());
    const struct {
        const char *name;
        std::function<void()> raise;
        TransferOutcome outcome;
        Shown shown;
    } cases[] = {
        {"Library",
         [] { throw std::runtime_error("a library's own words"); },
         TransferOutcome::Exception,
         {Shown::Error, "a library's own words", {}}},
        {"Memory",
         [] { throw std::bad_alloc(); },
         TransferOutcome::Exception,
         {Shown::Error, CMemoryException::kText, {}}},
        {"Unknown",
         [] { throw 42; },
         TransferOutcome::Exception,
         {Shown::Error, kUnexpectedErrorText, {}}},
        {"Cancelled",
         [] { throw CCancelledException(); },
         TransferOutcome::Stopped,
         {Shown::Message, "Transport byl zrušen.", {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fields.raise = c.raise;
        EXPECT_EQ(Run(), c.outcome);
        EXPECT_EQ(ui.shown, std::vector<Shown>{c.shown});
    }
}

TEST_F(TransferCommandTest, AFailingErrorBoxEndsNothingMore) {
    UseSource(SqliteSource());
    fields.texts[IDC_RESULT_FILE] = "/dev/full";
    CFailingErrorBox failing;
    CRunContext failingRun(failing);
    EXPECT_EQ(RunTransferCommand(fields, database, failingRun), TransferOutcome::Exception);
    EXPECT_FALSE(database.IsOpen());
    ASSERT_EQ(failing.shown.size(), 1u);
    EXPECT_EQ(failing.shown[0].kind, Shown::Error);
    // The next run is not touched by the last one.
    fields.texts[IDC_RESULT_FILE] = dir / "out.txt";
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
}

} // namespace
