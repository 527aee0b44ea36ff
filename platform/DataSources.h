#pragma once

#include "String.h"

#include <vector>

class CDatabase;

// The names of the data sources the ODBC driver manager knows, the user's first and then the
// system's, each name once. Empty when the driver manager cannot be asked.
std::vector<CString> ListDataSources();

// The file in which the connected data source keeps its database (SQLite's Database setting):
// the database name its driver reports, when that names a file this process holds open. Empty
// for a database on a server, whose name is no file of ours.
CString DatabaseFileOf(const CDatabase &database);
