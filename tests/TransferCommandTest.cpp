/*
 * Drives whole transfers, from dialog field texts to the returned outcome, against real files and
 * ODBC data sources. The fixture keeps the field texts in a map; a test edits them, and Run()
 * turns them into a request, runs it on the shared database object and checks the state left
 * behind. UseSource() must come before a test's own changes to the connection fields, because it
 * overwrites them and switches to database mode. Derived fixtures repeat the cases for each data
 * source, or with a server login created for the test. User interface doubles record boxes and
 * inject failures.
 */
#include "transfer/TransferCommand.h"
#include "platform/Exceptions.h"
#include "platform/RunContext.h"
#include "res/resource.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace {

using Shown = CRecordingUserInterface::CShown;

// Writes the text of each element two levels below the root, with a semicolon after it, so a test
// can compare plain text. `<vertano_data><T><a>file</a></T></vertano_data>` gives `file;`, and two
// columns would give two such pieces.
const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
    "<xsl:for-each select=\"/vertano_data/*/*\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
    "</xsl:template></xsl:stylesheet>";

// Records the boxes; raises from the busy cursor of a file-mode run, and looks at the run as
// its transformation starts, when told.
class CHookedUserInterface : public CRecordingUserInterface {
public:
    void BeginWaitCursor() override {
        // The hook runs before the base class hears of the cursor, so a throw leaves this call
        // uncounted and Run() can still expect a wait depth of 0.
        if (m_raise)
            m_raise();
        CRecordingUserInterface::BeginWaitCursor();
    }
    void TransformationStarted() override {
        // Both hooks are tested before use because calling an empty std::function throws
        // std::bad_function_call, which would look like a failure of the transfer.
        if (m_transforming)
            m_transforming();
    }
    std::function<void()> m_raise;
    std::function<void()> m_transforming;
};

// Records the boxes, then fails in the error box itself.
class CFailingErrorBox : public CRecordingUserInterface {
public:
    void ShowError(const std::string &text) override {
        // Recorded before the throw, so a test can still count the boxes that were asked for.
        CRecordingUserInterface::ShowError(text);
        throw std::bad_alloc();
    }
};

// How a transfer ended: what happened, the text and the detail.
using Ended = std::tuple<ETransferOutcome, std::string, std::string>;
// A tuple compares all three parts in one EXPECT_EQ, so an unexpected detail fails a test as
// surely as a wrong text.
Ended Of(const CTransferResult &result) {
    return {result.m_outcome, result.m_strText, result.m_strDetail};
}

// GoogleTest builds a new fixture for each test, so field changes never reach the next one. Within
// one test the fields and the database object persist from run to run, which the tests with
// several runs rely on.
class TransferCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(m_dir / "s.xsl", kStylesheet);
        // Input for file mode only. The XML field starts at out.xml, which does not exist yet, so
        // a test that wants file mode to succeed must point it at in.xml.
        WriteFileBytes(m_dir / "in.xml", "<vertano_data><T><a>file</a></T></vertano_data>");
        // The process id keeps test processes running side by side on one server from dropping
        // each other's table.
        m_table = "ubix_cmd_" + std::to_string(::getpid());
        m_texts = {{IDC_XML_FILE, m_dir / "out.xml"},
                   {IDC_XSLT_FILE, m_dir / "s.xsl"},
                   {IDC_RESULT_FILE, m_dir / "out.txt"},
                   {IDC_TABLE, "T"},
                   {IDC_SQL, "SELECT * FROM " + m_table}};
    }
    void UseSource(const CDataSource &source, const std::string &value = "one") {
        // Leaves exactly one row, whatever an earlier run left. The value goes into the SQL
        // literal unescaped and into a VARCHAR(10), so pass at most ten characters and no quote;
        // "first run" has nine.
        Execute(source,
                {"DROP TABLE IF EXISTS " + m_table, "CREATE TABLE " + m_table + " (a VARCHAR(10))",
                 "INSERT INTO " + m_table + " VALUES ('" + value + "')"});
        // Ticks the check box as well: from here on Request() describes a database transfer, and
        // the XML field names a file to be written.
        m_bChecked = true;
        m_texts[IDC_DSN] = source.m_dsn;
        m_texts[IDC_USER] = source.m_user;
        m_texts[IDC_PASSWORD] = source.m_password;
    }
    // The request of the fields as the dialog reads them.
    CTransferRequest Request() {
        // Cleared each time, so m_read describes the latest request only.
        m_read.clear();
        return ReadTransferRequest(
            [this](int nId) {
                m_read.push_back(nId);
                const auto found = m_texts.find(nId);
                // A field that was never set reads as empty. The value is returned as a copy, so
                // wiping the request's password leaves the one in m_texts for the next run.
                return found == m_texts.end() ? CString() : found->second;
            },
            m_bChecked);
    }
    // One transfer of the fields. The run itself shows nothing on its way in these cases: its
    // outcome is the result.
    CTransferResult Run() {
        m_ui.m_shown.clear();
        // Kept in a local variable because the run changes the request in place, and the password
        // check below looks at that same object.
        CTransferRequest request = Request();
        CRunContext run(m_ui);
        CTransferResult result = RunTransferCommand(request, m_database, run);
        // These are EXPECT checks because the ASSERT forms return without a value and cannot be
        // used in a function that returns a result. They hold for failed runs too, so each test
        // that calls Run() also tests the cleanup.
        EXPECT_FALSE(m_database.IsOpen()) << "the connection must be closed on every way out";
        EXPECT_TRUE(request.m_password.Get().empty()) << "the password must be forgotten";
        EXPECT_EQ(m_ui.m_waitDepth, 0);
        EXPECT_EQ(m_ui.m_shown, std::vector<Shown>{});
        return result;
    }
    static Ended Message(ETransferOutcome outcome, const std::string &text,
                         const std::string &detail = {}) {
        return {outcome, text, detail};
    }

    CTempDir m_dir;
    std::string m_table;
    std::map<int, CString> m_texts; // the dialog's fields
    bool m_bChecked = false;        // its database check box
    std::vector<int> m_read;        // the fields read, in order
    // One object serves all runs of a test, so a second run also shows that the first left it
    // usable.
    CDatabase m_database;
    CHookedUserInterface m_ui;
};

TEST_F(TransferCommandTest, FileModeReadsNoDatabaseField) {
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    // A source that cannot be opened: success proves that the field has no effect while the box is
    // unticked.
    m_texts[IDC_DSN] = "NoSuchDataSource";
    EXPECT_EQ(Of(Run()), Message(ETransferOutcome::Succeeded, "Transport proběhl v pořádku!"));
    EXPECT_EQ(m_read, (std::vector<int>{IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE}));
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "file;");
}

TEST_F(TransferCommandTest, DatabaseModeReadsEveryFieldInOrder) {
    UseSource(SqliteSource());
    EXPECT_EQ(Of(Run()), Message(ETransferOutcome::Succeeded, "Transport proběhl v pořádku!"));
    // The file fields come first, as in file mode, then the connection, the statement and the
    // table name.
    EXPECT_EQ(m_read, (std::vector<int>{IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE, IDC_DSN,
                                        IDC_USER, IDC_PASSWORD, IDC_SQL, IDC_TABLE}));
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "one;");
}

TEST_F(TransferCommandTest, FailedRunShowsOnlyItsErrorText) {
    // The box is unticked, so the XML path is an input here and an empty one ends the run before
    // any file can be named; hence the empty detail.
    m_texts[IDC_XML_FILE] = "";
    EXPECT_EQ(Of(Run()), Message(ETransferOutcome::Failed, "Není zadán vstupní XML soubor !!!"));
}

TEST_F(TransferCommandTest, FailedFileIsNamedBesideTheMessage) {
    // Taken from the C library at run time, so the expected detail matches the system's own
    // wording for a missing file.
    const std::string noSuchFile = ": " + std::string(std::strerror(ENOENT));
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    m_texts[IDC_XSLT_FILE] = m_dir / "missing.xsl";
    // The message nests the cause in brackets inside the general text, while the path and system
    // error travel separately in the detail.
    EXPECT_EQ(Of(Run()),
              Message(ETransferOutcome::Failed,
                      "Nepovedlo se transformovat XML !!!\nChyba : [Nepovedlo otevřít XSLT !!!]",
                      m_dir / "missing.xsl" + noSuchFile));

    // Saving the XML happens in database mode only. The stylesheet field still names missing.xsl,
    // so getting the save error also shows that the XML is saved before the stylesheet matters.
    UseSource(SqliteSource());
    m_texts[IDC_XML_FILE] = m_dir / "no/out.xml";
    EXPECT_EQ(Of(Run()), Message(ETransferOutcome::Failed, "Nepovedlo se uložit XML !!! ",
                                 m_dir / "no/out.xml" + noSuchFile));
}

TEST_F(TransferCommandTest, SuccessWithoutResultPath) {
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    // An empty result path is allowed: the transformation runs and its text is written nowhere.
    m_texts[IDC_RESULT_FILE] = "";
    EXPECT_EQ(Of(Run()), Message(ETransferOutcome::Succeeded, "Transport proběhl v pořádku!"));
    EXPECT_FALSE(FileExists(m_dir / "out.txt"));
}

TEST_F(TransferCommandTest, NonSelectAfterAWorkingConnection) {
    UseSource(SqliteSource());
    // A valid statement on an existing table, so the refusal comes from the transfer's own SELECT
    // check and not from the driver. That is why the outcome is Failed and not Exception.
    m_texts[IDC_SQL] = "DELETE FROM " + m_table;
    EXPECT_EQ(Of(Run()),
              Message(ETransferOutcome::Failed, "SQL příkaz musí začínat příkazem SELECT!"));
}

TEST_F(TransferCommandTest, ConnectionFailureComesBeforeTheStatementCheck) {
    UseSource(SqliteSource());
    m_texts[IDC_DSN] = "NoSuchDataSource";
    // Both fields are wrong, so the error tells which was looked at first. IM002 is the ODBC state
    // for an unknown data source name.
    m_texts[IDC_SQL] = "not a select";
    const CTransferResult failure = Run();
    EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
    EXPECT_NE(failure.m_strText.find("IM002"), std::string::npos) << failure.m_strText;
}

// The cases that depend on the driver, on every test data source.
class TransferCommandSourceTest : public TransferCommandTest,
                                  public ::testing::WithParamInterface<std::string> {
protected:
    const CDataSource &Source() const { return DataSourceNamed(GetParam()); }
};

TEST_P(TransferCommandSourceTest, RejectedStatementThenCorrectedOne) {
    UseSource(Source());
    m_texts[IDC_SQL] = "SELECT * FROM " + m_table + "_missing";
    const CTransferResult failure = Run();
    EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
    // A rejected query must not leave an empty or partial XML file behind.
    EXPECT_FALSE(FileExists(m_dir / "out.xml"));
    // Only the statement changes before the second run, which shows that the failure left the
    // database object fit for a new connection.
    m_texts[IDC_SQL] = "SELECT * FROM " + m_table;
    EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "one;");
    // Tables on a server outlive the process, and the next process has another id in its table
    // name, so each test on the sources drops its own.
    Execute(Source(), {"DROP TABLE " + m_table});
}

TEST_P(TransferCommandSourceTest, TwoRunsInARowOverwrite) {
    UseSource(Source(), "first run");
    EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "first run;");
    // The second value is shorter on purpose. Writing `second;` over `first run;` without
    // truncating the file would leave `second;un;`.
    Execute(Source(), {"UPDATE " + m_table + " SET a = 'second'"});
    EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "second;");
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml").find("first"), std::string::npos);
    Execute(Source(), {"DROP TABLE " + m_table});
}

// Each driver's own words for a refused login. The SQLite driver takes no password at all.
std::string LoginRefusal(const std::string &source) {
    const std::map<std::string, std::string> refusals = {
        {"Sqlite", ""},
        {"Postgres", "password authentication failed"},
        {"PostgresUnicode", "password authentication failed"},
        {"MariaDb", "Access denied for user"},
    };
    // at() throws for a name that is not listed, so a new data source needs an entry here. An
    // empty text means that the login is not refused.
    return refusals.at(source);
}

TEST_P(TransferCommandSourceTest, WrongPasswordShowsOnlyTheErrorAndTheNextRunConnectsAfresh) {
    UseSource(Source());
    // The prefix makes the password differ from the right one even if that is empty. It also keeps
    // the search for it in the error text meaningful, since an empty string is found in any text.
    const std::string wrong = "wrong-" + Source().m_password;
    m_texts[IDC_PASSWORD] = wrong;
    const std::string refusal = LoginRefusal(GetParam());
    if (refusal.empty()) {
        EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    } else {
        const CTransferResult failure = Run();
        EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
        EXPECT_NE(failure.m_strText.find(refusal), std::string::npos) << failure.m_strText;
        EXPECT_EQ(failure.m_strText.find(wrong), std::string::npos);
        EXPECT_FALSE(FileExists(m_dir / "out.xml"));
    }

    m_texts[IDC_PASSWORD] = Source().m_password;
    EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    Execute(Source(), {"DROP TABLE " + m_table});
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
        std::vector<std::string> m_drop, m_create;
        std::string m_currentDatabase;
    };
    CLoginSql Sql() const {
        // Any name but Postgres gets the MariaDB statements, which fits the two values this suite
        // is instantiated with.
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
            // Each search starts again at the front, so the role must not contain `%u` nor the
            // password `%p`, or the loop would not end. Names are filled in first, so a `%u`
            // inside a password stays as it is.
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
        // The role password is what the server stores, the typed one what the dialog field holds.
        // The first case uses characters with a meaning in ODBC connection strings: semicolon,
        // equals sign, braces and a trailing space.
        const char *m_name;
        std::string m_rolePassword, m_typedPassword;
        bool m_bConnects;
    } cases[] = {
        {"PunctuationWorks", "p;w=d {x} } y ", "p;w=d {x} } y ", true},
        {"AttributeIsPartOfThePassword", "x;Database=ubix_other", "x;Database=ubix_other", true},
        {"AttributeAddsNothing", "x", "x;Database=ubix_other", false},
    };
    // Set by hand instead of through UseSource(), since the query asks only for the current
    // database and needs no table.
    m_bChecked = true;
    m_texts[IDC_DSN] = Source().m_dsn;
    m_texts[IDC_USER] = role;
    m_texts[IDC_SQL] = sql.m_currentDatabase;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        std::string quoted;
        // Doubles single quotes so that the password stays inside its SQL literal: `a'b` becomes
        // `a''b`.
        for (char ch : c.m_rolePassword)
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        // Dropping first removes the role of the previous case, so each case starts with a login
        // that has exactly its own password.
        Execute(Source(), Fill(sql.m_drop, role, quoted));
        Execute(Source(), Fill(sql.m_create, role, quoted));
        m_texts[IDC_PASSWORD] = c.m_typedPassword;
        if (c.m_bConnects) {
            EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
            EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "ubix;"); // never the other database
        } else {
            // The stored password is `x` and the typed one `x;Database=ubix_other`. If the text
            // were split at the semicolon, `x` would log in; the refusal shows that the whole text
            // was sent as the password.
            const CTransferResult failure = Run();
            EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
            EXPECT_NE(failure.m_strText.find(LoginRefusal(GetParam())), std::string::npos)
                << failure.m_strText;
        }
    }
    Execute(Source(), Fill(sql.m_drop, role, ""));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferCommandLoginTest,
                         ::testing::Values("Postgres", "MariaDb"), DataSourceCaseName);

TEST_F(TransferCommandTest, ConnectionFieldsCannotAddAttributesOnSqlite) {
    CTempDir cwdDir;
    // SQLite creates a missing database file, and a relative name such as x.db would land in the
    // working directory. An empty folder at the end therefore shows that no Database= from a field
    // took effect.
    CCurrentDirectory cwd(cwdDir.Path());
    UseSource(SqliteSource());
    for (const std::string password : {"a;Database=x.db", "{b};Database=y.db", ""}) {
        m_texts[IDC_PASSWORD] = password;
        m_texts[IDC_USER] = "u;Database=z.db";
        EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
    }
    // Empty connection fields: the driver manager's own error, no default source.
    m_texts[IDC_DSN] = "";
    m_texts[IDC_USER] = "";
    m_texts[IDC_PASSWORD] = "";
    const CTransferResult failure = Run();
    EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
    EXPECT_TRUE(ListFolder(cwdDir.Path()).empty());
}

TEST_F(TransferCommandTest, WriteFailureIsShownInTheErrorBox) {
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    // On Linux this device opens normally but fails each write with "no space left", so the error
    // arises while writing and not while opening.
    m_texts[IDC_RESULT_FILE] = "/dev/full";
    const CTransferResult failure = Run();
    EXPECT_EQ(failure.m_outcome, ETransferOutcome::Exception);
    EXPECT_NE(failure.m_strText.find("/dev/full"), std::string::npos) << failure.m_strText;
}

TEST_F(TransferCommandTest, EveryFailureEndsInTheResult) {
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    const struct {
        const char *m_name;
        // Thrown from BeginWaitCursor(), inside the run. The number 42 is no std::exception, so
        // only a catch-all handler can turn it into a result.
        std::function<void()> m_raise;
        Ended m_ended;
    } cases[] = {
        {"Library",
         [] { throw std::runtime_error("a library's own words"); },
         {ETransferOutcome::Exception, "a library's own words", {}}},
        {"Memory",
         [] { throw std::bad_alloc(); },
         {ETransferOutcome::Exception, CMemoryException::kText, {}}},
        {"Unknown", [] { throw 42; }, {ETransferOutcome::Exception, kUnexpectedErrorText, {}}},
        {"Cancelled",
         [] { throw CCancelledException(); },
         {ETransferOutcome::Stopped, "Transport byl zrušen.", {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        m_ui.m_raise = c.m_raise;
        EXPECT_EQ(Of(Run()), c.m_ended);
    }
}

// The one box a run shows on its way: a file too large for memory is an error of its own
// before the outcome.
TEST_F(TransferCommandTest, AFailingErrorBoxEndsNothingMore) {
    const std::string huge = m_dir / "huge.xml";
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 1 << 42 bytes are 4 TiB; off_t is widened before the shift because an int would overflow.
    // The result is kept in a variable so that the descriptor is closed before the test can be
    // skipped.
    const bool bSparse = ::ftruncate(fd, off_t(1) << 42) == 0;
    ::close(fd);
    if (!bSparse)
        GTEST_SKIP() << "this file system cannot hold a sparse 4 TiB file";
    m_texts[IDC_XML_FILE] = huge;
    CTransferRequest request = Request();
    CRecordingUserInterface recording;
    CRunContext recordingRun(recording);
    // The memory error has already been shown in its own box, so the brackets in the outcome stay
    // empty.
    EXPECT_EQ(Of(RunTransferCommand(request, m_database, recordingRun)),
              Message(ETransferOutcome::Failed, "Nepovedlo se vytvorit XML !!!\nChyba : []"));
    EXPECT_EQ(recording.m_shown, (std::vector<Shown>{{Shown::Error, CMemoryException::kText, {}}}));

    CFailingErrorBox failing;
    CRunContext failingRun(failing);
    // The box throws while reporting the memory error. The run must still return a result, now
    // Exception, and must not try a second box: the record below holds one entry.
    EXPECT_EQ(Of(RunTransferCommand(request, m_database, failingRun)),
              Message(ETransferOutcome::Exception, CMemoryException::kText));
    EXPECT_EQ(failing.m_shown, (std::vector<Shown>{{Shown::Error, CMemoryException::kText, {}}}));
    // The next run is not touched by the last one.
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    EXPECT_EQ(Run().m_outcome, ETransferOutcome::Succeeded);
}

// The password lives in the request alone, and is overwritten where it stood: taken from a
// field's text, moved, and once the connection is made or has failed.
TEST_F(TransferCommandTest, PasswordLeavesNoCopyBehind) {
    // What the room of `text` holds, beyond its length too.
    const auto room = [](const CString &text) { return std::string(text.data(), text.capacity()); };
    // One secret fits the string's internal buffer and the other needs the heap. Moving a short
    // string copies its bytes and can leave them in the source, while moving a long one hands over
    // the block, so both need checking.
    for (const std::string secret : {"Kc7-sh0rt", "Kc7-long-password-that-needs-a-heap-block"}) {
        SCOPED_TRACE(secret);
        // A string emptied keeps its bytes but the first.
        const std::string tail = secret.substr(1);
        CString field = secret;
        CSecretText taken;
        taken.Take(field);
        EXPECT_EQ(taken.Get(), secret);
        EXPECT_EQ(room(field).find(tail), std::string::npos);
        CSecretText moved(std::move(taken));
        EXPECT_EQ(moved.Get(), secret);
        // NOLINTNEXTLINE(bugprone-use-after-move): what the move left is what is checked
        EXPECT_EQ(room(taken.Get()).find(tail), std::string::npos);
        // Move assignment is separate code from the move constructor above, so it is checked on
        // its own.
        CSecretText assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Get(), secret);
        // NOLINTNEXTLINE(bugprone-use-after-move): as above
        EXPECT_EQ(room(moved.Get()).find(tail), std::string::npos);
        assigned.Forget();
        EXPECT_EQ(room(assigned.Get()).find(tail), std::string::npos);
    }
    // Connected, refused, and never tried: the request's password is gone after the run.
    UseSource(SqliteSource());
    m_texts[IDC_PASSWORD] = "Kc7-pw";
    for (const char *dsn : {SqliteSource().m_dsn.c_str(), "NoSuchDataSource"}) {
        SCOPED_TRACE(dsn);
        m_texts[IDC_DSN] = dsn;
        CTransferRequest request = Request();
        EXPECT_EQ(request.m_password.Get(), "Kc7-pw");
        // A marker that tells "the password was empty" apart from "the hook never ran". With the
        // SQLite source it becomes empty; with the unknown source the connection fails before any
        // transformation and the marker stays.
        CString duringRun = "not reached";
        m_ui.m_transforming = [&] { duringRun = request.m_password.Get(); };
        CRunContext run(m_ui);
        RunTransferCommand(request, m_database, run);
        EXPECT_EQ(duringRun, dsn == SqliteSource().m_dsn ? "" : "not reached");
        // Searched without its first letter, because emptying a string may overwrite only that
        // byte.
        EXPECT_EQ(room(request.m_password.Get()).find("c7-pw"), std::string::npos);
    }
    // The hook holds references to variables of the finished loop, so it must be removed before
    // the next run starts a transformation.
    m_ui.m_transforming = nullptr;
    m_bChecked = false;
    m_texts[IDC_XML_FILE] = m_dir / "in.xml";
    CTransferRequest fileMode = Request();
    CString typed = "Kc7-pw";
    // File mode does not read the password field, so the password is put in by hand to show that a
    // run that never connects forgets it too.
    fileMode.m_password.Take(typed);
    CRunContext run(m_ui);
    EXPECT_EQ(RunTransferCommand(fileMode, m_database, run).m_outcome, ETransferOutcome::Succeeded);
    EXPECT_EQ(room(fileMode.m_password.Get()).find("c7-pw"), std::string::npos);
}

} // namespace
