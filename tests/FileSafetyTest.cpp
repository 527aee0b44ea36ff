// The files around a run of ubix-batch at the edges: a folder that refuses temporary files,
// runs that were killed or crashed, and links that another user set.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// One line of text per row: the result is many times the XML document.
const char kLinesStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
    "<xsl:for-each select=\"/vertano_data/*\"><xsl:value-of select=\"*[1]\"/>"
    " -------------------------------------------------------------------------------\n"
    "</xsl:for-each></xsl:template></xsl:stylesheet>";

class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(m_dir / "lines.xsl", kLinesStylesheet);
        // 2000 rows: about 40 kB of XML and 170 kB of result.
        std::string xml = "<vertano_data>";
        for (int i = 0; i < 2000; ++i)
            xml += "<T><a>" + std::to_string(i) + "</a></T>";
        WriteFileBytes(m_dir / "big.xml", xml + "</vertano_data>");
    }
    void TearDown() override {
        if (!m_table.empty())
            Execute(SqliteSource(), {"DROP TABLE " + m_table});
    }
    CProcessResult Batch(const std::vector<std::string> &prefix, std::vector<std::string> args) {
        args.insert(args.begin(), BatchProgram());
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return RunProcess(args, {}, m_dir.Path());
    }
    // A table of 300 000 rows in the SQLite test database: its XML takes a while to write.
    void MakeLargeTable() {
        m_table = "ubix_safety_" + std::to_string(::getpid());
        Execute(SqliteSource(),
                {"DROP TABLE IF EXISTS " + m_table,
                 "CREATE TABLE " + m_table +
                     " AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x "
                     "< 300000) SELECT x AS a, 'row number ' || x AS b FROM c"});
    }
    std::vector<std::string> LargeTableRun(const std::string &xml, const std::string &result) {
        return {"--database",
                "--dsn",
                SqliteSource().m_dsn,
                "--sql",
                "SELECT * FROM " + m_table,
                "--table",
                "T",
                "--xml",
                xml,
                "--xslt",
                "lines.xsl",
                "--result",
                result};
    }

    CTempDir m_dir;
    std::string m_table;
};

// Waits until `ready` holds for a started run; false when the run ended first.
bool WaitWhileRunning(pid_t pid, const std::function<bool()> &ready) {
    for (int i = 0; i < 120000; ++i) {
        if (ready())
            return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool HasTemporaryFileOf(const std::string &folder, const std::string &name) {
    for (const std::string &entry : ListFolder(folder)) {
        if (entry.rfind("." + name + ".ubix-", 0) == 0)
            return true;
    }
    return false;
}

// The size of the largest file that `pid` holds open without a name: the bytes it collects
// before it copies them over a file in place.
off_t LargestUnnamedFile(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    off_t largest = -1;
    for (const std::string &entry : ListFolder(folder)) {
        const std::string path = folder + "/" + entry;
        char link[PATH_MAX];
        const ssize_t size = ::readlink(path.c_str(), link, sizeof link - 1);
        struct stat st {};
        if (size > 0 && std::string(link, size).find(" (deleted)") != std::string::npos &&
            ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            largest = std::max(largest, st.st_size);
    }
    return largest;
}

TEST_F(FileSafetyTest, RefusedFolderGetsTheWholeResultOrKeepsTheOldOne) {
    CRefusedFolder web(m_dir / "www");
    WriteFileBytes(web.Path() + "/report.txt", "old report");
    std::vector<std::string> runAs;
    std::string why;
    if (!web.Refuse(runAs, why))
        GTEST_SKIP() << why;
    struct stat st {};
    ASSERT_EQ(::stat((web.Path() + "/report.txt").c_str(), &st), 0);
    const auto before = Snapshot(web.Path());
    const std::vector<std::string> args = {"--xml",     "big.xml",  "--xslt",
                                           "lines.xsl", "--result", "www/report.txt"};

    // A result larger than the file size limit fails before the file is touched.
    std::vector<std::string> limited = runAs;
    limited.insert(limited.end(), {"/usr/bin/prlimit", "--fsize=102400"});
    CProcessResult r = Batch(limited, args);
    EXPECT_EQ(r.m_status, 2) << r.m_err;
    EXPECT_EQ(r.m_err, "A write error occurred on www/report.txt: File too large\n");
    EXPECT_EQ(Snapshot(web.Path()), before);

    // Without the limit the file gets the whole result, in place.
    r = Batch(runAs, args);
    EXPECT_EQ(r.m_status, 0) << r.m_err;
    ASSERT_EQ(
        Batch({}, {"--xml", "big.xml", "--xslt", "lines.xsl", "--result", "plain.txt"}).m_status,
        0);
    EXPECT_EQ(ReadFileBytes(web.Path() + "/report.txt"), ReadFileBytes(m_dir / "plain.txt"));
    struct stat after {};
    ASSERT_EQ(::stat((web.Path() + "/report.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(ListFolder(web.Path()), std::vector<std::string>{"report.txt"});
}

TEST_F(FileSafetyTest, RefusedFolderKeepsTheOldFilesWhenTheRunIsStopped) {
    MakeLargeTable();
    CRefusedFolder web(m_dir / "www");
    WriteFileBytes(web.Path() + "/out.xml", "old xml");
    WriteFileBytes(web.Path() + "/out.txt", "old result");
    std::vector<std::string> runAs;
    std::string why;
    if (!web.Refuse(runAs, why))
        GTEST_SKIP() << why;
    // As root the folder refuses nobody, who runs the program.
    if (!runAs.empty())
        ShareTestDataSourcesWithNobody();
    const auto before = Snapshot(web.Path());
    CTempDir errors;
    std::vector<std::string> args = runAs;
    args.push_back(BatchProgram());
    for (const std::string &arg : LargeTableRun("www/out.xml", "www/out.txt"))
        args.push_back(arg);
    const pid_t pid = StartProcess(args, m_dir.Path(), errors / "stderr");
    ASSERT_GT(pid, 0);
    // Stopped while the XML document is being written, a megabyte of it collected already.
    EXPECT_TRUE(WaitWhileRunning(pid, [&] { return LargestUnnamedFile(pid) > (1 << 20); }));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitForBatch(pid), 128 + SIGTERM);
    EXPECT_EQ(ReadFileBytes(errors / "stderr"), "Transport byl zrušen.\n");
    EXPECT_EQ(Snapshot(web.Path()), before);
}

TEST_F(FileSafetyTest, AKilledRunsTemporaryFileGoesWithTheNextRun) {
    MakeLargeTable();
    WriteFileBytes(m_dir / "out.xml", "old xml");
    const pid_t pid = StartBatch(LargeTableRun("out.xml", ""), m_dir.Path());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitWhileRunning(pid, [&] { return HasTemporaryFileOf(m_dir.Path(), "out.xml"); }));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitForBatch(pid), 128 + SIGKILL);
    // Nothing can remove a file after SIGKILL; the old file is whole.
    EXPECT_TRUE(HasTemporaryFileOf(m_dir.Path(), "out.xml"));
    EXPECT_EQ(ReadFileBytes(m_dir / "out.xml"), "old xml");
    // A user's files of names like it are his: they stay.
    std::vector<std::string> users = {".out.xml.Notes123", ".out.xml.abcdEFGH"};
    for (const std::string &name : users)
        WriteFileBytes(m_dir / name, "mine");

    const CProcessResult r =
        Batch({}, {"--database", "--dsn", SqliteSource().m_dsn, "--sql", "SELECT 7 AS a", "--table",
                   "T", "--xml", "out.xml", "--xslt", "lines.xsl"});
    EXPECT_EQ(r.m_status, 0) << r.m_err;
    for (const std::string &name : users) {
        EXPECT_EQ(ReadFileBytes(m_dir / name), "mine") << name;
        ::unlink((m_dir / name).c_str());
    }
    EXPECT_FALSE(HasTemporaryFileOf(m_dir.Path(), "out.xml"));
    EXPECT_NE(ReadFileBytes(m_dir / "out.xml").find("<a>7</a>"), std::string::npos);
}

TEST_F(FileSafetyTest, ACrashRemovesTheTemporaryFilesAndEndsByItsSignal) {
    MakeLargeTable();
    WriteFileBytes(m_dir / "out.xml", "old xml");
    WriteFileBytes(m_dir / "out.txt", "old result");
    const auto before = Snapshot(m_dir.Path());
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's own handler for these signals is not safe in a signal sent from
    // outside (it can hang in the runtime's locks): the program's handler takes them instead.
    const char *options = std::getenv("TSAN_OPTIONS");
    ::setenv("TSAN_OPTIONS",
             (std::string(options ? options : "") +
              ":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0")
                 .c_str(),
             1);
#endif
    for (const int number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(number));
        std::vector<std::string> args = {"/usr/bin/prlimit", "--core=0", BatchProgram()};
        const std::vector<std::string> run = LargeTableRun("out.xml", "out.txt");
        args.insert(args.end(), run.begin(), run.end());
        const pid_t pid = StartProcess(args, m_dir.Path());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(
            WaitWhileRunning(pid, [&] { return HasTemporaryFileOf(m_dir.Path(), "out.xml"); }));
        ::kill(pid, number);
        const int status = WaitForBatch(pid);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own handler reports some of them and then aborts.
        EXPECT_GT(status, 128);
#else
        EXPECT_EQ(status, 128 + number);
#endif
        EXPECT_EQ(Snapshot(m_dir.Path()), before);
    }
}

// fs.protected_symlinks set to 1 while it lives, when it can be; the old value back after.
class CProtectedSymlinks {
public:
    CProtectedSymlinks() {
        std::ifstream in(kPath);
        in >> m_old;
        if (m_old == "1" || Write("1"))
            m_bOn = true;
    }
    ~CProtectedSymlinks() {
        if (m_bOn && m_old != "1")
            Write(m_old);
    }
    bool IsOn() const { return m_bOn; }

private:
    static bool Write(const std::string &value) {
        std::ofstream out(kPath);
        out << value;
        out.close();
        return static_cast<bool>(out);
    }
    static constexpr const char *kPath = "/proc/sys/fs/protected_symlinks";
    std::string m_old;
    bool m_bOn = false;
};

TEST_F(FileSafetyTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be the user that another user's link would mislead";
    const CProtectedSymlinks protection;
    if (!protection.IsOn())
        GTEST_SKIP() << "fs.protected_symlinks is off and cannot be set";
    ::chmod(m_dir.Path().c_str(), 0755);
    const std::string sticky = m_dir / "tmp";
    ::mkdir(sticky.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    WriteFileBytes(m_dir / "victim.htm", "root's own file");
    // Links that nobody set, to a file of root's and to one that does not exist yet.
    ASSERT_EQ(::symlink((m_dir / "victim.htm").c_str(), (sticky + "/report.htm").c_str()), 0);
    ASSERT_EQ(::symlink((m_dir / "planted.htm").c_str(), (sticky + "/new.htm").c_str()), 0);
    ASSERT_EQ(::lchown((sticky + "/report.htm").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown((sticky + "/new.htm").c_str(), kNobody, kNobody), 0);
    const auto before = Snapshot(m_dir.Path());
    for (const char *link : {"tmp/report.htm", "tmp/new.htm"}) {
        SCOPED_TRACE(link);
        const CProcessResult r =
            Batch({}, {"--xml", "big.xml", "--xslt", "lines.xsl", "--result", link});
        EXPECT_EQ(r.m_status, 1);
        EXPECT_EQ(r.m_err, "ubix-batch: " + m_dir.Path() + "/" + link + ": " +
                               std::strerror(EACCES) +
                               "\nNepovedlo se uložit trasformované XML !!! \n");
        EXPECT_EQ(Snapshot(m_dir.Path()), before);
    }
    // Root's own link there is followed as before.
    ASSERT_EQ(::lchown((sticky + "/report.htm").c_str(), 0, 0), 0);
    const CProcessResult r =
        Batch({}, {"--xml", "big.xml", "--xslt", "lines.xsl", "--result", "tmp/report.htm"});
    EXPECT_EQ(r.m_status, 0) << r.m_err;
    EXPECT_NE(ReadFileBytes(m_dir / "victim.htm"), "root's own file");
}

} // namespace
