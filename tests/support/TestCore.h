#pragma once

// What every test program needs, with GoogleTest or without: the GoogleTest suite, the
// dialog's Qt tests and the fuzz targets all link it.

#include <string>
#include <vector>

// A new empty folder under the system's temporary folder, removed with everything in it when
// this object ends.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir &) = delete;
    CTempDir &operator=(const CTempDir &) = delete;

    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Makes `path` the current directory until this object ends.
class CCurrentDirectory {
public:
    explicit CCurrentDirectory(const std::string &path);
    ~CCurrentDirectory();
    CCurrentDirectory(const CCurrentDirectory &) = delete;
    CCurrentDirectory &operator=(const CCurrentDirectory &) = delete;

private:
    std::string m_previous;
};

// Replaces the file's content with exactly these bytes; raises std::runtime_error when that
// fails.
void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
bool FileExists(const std::string &path);
std::vector<std::string> ListFolder(const std::string &path);

// A data source of the tests and its login.
struct CDataSource {
    std::string m_name; // the backend, for test names
    std::string m_dsn;
    std::string m_user;
    std::string m_password;
    // A column type for texts of several megabytes.
    std::string m_longTextType = "VARCHAR(2000000)";
};

// The name of the SQLite data source, the same in every test program.
extern const char kSqliteDsn[];
// The odbcinst.ini entry of the SQLite driver.
extern const char kSqliteDriverEntry[];
// An odbc.ini entry `dsn` on the SQLite database file `database`, through `driver`: a driver
// of odbcinst.ini or the driver library's path.
std::string SqliteDataSourceEntry(const std::string &database, const std::string &dsn = kSqliteDsn,
                                  const std::string &driver = "SQLite3");

// Writes the user's data sources into `folder`/odbc.ini and the drivers and the system's data
// sources into `folder`/system, and points ODBCINI and ODBCSYSINI there, for this process and
// the programs it starts. The driver manager then knows exactly these data sources.
void UseOdbcConfiguration(const std::string &folder, const std::string &userDataSources,
                          const std::string &drivers, const std::string &systemDataSources = {});

// Runs statements on a fresh connection and commits them: a connection rolls back whatever it
// did not commit. Raises CDBException when one fails.
void Execute(const CDataSource &source, const std::vector<std::string> &statements);
