#include "transfer/TransferCommand.h"
#include "platform/RecordingUserInterface.h"
#include "res/resource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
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
        const auto found = texts.find(nId);
        return found == texts.end() ? CString() : found->second;
    }
    bool IsFromDatabaseChecked() const override { return bChecked; }

    std::map<int, CString> texts;
    bool bChecked = false;
    mutable std::vector<int> read;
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
        const TransferOutcome outcome = RunTransferCommand(fields, database, ui);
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

TEST_F(TransferCommandTest, RejectedStatementThenCorrectedOne) {
    for (const CDataSource *source : {&SqliteSource(), &PostgresSource()}) {
        SCOPED_TRACE(source->name);
        UseSource(*source);
        fields.texts[IDC_SQL] = "SELECT * FROM " + table + "_missing";
        EXPECT_EQ(Run(), TransferOutcome::Exception);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].kind, Shown::Error);
        EXPECT_FALSE(FileExists(dir / "out.xml"));
        fields.texts[IDC_SQL] = "SELECT * FROM " + table;
        EXPECT_EQ(Run(), TransferOutcome::Succeeded);
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "one;");
        Execute(*source, {"DROP TABLE " + table});
        ::unlink((dir / "out.xml").c_str());
    }
}

TEST_F(TransferCommandTest, TwoRunsInARowOverwrite) {
    for (const CDataSource *source : {&SqliteSource(), &PostgresSource()}) {
        SCOPED_TRACE(source->name);
        UseSource(*source, "first run");
        EXPECT_EQ(Run(), TransferOutcome::Succeeded);
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "first run;");
        Execute(*source, {"UPDATE " + table + " SET a = 'second'"});
        EXPECT_EQ(Run(), TransferOutcome::Succeeded);
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "second;");
        EXPECT_EQ(ReadFileBytes(dir / "out.xml").find("first"), std::string::npos);
        Execute(*source, {"DROP TABLE " + table});
    }
}

TEST_F(TransferCommandTest, WrongPasswordShowsOnlyTheErrorAndTheNextRunConnectsAfresh) {
    const CDataSource &pg = PostgresSource();
    UseSource(pg);
    const std::string wrong = "wrong-" + pg.password;
    fields.texts[IDC_PASSWORD] = wrong;
    EXPECT_EQ(Run(), TransferOutcome::Exception);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, Shown::Error);
    EXPECT_NE(ui.shown[0].text.find("password authentication failed"), std::string::npos)
        << ui.shown[0].text;
    EXPECT_EQ(ui.shown[0].text.find(wrong), std::string::npos);
    EXPECT_FALSE(FileExists(dir / "out.xml"));

    fields.texts[IDC_PASSWORD] = pg.password;
    EXPECT_EQ(Run(), TransferOutcome::Succeeded);
    Execute(pg, {"DROP TABLE " + table});
}

TEST_F(TransferCommandTest, ConnectionFieldsCannotAddAttributesOnPostgres) {
    const CDataSource &pg = PostgresSource();
    const std::string role = "ubix_role_" + std::to_string(::getpid());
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
    fields.texts[IDC_DSN] = pg.dsn;
    fields.texts[IDC_USER] = role;
    fields.texts[IDC_SQL] = "SELECT current_database() AS db";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string quoted;
        for (char ch : c.rolePassword)
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        Execute(pg, {"DROP ROLE IF EXISTS " + role,
                     "CREATE ROLE " + role + " LOGIN PASSWORD '" + quoted + "'"});
        fields.texts[IDC_PASSWORD] = c.typedPassword;
        if (c.bConnects) {
            EXPECT_EQ(Run(), TransferOutcome::Succeeded);
            EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "ubix;"); // never the other database
        } else {
            EXPECT_EQ(Run(), TransferOutcome::Exception);
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_NE(ui.shown[0].text.find("password authentication failed"), std::string::npos)
                << ui.shown[0].text;
        }
    }
    Execute(pg, {"DROP ROLE IF EXISTS " + role});
}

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

} // namespace
