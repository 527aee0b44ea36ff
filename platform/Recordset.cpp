#include "Recordset.h"

#include "Exceptions.h"

#include <algorithm>
#include <climits>

const char CRecordset::kMoreResultsText[] = "SQL příkaz vrátil více než jeden výsledek !!!";

std::atomic<bool> CRecordset::s_bBoundColumns{true};

bool CRecordset::Open(unsigned /*nOpenType*/, const CString &sql, unsigned /*dwOptions*/) {
    Close();
    if (m_pDatabase == nullptr || !m_pDatabase->IsOpen())
        return false;
    // A forward-only cursor reads every row from the first to the last, which is all a
    // snapshot is used for here, and it is the cursor every driver does fastest.
    m_stmt = COdbcHandle(SQL_HANDLE_STMT, m_pDatabase->GetConnectionHandle());
    m_bInTransaction = m_pDatabase->CanTransact();
    try {
        if (m_pDeadlines) {
            const unsigned seconds = m_pDeadlines->Limits().m_nStatementSeconds;
            if (seconds > 0) {
                // A driver without the attribute refuses it or takes it and does nothing:
                // the deadline holds for it alone.
                SQLSetStmtAttr(m_stmt.Get(), SQL_ATTR_QUERY_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
                m_deadline = std::make_unique<CDeadlineTimer::CDeadline>(
                    *m_pDeadlines, EStopReason::StatementTime, seconds);
            }
            m_cancel = std::make_unique<CStopToken::CWakeUp>(
                m_pDeadlines->StopToken(), [this] { CancelExecution(); },
                CStopToken::CWakeUp::Blocking);
        }
        if (m_bInTransaction)
            m_pDatabase->BeginReadOnlyTransaction();
        const SQLINTEGER length =
            sql.size() > INT_MAX ? INT_MAX : static_cast<SQLINTEGER>(sql.size());
        {
            std::lock_guard<std::mutex> lock(m_callMutex);
            if (m_pDeadlines)
                m_pDeadlines->StopToken().ThrowIfCancelled();
            m_bExecuting = true;
        }
        const SQLRETURN rc = SQLExecDirect(
            m_stmt.Get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())), length);
        {
            // A cancel under way holds this until the driver has taken it.
            std::lock_guard<std::mutex> lock(m_callMutex);
            m_bExecuting = false;
        }
        ThrowIfStopped(rc);
        if (rc != SQL_NO_DATA)
            CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLExecDirect");

        SQLSMALLINT columns = 0;
        CheckOdbc(SQLNumResultCols(m_stmt.Get(), &columns), SQL_HANDLE_STMT, m_stmt.Get(),
                  "SQLNumResultCols");
        m_fields.resize(columns > 0 ? static_cast<size_t>(columns) : 0);
        for (SQLSMALLINT i = 0; i < columns; ++i) {
            CODBCFieldInfo &info = m_fields[static_cast<size_t>(i)];
            SQLCHAR name[256];
            SQLSMALLINT nameLength = 0;
            CheckOdbc(SQLDescribeCol(m_stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), name,
                                     sizeof name, &nameLength, &info.m_nSQLType, nullptr, nullptr,
                                     nullptr),
                      SQL_HANDLE_STMT, m_stmt.Get(), "SQLDescribeCol");
            if (nameLength >= static_cast<SQLSMALLINT>(sizeof name)) {
                // A longer name than the buffer: ask again with room for all of it.
                std::vector<SQLCHAR> longName(static_cast<size_t>(nameLength) + 1);
                CheckOdbc(SQLDescribeCol(m_stmt.Get(), static_cast<SQLUSMALLINT>(i + 1),
                                         longName.data(), static_cast<SQLSMALLINT>(longName.size()),
                                         &nameLength, nullptr, nullptr, nullptr, nullptr),
                          SQL_HANDLE_STMT, m_stmt.Get(), "SQLDescribeCol");
                info.m_strName.assign(reinterpret_cast<const char *>(longName.data()),
                                      std::min<size_t>(nameLength, longName.size() - 1));
            } else {
                info.m_strName.assign(reinterpret_cast<const char *>(name),
                                      nameLength > 0 ? static_cast<size_t>(nameLength) : 0);
            }
        }
        m_bCheckDates = m_pDatabase->IsPostgreSql();
        m_nRow = 0;
        m_bEOF = false;
        if (m_fields.empty()) {
            EndOfData(); // a statement without a result set has no rows
        } else {
            BindColumns();
            Fetch();
        }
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

SQLUSMALLINT CRecordset::CheckedColumn(short nIndex) const {
    if (!m_stmt || m_bEOF)
        throw CDBException("No current row: the record set is closed or at end of data.", "24000");
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_fields.size())
        throw CDBException(Format("Invalid column index %d.", nIndex), "07009");
    return static_cast<SQLUSMALLINT>(nIndex + 1);
}

void CRecordset::BindColumns() {
    // One row at a time: the drivers read a bound value that did not fit again from its
    // start with SQLGetData only in a row set of one row. (In a row array the SQLite driver
    // cannot position on a row, and MariaDB's gives NULL for such a value.) Still, one call
    // fills every column of the row, instead of one call for each; psqlODBC takes well under
    // half the time per row that way.
    m_bBound = false;
    if (!s_bBoundColumns.load())
        return;
    SQLUINTEGER extensions = 0;
    const SQLUINTEGER needed = SQL_GD_BOUND | SQL_GD_ANY_COLUMN;
    if (!SQL_SUCCEEDED(SQLGetInfo(m_pDatabase->GetConnectionHandle(), SQL_GETDATA_EXTENSIONS,
                                  &extensions, sizeof extensions, nullptr)) ||
        (extensions & needed) != needed)
        return;
    m_boundValues.assign(m_fields.size() * kBoundValue, '\0');
    m_boundLengths.assign(m_fields.size(), 0);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (!SQL_SUCCEEDED(SQLBindCol(m_stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR,
                                      &m_boundValues[i * kBoundValue], kBoundValue,
                                      &m_boundLengths[i]))) {
            // Every value read with SQLGetData, as for a driver without bound columns.
            SQLFreeStmt(m_stmt.Get(), SQL_UNBIND);
            return;
        }
    }
    m_bBound = true;
}

CRecordset::EPiece CRecordset::ReadFirstPiece(SQLUSMALLINT column, char (&small)[kSmallValue],
                                              const char *&data, size_t &length,
                                              SQLLEN &indicator) {
    length = 0;
    indicator = 0;
    data = small;
    const size_t room = sizeof small - 1; // the driver ends each piece with a zero byte
    if (m_bBound) {
        // What SQLFetch put into the column's buffer, when it is all of the value. A longer
        // one, or one of a length the driver does not know, is read below from its start.
        const SQLLEN bound = m_boundLengths[column - 1];
        if (bound == SQL_NULL_DATA)
            return EPiece::Null;
        if (bound >= 0 && static_cast<size_t>(bound) < kBoundValue) {
            data = &m_boundValues[(column - 1) * kBoundValue];
            length = static_cast<size_t>(bound);
            return EPiece::Whole;
        }
    }
    // Most values are short: read them through a small buffer. Large buffers make some drivers
    // (the SQLite one among them) several times slower on every call.
    const SQLRETURN rc =
        SQLGetData(m_stmt.Get(), column, SQL_C_CHAR, small, sizeof small, &indicator);
    if (rc == SQL_NO_DATA)
        return EPiece::Null;
    CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLGetData");
    if (indicator == SQL_NULL_DATA)
        return EPiece::Null;
    if (indicator != SQL_NO_TOTAL && indicator >= 0 && static_cast<size_t>(indicator) <= room) {
        length = static_cast<size_t>(indicator);
        return EPiece::Whole;
    }
    length = room;
    return EPiece::First;
}

void CRecordset::ReadRest(SQLUSMALLINT column, SQLLEN indicator, CString &value) {
    // A longer value is read on in further calls, straight into the string once the driver
    // says how long it is.
    const size_t room = kSmallValue - 1;
    size_t chunk = size_t{64} * 1024;
    for (;;) {
        size_t want = chunk;
        if (indicator != SQL_NO_TOTAL && indicator >= 0) {
            // `indicator` counts the bytes left before the last call's piece was taken.
            const size_t left = static_cast<size_t>(indicator) - room;
            want = left + 1;
        }
        const size_t have = value.size();
        value.resize(have + want);
        const SQLRETURN rc = SQLGetData(m_stmt.Get(), column, SQL_C_CHAR, &value[have],
                                        static_cast<SQLLEN>(want), &indicator);
        if (rc == SQL_NO_DATA) {
            value.resize(have);
            return;
        }
        if (!SQL_SUCCEEDED(rc))
            value.resize(have);
        CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLGetData");
        const size_t pieceRoom = want - 1;
        if (indicator != SQL_NO_TOTAL && indicator >= 0 &&
            static_cast<size_t>(indicator) <= pieceRoom) {
            value.resize(have + static_cast<size_t>(indicator));
            return;
        }
        value.resize(have + pieceRoom);
        chunk = std::min(chunk * 2, size_t{16} * 1024 * 1024);
    }
}

void CRecordset::GetFieldValue(short nIndex, CString &strValue) {
    strValue.clear();
    const SQLUSMALLINT column = CheckedColumn(nIndex);
    char small[kSmallValue];
    const char *data = nullptr;
    size_t length = 0;
    SQLLEN indicator = 0;
    const EPiece piece = ReadFirstPiece(column, small, data, length, indicator);
    if (piece == EPiece::Null)
        return;
    if (piece == EPiece::Whole)
        CheckRebuiltDate(column, data, length);
    strValue.assign(data, length);
    if (piece == EPiece::First)
        ReadRest(column, indicator, strValue);
}

bool CRecordset::GetFieldValue(short nIndex, std::u16string &value) {
    value.clear();
    const SQLUSMALLINT column = CheckedColumn(nIndex);
    char small[kSmallValue];
    const char *data = nullptr;
    size_t length = 0;
    SQLLEN indicator = 0;
    const EPiece piece = ReadFirstPiece(column, small, data, length, indicator);
    if (piece == EPiece::Null)
        return true;
    if (piece == EPiece::Whole) {
        CheckRebuiltDate(column, data, length);
        return AppendUtf8ToUtf16(data, length, value);
    }
    // A character may be split between pieces: the bytes are decoded once all are read.
    m_strLongValue.assign(data, length);
    ReadRest(column, indicator, m_strLongValue);
    return AppendUtf8ToUtf16(m_strLongValue.data(), m_strLongValue.size(), value);
}

void CRecordset::MoveNext() {
    if (!m_stmt || m_bEOF)
        throw CDBException("Attempt to move past the end of the record set.", "HY109");
    Fetch();
}

void CRecordset::Fetch() {
    const SQLRETURN rc = SQLFetch(m_stmt.Get());
    if (rc == SQL_NO_DATA) {
        EndOfData();
        return;
    }
    if (!SQL_SUCCEEDED(rc))
        ThrowIfStopped(rc);
    CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLFetch");
    ++m_nRow;
}

namespace {

// The name as it stands in a PostgreSQL statement: quoted unless it is a plain one.
CString SqlIdentifier(const CString &name) {
    const bool bPlain =
        !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == CString::npos;
    if (bPlain)
        return name;
    CString quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

} // namespace

void CRecordset::CheckRebuiltDate(SQLUSMALLINT column, const char *data, size_t length) const {
    if (!m_bCheckDates)
        return;
    const CODBCFieldInfo &info = m_fields[column - 1];
    if (info.m_nSQLType != SQL_TYPE_DATE && info.m_nSQLType != SQL_TYPE_TIMESTAMP &&
        info.m_nSQLType != SQL_DATE && info.m_nSQLType != SQL_TIMESTAMP)
        return;
    // psqlODBC writes every date as YYYY-MM-DD, the time after it; a value it could not hold
    // comes out with zeros where no calendar has them.
    const CString text(data, length);
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return;
    if (text.compare(0, 4, "0000") != 0 && text.compare(5, 2, "00") != 0 &&
        text.compare(8, 2, "00") != 0)
        return;
    const CString name = SqlIdentifier(info.m_strName);
    throw CDBException(
        Format("Sloupec \"%s\", řádek %llu: ovladač PostgreSQL vydal datum %s, které server "
               "poslat nemohl (tak ovladač přepisuje infinity a roky po 9999). Text serveru dá "
               "v příkazu SELECT přetypování %s::text AS %s",
               info.m_strName.c_str(), m_nRow, text.c_str(), name.c_str(), name.c_str()),
        "22008");
}

void CRecordset::ThrowIfStopped(SQLRETURN rc) {
    if (!m_pDeadlines)
        return;
    // The driver's own timeout fails the call once the limit has passed.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA && m_deadline && m_deadline->Passed())
        m_pDeadlines->LimitPassed(EStopReason::StatementTime);
    m_pDeadlines->StopToken().ThrowIfCancelled();
}

void CRecordset::CancelExecution() {
    // Only a running execution is cancelled: between calls, and while the rows are read, the
    // SQLite and MariaDB drivers take SQLCancel for SQLFreeStmt and would free the result
    // under the thread that reads it. A stop reaches the rows at the next one.
    std::lock_guard<std::mutex> lock(m_callMutex);
    if (m_bExecuting)
        SQLCancel(m_stmt.Get());
}

void CRecordset::EndOfData() {
    m_bEOF = true;
    // Every row is read: the statement's time is over.
    m_deadline.reset();
    // PostgreSQL runs every statement of the text: "SELECT 1; SELECT 2" would lose its second
    // result silently, "SELECT 1; DELETE ..." would look like an ordinary SELECT. (SQLite
    // refuses a second statement itself.)
    if (!m_pDatabase->CanReportMoreResults())
        return;
    const SQLRETURN rc = SQLMoreResults(m_stmt.Get());
    if (rc == SQL_NO_DATA)
        return;
    CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt.Get(), "SQLMoreResults");
    throw CDBException(kMoreResultsText, "");
}

void CRecordset::Close() noexcept {
    // No cancel can reach the statement once it is freed.
    m_cancel.reset();
    m_deadline.reset();
    if (m_stmt)
        SQLFreeStmt(m_stmt.Get(), SQL_CLOSE);
    m_stmt.Reset();
    // The statement is gone before its transaction ends: a cursor (psqlODBC's
    // UseDeclareFetch) lives inside it.
    if (m_bInTransaction)
        m_pDatabase->Rollback();
    m_bInTransaction = false;
    m_fields.clear();
    CString().swap(m_strLongValue);
    m_bBound = false;
    std::vector<char>().swap(m_boundValues);
    std::vector<SQLLEN>().swap(m_boundLengths);
    m_bEOF = true;
}
