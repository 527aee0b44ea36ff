#include "Recordset.h"

#include "Exceptions.h"

#include <algorithm>
#include <climits>

bool CRecordset::Open(unsigned /*nOpenType*/, const CString &sql, unsigned /*dwOptions*/) {
    Close();
    if (m_pDatabase == nullptr || !m_pDatabase->IsOpen())
        return false;
    // A forward-only cursor reads every row from the first to the last, which is all a
    // snapshot is used for here, and it is the cursor every driver does fastest.
    COdbcHandle stmt(SQL_HANDLE_STMT, m_pDatabase->GetConnectionHandle());
    const SQLINTEGER length = sql.size() > INT_MAX ? INT_MAX : static_cast<SQLINTEGER>(sql.size());
    const SQLRETURN rc = SQLExecDirect(
        stmt.Get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())), length);
    if (rc != SQL_NO_DATA)
        CheckOdbc(rc, SQL_HANDLE_STMT, stmt.Get(), "SQLExecDirect");

    SQLSMALLINT columns = 0;
    CheckOdbc(SQLNumResultCols(stmt.Get(), &columns), SQL_HANDLE_STMT, stmt.Get(),
              "SQLNumResultCols");
    std::vector<CODBCFieldInfo> fields(columns > 0 ? static_cast<size_t>(columns) : 0);
    for (SQLSMALLINT i = 0; i < columns; ++i) {
        CODBCFieldInfo &info = fields[static_cast<size_t>(i)];
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0;
        CheckOdbc(SQLDescribeCol(stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), name, sizeof name,
                                 &nameLength, &info.m_nSQLType, &info.m_nPrecision, &info.m_nScale,
                                 &info.m_nNullability),
                  SQL_HANDLE_STMT, stmt.Get(), "SQLDescribeCol");
        if (nameLength >= static_cast<SQLSMALLINT>(sizeof name)) {
            // A longer name than the buffer: ask again with room for all of it.
            std::vector<SQLCHAR> longName(static_cast<size_t>(nameLength) + 1);
            CheckOdbc(SQLDescribeCol(stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), longName.data(),
                                     static_cast<SQLSMALLINT>(longName.size()), &nameLength,
                                     nullptr, nullptr, nullptr, nullptr),
                      SQL_HANDLE_STMT, stmt.Get(), "SQLDescribeCol");
            info.m_strName.assign(reinterpret_cast<const char *>(longName.data()),
                                  std::min<size_t>(nameLength, longName.size() - 1));
        } else {
            info.m_strName.assign(reinterpret_cast<const char *>(name),
                                  nameLength > 0 ? static_cast<size_t>(nameLength) : 0);
        }
    }
    m_stmt = std::move(stmt);
    m_fields = std::move(fields);
    m_bEOF = false;
    try {
        if (m_fields.empty())
            m_bEOF = true; // a statement without a result set has no rows
        else
            Fetch();
    } catch (...) {
        Close();
        throw;
    }
    return true;
}

void CRecordset::GetODBCFieldInfo(short nIndex, CODBCFieldInfo &fieldInfo) const {
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_fields.size())
        throw CDBException(Format("Invalid column index %d.", nIndex), "07009");
    fieldInfo = m_fields[static_cast<size_t>(nIndex)];
}

void CRecordset::GetFieldValue(short nIndex, CString &strValue) {
    strValue.clear();
    if (!m_stmt || m_bEOF)
        throw CDBException("No current row: the record set is closed or at end of data.", "24000");
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_fields.size())
        throw CDBException(Format("Invalid column index %d.", nIndex), "07009");
    const auto column = static_cast<SQLUSMALLINT>(nIndex + 1);

    // Most values are short: read them through a small buffer. Large buffers make some drivers
    // (the SQLite one among them) several times slower on every call. A longer value is read on
    // in further calls, straight into the string once the driver says how long it is.
    char small[1024];
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(m_stmt.Get(), column, SQL_C_CHAR, small, sizeof small, &indicator);
    if (rc == SQL_NO_DATA)
        return;
    CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLGetData");
    if (indicator == SQL_NULL_DATA)
        return;
    const size_t room = sizeof small - 1; // the driver ends each piece with a zero byte
    if (indicator != SQL_NO_TOTAL && indicator >= 0 && static_cast<size_t>(indicator) <= room) {
        strValue.assign(small, static_cast<size_t>(indicator));
        return;
    }
    strValue.assign(small, room);
    size_t chunk = 64 * 1024;
    for (;;) {
        size_t want = chunk;
        if (indicator != SQL_NO_TOTAL && indicator >= 0) {
            // `indicator` counts the bytes left before this call's piece was taken.
            const size_t left = static_cast<size_t>(indicator) - room;
            want = left + 1;
        }
        const size_t have = strValue.size();
        strValue.resize(have + want);
        rc = SQLGetData(m_stmt.Get(), column, SQL_C_CHAR, &strValue[have],
                        static_cast<SQLLEN>(want), &indicator);
        if (rc == SQL_NO_DATA) {
            strValue.resize(have);
            return;
        }
        if (!SQL_SUCCEEDED(rc))
            strValue.resize(have);
        CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLGetData");
        const size_t pieceRoom = want - 1;
        if (indicator != SQL_NO_TOTAL && indicator >= 0 &&
            static_cast<size_t>(indicator) <= pieceRoom) {
            strValue.resize(have + static_cast<size_t>(indicator));
            return;
        }
        strValue.resize(have + pieceRoom);
        chunk = std::min<size_t>(chunk * 2, 16 * 1024 * 1024);
    }
}

void CRecordset::MoveNext() {
    if (!m_stmt || m_bEOF)
        throw CDBException("Attempt to move past the end of the record set.", "HY109");
    Fetch();
}

void CRecordset::Fetch() {
    const SQLRETURN rc = SQLFetch(m_stmt.Get());
    if (rc == SQL_NO_DATA) {
        m_bEOF = true;
        return;
    }
    CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLFetch");
}

void CRecordset::Close() noexcept {
    if (m_stmt)
        SQLFreeStmt(m_stmt.Get(), SQL_CLOSE);
    m_stmt.Reset();
    m_fields.clear();
    m_bEOF = true;
}
