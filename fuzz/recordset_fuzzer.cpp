// One database-mode transfer per input, through the real SQLite ODBC driver: the input's column
// names and values are stored in a table of a private SQLite database (with the SQLite library,
// as parameters, so every byte arrives), selected through ODBC under the input's names as
// quoted aliases, turned into the document, serialized and transformed with a fixed stylesheet.
//
// Input, line by line ("\n"):
//   line 1:  a stylesheet digit (0-3), then the table name
//   line 2+: one column each: its name, then its values, separated by tabs; "\N" is NULL
// In names and values "\n", "\t", "\\", "\0" and "\xHH" stand for the byte. The last row is
// as long as the longest column; missing values are NULL; empty lines are skipped. A zero byte
// cannot travel in the statement's text, so it is dropped from a column name.
//
// Each input goes through both ways of making the document: the DOM document with its writer,
// and the direct writer with the transformer's tree. Their texts must be the same bytes, their
// refusals the same texts, and the tree must transform as the written text does; any difference
// stops the run.
//
// With UBIX_FUZZ_WELLFORMED=1 in the environment, a built document that the copying
// stylesheet cannot parse back stops the run: that is a saved XML file that is not well-formed.

#include "FuzzSupport.h"
#include "platform/RunContext.h"

#include "platform/Database.h"
#include "platform/Exceptions.h"
#include "platform/Recordset.h"
#include "xml/DocumentWriter.h"
#include "xml/XmlProcessor.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxColumns = 16;
constexpr size_t kMaxRows = 16;

const char *const kStylesheets[] = {
    // The document copied: it must parse back.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
    "</xsl:copy></xsl:template></xsl:stylesheet>",
    // A table in HTML, names and values in text and attributes.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" encoding=\"windows-1250\"/>"
    "<xsl:template match=\"/\"><html><body><table>"
    "<xsl:for-each select=\"/*/*\"><tr title=\"{name()}\"><xsl:for-each select=\"*\">"
    "<td class=\"{name()}\"><xsl:value-of select=\".\"/></td></xsl:for-each></tr>"
    "</xsl:for-each></table></body></html></xsl:template></xsl:stylesheet>",
    // Text, through the string functions.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><xsl:for-each select=\"//*[not(*)]\">"
    "<xsl:sort select=\".\"/><xsl:value-of select=\"concat(local-name(), '=', "
    "normalize-space(translate(., 'abc', 'ABC')), ':', string-length(.), ':', "
    "substring-before(., ' '), ':', number(.), '&#10;')\"/></xsl:for-each>"
    "</xsl:template></xsl:stylesheet>",
    // XML in windows-1250, values become attributes and element names come from the data.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>"
    "<xsl:template match=\"/*\"><rows><xsl:for-each select=\"*\"><row>"
    "<xsl:for-each select=\"*\"><xsl:attribute name=\"{local-name()}\">"
    "<xsl:value-of select=\".\"/></xsl:attribute></xsl:for-each>"
    "<xsl:copy-of select=\"*\"/></row></xsl:for-each></rows></xsl:template>"
    "</xsl:stylesheet>",
};
constexpr size_t kStylesheetCount = sizeof(kStylesheets) / sizeof(kStylesheets[0]);

struct CInput {
    size_t nStylesheet = 0;
    std::string strTable;
    std::vector<std::string> names;
    std::vector<std::vector<std::optional<std::string>>> columns;
};

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            if (e == 'n') {
                c = '\n';
            } else if (e == 't') {
                c = '\t';
            } else if (e == '0') {
                c = '\0';
            } else if (e == 'x' && i + 2 < text.size()) {
                const std::string hex(text.substr(i + 1, 2));
                char *end = nullptr;
                const long value = std::strtol(hex.c_str(), &end, 16);
                if (end == hex.c_str() + 2) {
                    c = static_cast<char>(value);
                    i += 2;
                } else {
                    c = 'x';
                }
            } else {
                c = e;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

CInput Parse(std::string_view text) {
    CInput input;
    std::vector<std::string_view> lines = Split(text, '\n');
    std::string_view first = lines.front();
    if (!first.empty()) {
        input.nStylesheet = static_cast<unsigned char>(first.front()) % kStylesheetCount;
        first.remove_prefix(1);
    }
    input.strTable = Unescape(first);
    for (size_t i = 1; i < lines.size() && input.names.size() < kMaxColumns; ++i) {
        if (lines[i].empty())
            continue;
        std::vector<std::string_view> fields = Split(lines[i], '\t');
        std::string name = Unescape(fields.front());
        name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
        input.names.push_back(std::move(name));
        auto &values = input.columns.emplace_back();
        for (size_t j = 1; j < fields.size() && values.size() < kMaxRows; ++j) {
            if (fields[j] == "\\N")
                values.emplace_back();
            else
                values.emplace_back(Unescape(fields[j]));
        }
    }
    return input;
}

void Check(sqlite3 *db, int rc, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "ubix fuzz: %s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// The database the driver reads, written directly with the SQLite library.
class CFuzzDatabase {
public:
    CFuzzDatabase() {
        const std::string folder = PrepareFuzzProcess();
        const std::string path = folder + "/fuzz.db";
        Check(m_db, sqlite3_open(path.c_str(), &m_db), "open");
        std::string create = "CREATE TABLE t(";
        for (size_t i = 0; i < kMaxColumns; ++i)
            create += (i ? ", c" : "c") + std::to_string(i);
        create += ")";
        Exec(create.c_str());
        // Nothing here has to survive a power cut; waiting for the disk would set the pace.
        Exec("PRAGMA synchronous=OFF");

        // The driver by its path: no odbcinst.ini to read.
        UseOdbcConfiguration(folder,
                             SqliteDataSourceEntry(path, kSqliteDsn, UBIX_SQLITE_ODBC_DRIVER), "");
        // The driver manager unloads the driver with the last connection, and the driver
        // loads and unloads the installer library on every connect. Kept loaded, neither is
        // read again per input and a sanitizer report can name their functions.
        for (const char *library : {UBIX_SQLITE_ODBC_DRIVER, "libodbcinst.so.2"}) {
            if (::dlopen(library, RTLD_NOW | RTLD_NODELETE) == nullptr) {
                std::fprintf(stderr, "ubix fuzz: %s\n", ::dlerror());
                std::abort();
            }
        }
    }
    ~CFuzzDatabase() { sqlite3_close(m_db); }
    CFuzzDatabase(const CFuzzDatabase &) = delete;
    CFuzzDatabase &operator=(const CFuzzDatabase &) = delete;

    void Store(const CInput &input) {
        Exec("BEGIN");
        Exec("DELETE FROM t");
        size_t nRows = 0;
        for (const auto &values : input.columns)
            nRows = std::max(nRows, values.size());
        if (!input.columns.empty()) {
            std::string insert = "INSERT INTO t(";
            std::string params;
            for (size_t i = 0; i < input.columns.size(); ++i) {
                insert += (i ? ", c" : "c") + std::to_string(i);
                params += i ? ", ?" : "?";
            }
            insert += ") VALUES(" + params + ")";
            sqlite3_stmt *stmt = nullptr;
            Check(m_db, sqlite3_prepare_v2(m_db, insert.c_str(), -1, &stmt, nullptr), "prepare");
            for (size_t row = 0; row < nRows; ++row) {
                for (size_t i = 0; i < input.columns.size(); ++i) {
                    const auto &values = input.columns[i];
                    const int param = static_cast<int>(i + 1);
                    if (row < values.size() && values[row])
                        sqlite3_bind_text(stmt, param, values[row]->data(),
                                          static_cast<int>(values[row]->size()), SQLITE_TRANSIENT);
                    else
                        sqlite3_bind_null(stmt, param);
                }
                Check(m_db, sqlite3_step(stmt), "insert");
                sqlite3_reset(stmt);
            }
            sqlite3_finalize(stmt);
        }
        Exec("COMMIT");
    }

private:
    void Exec(const char *sql) {
        Check(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), sql);
    }

    sqlite3 *m_db = nullptr;
};

std::string Quoted(const std::string &name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

class CStringSink : public CByteSink {
public:
    void Write(const void *buffer, size_t count) override {
        text.append(static_cast<const char *>(buffer), count);
    }
    std::string text;
};

std::string Printable(const std::string &text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : std::string(escaped);
    }
    return out;
}

[[noreturn]] void Difference(const char *what, const std::string &reference,
                             const std::string &direct) {
    std::fprintf(stderr, "ubix fuzz: the two paths differ in %s\nDOM:    %s\ndirect: %s\n", what,
                 Printable(reference).c_str(), Printable(direct).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CFuzzDatabase database;
    static const bool bCheckWellFormed = [] {
        const char *value = std::getenv("UBIX_FUZZ_WELLFORMED");
        return value != nullptr && std::string_view(value) == "1";
    }();

    const CInput input = Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (input.names.empty())
        return -1; // a statement needs a column
    database.Store(input);

    std::string sql = "SELECT ";
    for (size_t i = 0; i < input.names.size(); ++i) {
        sql += (i ? ", c" : "c") + std::to_string(i);
        if (!input.names[i].empty())
            sql += " AS " + Quoted(input.names[i]);
    }
    sql += " FROM t ORDER BY rowid";

    try {
        CRunContext context;
        CDatabase connection;
        connection.OpenEx(kSqliteDsn, "", "");
        const char *const stylesheet = kStylesheets[input.nStylesheet];

        bool bReference, bReferenceTransformed = false;
        CString referenceError, referenceXml, referenceResult;
        {
            CRecordset recordset(&connection);
            recordset.Open(CRecordset::forwardOnly, sql);
            CXmlProcessor processor(context);
            bReference = processor.BuildXmlDocument(&recordset, input.strTable);
            referenceError = processor.GetErrorText();
            if (bReference) {
                referenceXml = processor.GetXmlText();
                bReferenceTransformed = processor.TransformWithXslt(stylesheet);
                referenceResult = processor.GetResultText() + processor.GetErrorText();
            }
        }

        CRecordset recordset(&connection);
        recordset.Open(CRecordset::forwardOnly, sql);
        CStringSink sink;
        bool bTransformed = false;
        CString result;
        {
            CXmlProcessor processor(context);
            const bool bBuilt = processor.BuildSourceTree(&recordset, input.strTable, &sink);
            if (bBuilt != bReference || processor.GetErrorText() != referenceError)
                Difference("the refusal", referenceError, processor.GetErrorText());
            if (!bBuilt)
                return 0;
            if (sink.text != referenceXml)
                Difference("the XML text", referenceXml, sink.text);
            bTransformed = processor.TransformWithXslt(stylesheet);
            result = processor.GetResultText() + processor.GetErrorText();
        }
        if (result != referenceResult)
            Difference("the result", referenceResult, result);
        // The tree against the written text, parsed.
        const std::string &folder = PrepareFuzzProcess();
        WriteFileBytes(folder + "/direct.xml", sink.text);
        CXmlProcessor parsed(context);
        parsed.LoadXmlFile(folder + "/direct.xml");
        const bool bParsedTransformed = parsed.TransformWithXslt(stylesheet);
        if (bParsedTransformed != bTransformed ||
            parsed.GetResultText() + parsed.GetErrorText() != result)
            Difference("the tree", parsed.GetResultText() + parsed.GetErrorText(), result);
        if (bCheckWellFormed && !bReferenceTransformed && input.nStylesheet == 0) {
            std::fprintf(stderr, "ubix fuzz: the built document does not parse back: %s\n%s\n",
                         referenceResult.c_str(), referenceXml.c_str());
            std::abort();
        }
    } catch (const CDBException &e) {
        // A statement the driver refuses ends the command with the database's message.
        (void)e.what();
    }
    return 0;
}
