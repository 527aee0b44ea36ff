// Stopping ubix-batch in each phase of a run, on each data source: one signal ends it within
// moments, by that signal, with the old files byte for byte and no temporary file, and the
// statement stops on the server too. The time limits end a run the same way, with exit status
// 2 and their own text. The ceilings are generous: bench/stop.py measures how fast it is.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a stopped run may take here, on a loaded machine; the figures are far below.
constexpr double kCeilingSeconds = 30;

const char kCancelled[] = "Transport byl zru\xC5\xA1"
                          "en.\n";

bool IsPostgres(const std::string &source) {
    return source.rfind("Postgres", 0) == 0;
}

// A name of this test's own for its statement, which the server's list of sessions shows.
std::string Marker() {
    static int counter = 0;
    return "ubix_stop_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// A statement that runs until it is stopped, marked with `marker`.
std::string EndlessStatement(const std::string &source, const std::string &marker) {
    if (IsPostgres(source))
        return "SELECT pg_sleep(600) FROM (SELECT set_config('application_name', '" + marker +
               "', false)) m";
    if (source == "MariaDb")
        return "SELECT SLEEP(600), '" + marker + "' AS m";
    // SQLite: the first of an endless row source sorted, which never ends.
    return "SELECT x AS \"" + marker +
           "\" FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x "
           "FROM c ORDER BY x DESC LIMIT 1)";
}

// A PostgreSQL statement whose rows come slowly, read through the driver's cursor.
std::string SlowRows(const std::string &marker) {
    return "SELECT x, pg_sleep(0.002) FROM (SELECT set_config('application_name', '" + marker +
           "', false)) m, generate_series(1, 1000000) x";
}

// What the server runs of the marked statement: one line for each, or nothing.
std::string OnServer(const std::string &source, const std::string &marker) {
    const CDataSource &server = DataSourceNamed(source);
    if (IsPostgres(source))
        return Contents(server, "SELECT query FROM pg_stat_activity WHERE application_name = '" +
                                    marker + "' AND state = 'active'");
    return Contents(server, "SELECT INFO FROM information_schema.PROCESSLIST WHERE ID <> "
                            "CONNECTION_ID() AND INFO LIKE '%" +
                                marker + "%'");
}

// The backend process of the marked PostgreSQL statement.
pid_t Backend(const std::string &source, const std::string &marker) {
    const std::string pid =
        Contents(DataSourceNamed(source),
                 "SELECT pid FROM pg_stat_activity WHERE application_name = '" + marker + "'");
    return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
}

class StopTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(m_dir / "s.xsl", kCopy);
        WriteFileBytes(m_dir / "out.xml", "old xml");
        WriteFileBytes(m_dir / "out.txt", "old result");
    }

    // Starts a database run of `sql` on `dsn`, the password of `source`.
    pid_t StartDatabaseRun(const std::string &source, const std::string &dsn,
                           const std::string &sql, std::vector<std::string> more = {}) {
        const CDataSource &login = DataSourceNamed(source);
        ::setenv("UBIX_PASSWORD", login.m_password.c_str(), 1);
        std::vector<std::string> args = {"--database", "--dsn",    dsn,       "--user",
                                         login.m_user, "--sql",    sql,       "--table",
                                         "R",          "--xml",    "out.xml", "--xslt",
                                         "s.xsl",      "--result", "out.txt"};
        args.insert(args.end(), more.begin(), more.end());
        return StartBatch(args, m_dir.Path(), m_errors / "stderr");
    }
    // The run ended by the signal within the ceiling, said so, and left everything as it was.
    void ExpectStopped(pid_t pid, const std::map<std::string, std::string> &before,
                       int signal = SIGTERM) {
        EXPECT_EQ(WaitForBatch(pid, kCeilingSeconds), 128 + signal);
        EXPECT_EQ(ReadFileBytes(m_errors / "stderr"), kCancelled);
        EXPECT_EQ(Snapshot(m_dir.Path()), before);
    }

    static constexpr const char *kCopy =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template></xsl:stylesheet>";
    CTempDir m_dir;
    CTempDir m_errors;
};

enum class EPhase { Connecting, Executing, Fetching, Frozen };

struct CStopCase {
    EPhase m_phase;
    std::string m_source;
};

std::string Name(const CStopCase &c) {
    static const char *const kPhases[] = {"Connecting", "Executing", "Fetching",
                                          "ServerStoppedAnswering"};
    return std::string(kPhases[static_cast<int>(c.m_phase)]) + "_" + c.m_source;
}

void PrintTo(const CStopCase &c, std::ostream *os) {
    *os << Name(c);
}

std::string CaseName(const ::testing::TestParamInfo<CStopCase> &info) {
    return Name(info.param);
}

class StopPhaseTest : public StopTest, public ::testing::WithParamInterface<CStopCase> {};

TEST_P(StopPhaseTest, OneSignalEndsTheRunAndTheStatement) {
    const CStopCase &c = GetParam();
    const std::string marker = Marker();
    const auto before = Snapshot(m_dir.Path());
    const CDataSource &source = DataSourceNamed(c.m_source);
    ASSERT_FALSE(source.m_dsn.empty());
    pid_t backend = -1;
    pid_t pid = -1;
    switch (c.m_phase) {
    case EPhase::Connecting:
        pid = StartDatabaseRun(c.m_source, source.m_dsn + "Silent", "SELECT 1");
        ASSERT_TRUE(WaitForSilentServerConnection(kCeilingSeconds));
        // The driver has sent its greeting, or waits for the server's.
        std::this_thread::sleep_for(200ms);
        break;
    case EPhase::Executing:
        pid = StartDatabaseRun(c.m_source, source.m_dsn, EndlessStatement(c.m_source, marker));
        if (c.m_source == "Sqlite")
            std::this_thread::sleep_for(1s);
        else
            ASSERT_TRUE(WaitFor([&] { return !OnServer(c.m_source, marker).empty(); }));
        break;
    case EPhase::Fetching:
        // Later portions of the cursor are fetched while the rows are read.
        pid = StartDatabaseRun(c.m_source, source.m_dsn, SlowRows(marker));
        ASSERT_TRUE(WaitFor([&] { return OnServer(c.m_source, marker).rfind("fetch", 0) == 0; }));
        break;
    case EPhase::Frozen:
        // The statement's backend stops, as a server under a debugger or out of memory does:
        // neither the statement nor the driver's cancel get an answer.
        pid = StartDatabaseRun(c.m_source, source.m_dsn, SlowRows(marker));
        ASSERT_TRUE(WaitFor([&] { return !OnServer(c.m_source, marker).empty(); }));
        std::this_thread::sleep_for(500ms);
        backend = Backend(c.m_source, marker);
        ASSERT_GT(backend, 0);
        ASSERT_EQ(::kill(backend, SIGSTOP), 0);
        std::this_thread::sleep_for(200ms);
        break;
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run ended before it was stopped";
    ::kill(pid, SIGTERM);
    ExpectStopped(pid, before);
    if (backend > 0)
        ::kill(backend, SIGCONT);
    if (c.m_phase != EPhase::Connecting && c.m_source != "Sqlite") {
        EXPECT_TRUE(WaitFor([&] { return OnServer(c.m_source, marker).empty(); }))
            << "still on the server: " << OnServer(c.m_source, marker);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, StopPhaseTest,
                         ::testing::Values(CStopCase{EPhase::Connecting, "Postgres"},
                                           CStopCase{EPhase::Connecting, "PostgresUnicode"},
                                           CStopCase{EPhase::Connecting, "MariaDb"},
                                           CStopCase{EPhase::Executing, "Sqlite"},
                                           CStopCase{EPhase::Executing, "Postgres"},
                                           CStopCase{EPhase::Executing, "PostgresUnicode"},
                                           CStopCase{EPhase::Executing, "MariaDb"},
                                           CStopCase{EPhase::Fetching, "Postgres"},
                                           CStopCase{EPhase::Frozen, "Postgres"},
                                           CStopCase{EPhase::Frozen, "PostgresUnicode"}),
                         CaseName);

// The phases after the rows, the same on every source: file mode.
TEST_F(StopTest, OneSignalEndsTheTransformationAndTheWrite) {
    std::string xml = "<vertano_data>";
    for (int i = 0; i < 20000; ++i)
        xml += "<R><a>" + std::to_string(i) + "</a></R>";
    WriteFileBytes(m_dir / "in.xml", xml + "</vertano_data>");
    // Quadratic: each row counts the rows before it.
    WriteFileBytes(m_dir / "slow.xsl",
                   "<xsl:stylesheet version=\"1.0\" "
                   "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                   "method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"//R\">"
                   "<xsl:value-of select=\"count(preceding::R)\"/>;</xsl:for-each>"
                   "</xsl:template></xsl:stylesheet>");
    // A result written into a pipe that nobody reads: the write waits for good.
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    const int keepOpen = ::open((m_dir / "pipe").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keepOpen, 0);
    const auto before = Snapshot(m_dir.Path());
    for (const auto &[stylesheet, result] :
         {std::pair{"slow.xsl", "out.txt"}, std::pair{"s.xsl", "pipe"}}) {
        SCOPED_TRACE(result);
        const pid_t pid = StartBatch({"--xml", "in.xml", "--xslt", stylesheet, "--result", result},
                                     m_dir.Path(), m_errors / "stderr");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run ended before it was stopped";
        ::kill(pid, SIGINT);
        ExpectStopped(pid, before, SIGINT);
    }
    ::close(keepOpen);
}

// The XML file is put in place once the transformation is over, before the result is written:
// a stop while the result waits for a reader that does not read leaves the new XML file and
// the old result file, and the reader has the result's beginning.
TEST_F(StopTest, AStopWhileTheResultIsWrittenLeavesTheNewXml) {
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    // Held open, never read: the run's write waits once the pipe is full.
    const int pipe = ::open((m_dir / "pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // Far more than a pipe holds.
    const pid_t pid = StartDatabaseRun(
        "Sqlite", SqliteSource().m_dsn,
        "SELECT * FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
        "100000) SELECT x AS a FROM c)",
        {"--result", "pipe"});
    ASSERT_GT(pid, 0);
    // The new XML file in place: the run now waits in the pipe and cannot end by itself.
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(m_dir / "out.xml") != "old xml"; }));
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run ended before it was stopped";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitForBatch(pid, kCeilingSeconds), 128 + SIGTERM);
    EXPECT_EQ(ReadFileBytes(m_errors / "stderr"), kCancelled);

    const std::string xml = ReadFileBytes(m_dir / "out.xml");
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    const std::string end = "<R><a>100000</a></R></vertano_data>";
    ASSERT_GE(xml.size(), end.size());
    EXPECT_EQ(xml.substr(xml.size() - end.size()), end);
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "old result");
    std::vector<std::string> names = ListFolder(m_dir.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.txt", "out.xml", "pipe", "s.xsl"}));
    std::string received(1 << 20, '\0');
    const ssize_t got = ::read(pipe, &received[0], received.size());
    ::close(pipe);
    ASSERT_GT(got, 0);
    received.resize(static_cast<size_t>(got));
    EXPECT_EQ(received.rfind("<?xml", 0), 0u);
    EXPECT_LT(received.size(), xml.size());
}

class StopSourceTest : public StopTest, public ::testing::WithParamInterface<std::string> {};

// The second signal ends the program at once; the statement's cancel reaches the server first.
TEST_P(StopSourceTest, SecondSignalEndsAtOnceAndTheStatementToo) {
    const std::string marker = Marker();
    const auto before = Snapshot(m_dir.Path());
    const pid_t pid = StartDatabaseRun(GetParam(), DataSourceNamed(GetParam()).m_dsn,
                                       EndlessStatement(GetParam(), marker));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !OnServer(GetParam(), marker).empty(); }));
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitForBatch(pid, kCeilingSeconds), 128 + SIGTERM);
    EXPECT_EQ(Snapshot(m_dir.Path()), before);
    EXPECT_TRUE(WaitFor([&] { return OnServer(GetParam(), marker).empty(); }))
        << "still on the server: " << OnServer(GetParam(), marker);
}

INSTANTIATE_TEST_SUITE_P(Servers, StopSourceTest,
                         ::testing::Values("Postgres", "PostgresUnicode", "MariaDb"),
                         DataSourceCaseName);

class TimeLimitTest : public StopTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TimeLimitTest, AStatementOverItsLimitFailsAndWritesNothing) {
    const std::string marker = Marker();
    const auto before = Snapshot(m_dir.Path());
    const pid_t pid = StartDatabaseRun(GetParam(), DataSourceNamed(GetParam()).m_dsn,
                                       EndlessStatement(GetParam(), marker), {"--timeout", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForBatch(pid, kCeilingSeconds), 2);
    // "SQL příkaz překročil časový limit 1 s !!!"
    EXPECT_EQ(ReadFileBytes(m_errors / "stderr"), "SQL p\xC5\x99\xC3\xADkaz p\xC5\x99"
                                                  "ekro\xC4\x8D"
                                                  "il \xC4\x8D"
                                                  "asov\xC3\xBD limit 1 s !!!\n");
    EXPECT_EQ(Snapshot(m_dir.Path()), before);
    if (GetParam() != "Sqlite") {
        EXPECT_TRUE(WaitFor([&] { return OnServer(GetParam(), marker).empty(); }));
    }
}

TEST_P(TimeLimitTest, AConnectionToAServerThatNeverAnswersFailsAtItsLimit) {
    if (GetParam() == "Sqlite")
        GTEST_SKIP() << "no server to connect to";
    const auto before = Snapshot(m_dir.Path());
    const pid_t pid = StartDatabaseRun(GetParam(), DataSourceNamed(GetParam()).m_dsn + "Silent",
                                       "SELECT 1", {"--connect-timeout", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForBatch(pid, kCeilingSeconds), 2);
    // "Připojení k databázi překročilo časový limit 1 s !!!"
    EXPECT_EQ(ReadFileBytes(m_errors / "stderr"),
              "P\xC5\x99ipojen\xC3\xAD k datab\xC3\xA1zi p\xC5\x99"
              "ekro\xC4\x8D"
              "ilo \xC4\x8D"
              "asov\xC3\xBD limit 1 s !!!\n");
    EXPECT_EQ(Snapshot(m_dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(DataSources, TimeLimitTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

} // namespace
