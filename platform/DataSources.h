#pragma once

#include "String.h"

#include <vector>

class CDatabase;

// The names of the data sources the ODBC driver manager knows, the user's first and then the
// system's, each name once. Empty when the driver manager cannot be asked.
std::vector<CString> ListDataSources();

// The files in which the driver manager looks a data source's name up: the user's, $ODBCINI
// when that is set (`m_bUserFromEnvironment`) or else ~/.odbc.ini, and the system's,
// $ODBCSYSINI/odbc.ini or else /etc/odbc.ini.
struct CDataSourceFiles {
    CString m_strUser;
    bool m_bUserFromEnvironment = false;
    CString m_strSystem;
};
CDataSourceFiles DataSourceFiles();

// For a data source of the SQLite driver whose database file does not exist: that file, made
// absolute (a relative name is the current folder's, as the driver takes it). The driver would
// create it empty. Empty for any other data source: another driver, a file that exists, a
// database in memory or without a name.
CString MissingDatabaseFile(const CString &dsn);

// The file in which the connected data source keeps its database (SQLite's Database setting):
// the database name its driver reports, when that names a file this process holds open. Empty
// for a database on a server, whose name is no file of ours.
CString DatabaseFileOf(const CDatabase &database);
