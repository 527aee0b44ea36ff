#pragma once

#include "String.h"

#include <vector>

// The names of the data sources the ODBC driver manager knows, the user's first and then the
// system's, each name once. Empty when the driver manager cannot be asked.
std::vector<CString> ListDataSources();
