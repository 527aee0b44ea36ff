#pragma once

// Rows for the fuzz targets that go through the real SQLite ODBC driver: column names and
// values read from an input, stored in a table of a private SQLite database (with the SQLite
// library, as parameters, so every byte arrives) and selected through ODBC under the input's
// names as quoted aliases.
//
// Columns are read line by line ("\n"), one column a line: its name, then its values,
// separated by tabs; "\N" is NULL. In names and values "\n", "\t", "\\", "\0" and "\xHH"
// stand for the byte. The last row is as long as the longest column; missing values are NULL;
// empty lines are skipped. A zero byte cannot travel in the statement's text, so it is dropped
// from a column name.

#include "xml/result/ByteSink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

constexpr size_t kMaxFuzzColumns = 16;
constexpr size_t kMaxFuzzRows = 16;

struct CFuzzRows {
    std::string m_strTable;
    std::vector<std::string> m_names;
    std::vector<std::vector<std::optional<std::string>>> m_columns;
};

std::string Unescape(std::string_view text);
std::vector<std::string_view> Split(std::string_view text, char separator);
// The columns of `lines` from the one at `first` on.
void ParseColumns(const std::vector<std::string_view> &lines, size_t first, CFuzzRows &rows);
// The statement that selects the stored rows under their names.
std::string SelectStatement(const CFuzzRows &rows);

// The database the driver reads, written directly with the SQLite library; its data source is
// kSqliteDsn. Make one per process.
class CFuzzDatabase {
public:
    CFuzzDatabase();
    ~CFuzzDatabase();
    CFuzzDatabase(const CFuzzDatabase &) = delete;
    CFuzzDatabase &operator=(const CFuzzDatabase &) = delete;

    void Store(const CFuzzRows &rows);

private:
    void Exec(const char *sql);

    sqlite3 *m_db = nullptr;
};

class CStringSink : public CByteSink {
public:
    void Write(const void *buffer, size_t count) override {
        m_text.append(static_cast<const char *>(buffer), count);
    }
    std::string m_text;
};

// Bytes outside printable ASCII as \xHH.
std::string Printable(const std::string &text);
