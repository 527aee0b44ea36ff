#pragma once

#include "Database.h"
#include "OdbcHandle.h"
#include "String.h"

#include <vector>

// The description of one result column.
struct CODBCFieldInfo {
    CString m_strName;
    SQLSMALLINT m_nSQLType = 0;
    SQLULEN m_nPrecision = 0;
    SQLSMALLINT m_nScale = 0;
    SQLSMALLINT m_nNullability = 0;
};

constexpr unsigned AFX_DB_USE_DEFAULT_TYPE = 0xFFFFFFFFu;

// The result of one statement on an open connection, read forward from the first row to the
// last, every column as character data. The destructor closes it.
class CRecordset {
public:
    enum OpenType : unsigned { dynaset = 0, snapshot = 1, forwardOnly = 3 };
    enum Options : unsigned { none = 0 };

    explicit CRecordset(CDatabase *pDatabase) : m_pDatabase(pDatabase) {}
    ~CRecordset() { Close(); }
    CRecordset(const CRecordset &) = delete;
    CRecordset &operator=(const CRecordset &) = delete;

    // Executes `sql` unchanged and stands on the first row, or at end of data for an empty
    // result. Returns false when the connection is not open. Raises CDBException when the data
    // source rejects the statement or fails executing it; the record set is then closed.
    bool Open(unsigned nOpenType, const CString &sql, unsigned dwOptions = none);
    bool IsOpen() const { return static_cast<bool>(m_stmt); }
    bool IsEOF() const { return m_bEOF; }
    short GetODBCFieldCount() const { return static_cast<short>(m_fields.size()); }
    void GetODBCFieldInfo(short nIndex, CODBCFieldInfo &fieldInfo) const;
    // The value of column `nIndex` (from 0) in the current row as text, however long; NULL
    // gives an empty text. Columns are read in ascending order, each once per row.
    void GetFieldValue(short nIndex, CString &strValue);
    void MoveNext();
    void Close() noexcept;

private:
    void Fetch();

    CDatabase *m_pDatabase;
    COdbcHandle m_stmt;
    std::vector<CODBCFieldInfo> m_fields;
    bool m_bEOF = true;
};
