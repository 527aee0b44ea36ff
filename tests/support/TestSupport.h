#pragma once

#include "TestCore.h"
#include "platform/Database.h"
#include "platform/String.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// The source folder's examples/ folder.
std::string ExamplesFolder();

// The test data sources. Every test process writes its own ODBC configuration
// (UseOdbcConfiguration) with the DSN kSqliteDsn on a database file of its own and, when the
// test servers are up, "UbixPg" (psqlODBC's ANSI driver, reading through a cursor),
// "UbixPgUnicode" (its Unicode driver) and "UbixMariaDb" on them.
const CDataSource &SqliteSource();
// Lets every user read the test data sources' configuration and use the SQLite database (its
// write-ahead log too), for a program run as nobody.
void ShareTestDataSourcesWithNobody();
// Fail the calling test when no PostgreSQL server was started for the tests.
const CDataSource &PostgresSource();
const CDataSource &PostgresUnicodeSource();
// Stops and starts the test PostgreSQL server, for fault tests.
void PausePostgres();
void ResumePostgres();

// Fails the calling test when no MariaDB server was started for the tests.
const CDataSource &MariaDbSource();

// The names of the data sources that the driver-parameterized cases run on, which are also
// their case names: instantiate a TEST_P suite with
//   INSTANTIATE_TEST_SUITE_P(DataSources, Suite, ::testing::ValuesIn(DataSourceNames()),
//                            DataSourceCaseName);
// and take the source with DataSourceNamed(GetParam()).
const std::vector<std::string> &DataSourceNames();
const CDataSource &DataSourceNamed(const std::string &name);
std::string DataSourceCaseName(const ::testing::TestParamInfo<std::string> &info);

// "WITH ..., r AS (...)": the numbers 1 to 100000 in the column x of r, in SQL that every test
// database reads; put a SELECT on r after it.
std::string HundredThousandNumbers();

// Every value of a query's result, "|" after each, read on a connection of its own.
std::string Contents(const CDataSource &source, const std::string &sql);

// Result of running a program.
struct CProcessResult {
    int m_status = -1; // exit status, or 128 + signal
    std::string m_out;
    std::string m_err;
};

// Runs `args` (args[0] the program) with extra environment variables (an empty value unsets
// one), standard input closed, in `folder` when not empty. Without `bInherit` the program
// gets `env` alone, as under env -i.
CProcessResult RunProcess(const std::vector<std::string> &args,
                          const std::map<std::string, std::string> &env = {},
                          const std::string &folder = {}, bool bInherit = true);

// Waits up to `seconds` for `condition`, looking every 20 ms; false when it did not come.
bool WaitFor(const std::function<bool()> &condition, double seconds = 60);

// The path of the built ubix-batch.
std::string BatchProgram();

// Starts `args` (args[0] the program) in `folder` without waiting for it; its output goes
// nowhere, and standard error to `errorFile`. -1 when it cannot be started.
pid_t StartProcess(const std::vector<std::string> &args, const std::string &folder,
                   const std::string &errorFile = "/dev/null");
// The same for ubix-batch with `args`.
pid_t StartBatch(std::vector<std::string> args, const std::string &folder,
                 const std::string &errorFile = "/dev/null");
// Waits for a started process: its exit status, or 128 + the signal that ended it.
int WaitForBatch(pid_t pid);
// The same within `seconds`: a process still running then is killed, and the result is -1.
int WaitForBatch(pid_t pid, double seconds);

// A server that accepts connections and never answers, as a server whose process stopped
// does: "UbixPgSilent", "UbixPgUnicodeSilent" and "UbixMariaDbSilent" are data sources of
// the three server drivers on it. Accepted connections are held until the process ends.
// Waits up to `seconds` for the next connection; false when none came.
bool WaitForSilentServerConnection(double seconds);

// Every regular file of a folder with its bytes, and every other entry by name.
std::map<std::string, std::string> Snapshot(const std::string &folder);

// A folder that takes no new file while the files in it stay writable, as a web server's
// folder that the job's user does not own. Made by the constructor; made ordinary again by
// the destructor.
class CRefusedFolder {
public:
    explicit CRefusedFolder(std::string path);
    ~CRefusedFolder();
    CRefusedFolder(const CRefusedFolder &) = delete;
    CRefusedFolder &operator=(const CRefusedFolder &) = delete;

    // Starts refusing, with the files now in it. Without root, the folder loses its write
    // permission; as root its files are given to nobody, who must then run the program: the
    // prefix that does so (setpriv) is in `runAs`. False, with the reason in `why`, when
    // neither works.
    bool Refuse(std::vector<std::string> &runAs, std::string &why);
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

// The uid and gid of the user nobody, who owns nothing of the tests'.
constexpr unsigned kNobody = 65534;
