#pragma once

#include "Database.h"
#include "Deadline.h"
#include "OdbcHandle.h"
#include "String.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The description of one result column.
struct CODBCFieldInfo {
    CString m_strName;                         // UTF-8, as the driver hands it out; not checked
    SQLSMALLINT m_nSQLType = SQL_UNKNOWN_TYPE; // as the driver describes the column
};

constexpr unsigned AFX_DB_USE_DEFAULT_TYPE = 0xFFFFFFFFu;

// The result of one statement on an open connection, read forward from the first row to the
// last, every column as character data. The destructor closes it.
//
// Text is read with the ODBC functions for 8-bit characters and taken as UTF-8: the drivers in
// use hand out UTF-8 whatever the locale (SQLite stores it, psqlODBC is asked for it at
// start-up). The wide functions are no way round the locale here: the driver manager converts
// them for drivers that lack them with the locale's character set, and psqlODBC's Unicode
// driver converts with it too.
//
// On a connection with transactions the statement's work is rolled back when the record set
// closes, however it closes, so a transfer never changes data.
//
// With the run's time limits, a stop of the run (through their stop token) reaches the driver
// while it executes the statement: SQLCancel from the token's own thread, which ODBC allows for a
// statement running on another (psqlODBC sends the server a cancel request, MariaDB's driver kills
// the query, SQLite's interrupts it). On PostgreSQL a date or timestamp value that its driver
// rebuilt into a date that does not exist (month or day 00, year 0000: what psqlODBC makes of
// infinity and of years past 9999) raises CDBException naming the column and the row, instead
// of being handed out as text. The statement's time limit runs from the execution until the last
// row is read, through the driver's SQL_ATTR_QUERY_TIMEOUT where it has one and through the
// run's deadline in any case.
class CRecordset {
public:
    enum OpenType : unsigned { dynaset = 0, snapshot = 1, forwardOnly = 3 };
    enum Options : unsigned { none = 0 };

    // A record set that no run stops and no limit bounds.
    explicit CRecordset(CDatabase *pDatabase) : m_pDatabase(pDatabase) {}
    // A stop of the run that `deadlines` time (through their stop token) ends what the record
    // set is doing, and their statement limit bounds it.
    CRecordset(CDatabase *pDatabase, CDeadlineTimer &deadlines)
        : m_pDatabase(pDatabase), m_pDeadlines(&deadlines) {}
    ~CRecordset() { Close(); }
    CRecordset(const CRecordset &) = delete;
    CRecordset &operator=(const CRecordset &) = delete;

    // Executes `sql` unchanged and stands on the first row, or at end of data for an empty
    // result. Returns false when the connection is not open. Raises CDBException when the data
    // source rejects the statement or fails executing it; the record set is then closed.
    // A statement that gives more than one result raises CDBException with
    // kMoreResultsText when the first result's end is reached.
    bool Open(unsigned nOpenType, const CString &sql, unsigned dwOptions = none);
    bool IsOpen() const { return static_cast<bool>(m_stmt); }
    bool IsEOF() const { return m_bEOF; }
    short GetODBCFieldCount() const { return static_cast<short>(m_fields.size()); }
    void GetODBCFieldInfo(short nIndex, CODBCFieldInfo &fieldInfo) const;
    // The value of column `nIndex` (from 0) in the current row as text, however long; NULL
    // gives an empty text. Columns are read in ascending order, each once per row.
    void GetFieldValue(short nIndex, CString &strValue);
    // The same value as UTF-16. Returns false, with `value` empty, when the driver's bytes
    // are not UTF-8.
    bool GetFieldValue(short nIndex, std::u16string &value);
    void MoveNext();
    void Close() noexcept;

    static const char kMoreResultsText[];

    // How every record set of the process reads its values: through buffers bound to the
    // columns, which SQLFetch fills (the default, where the driver allows it), or each value
    // with SQLGetData. The two give the same bytes; the second is kept for drivers that do
    // not allow the first and to compare them.
    static void UseBoundColumns(bool bBound) { s_bBoundColumns.store(bBound); }

private:
    static constexpr size_t kSmallValue = 1024;
    // A bound column's buffer: most values fit, and the rest are read as before.
    static constexpr size_t kBoundValue = 256;
    static std::atomic<bool> s_bBoundColumns;

    enum class EPiece { Null, Whole, First };

    SQLUSMALLINT CheckedColumn(short nIndex) const;
    // Binds every column to a buffer of kBoundValue bytes, when the driver lets SQLGetData
    // read a bound column too (a value longer than its buffer is read again that way).
    void BindColumns();
    // Reads a value's first piece: `length` bytes at `data`, the whole value or only its first
    // piece, read into `small` (or found in the column's buffer); `indicator` is what the
    // driver said of the whole.
    EPiece ReadFirstPiece(SQLUSMALLINT column, char (&small)[kSmallValue], const char *&data,
                          size_t &length, SQLLEN &indicator);
    // Appends the rest of a value whose first piece filled the small buffer.
    void ReadRest(SQLUSMALLINT column, SQLLEN indicator, CString &value);
    void Fetch();
    void EndOfData();
    // Raises the run's stop, or its time limit when a driver call failed after the limit.
    void ThrowIfStopped(SQLRETURN rc);
    // The cancel of a stop: only while the driver executes, when nothing else of ours uses the
    // statement.
    void CancelExecution();
    // Raises CDBException for a date or timestamp value of `column` that cannot be what the
    // server sent.
    void CheckRebuiltDate(SQLUSMALLINT column, const char *data, size_t length) const;

    CDatabase *m_pDatabase;
    CDeadlineTimer *m_pDeadlines = nullptr; // none: nothing stops it
    COdbcHandle m_stmt;
    std::vector<CODBCFieldInfo> m_fields;
    CString m_strLongValue; // a long value's bytes before decoding
    // The columns' buffers, kBoundValue bytes each, and their lengths, while bound.
    std::vector<char> m_boundValues;
    std::vector<SQLLEN> m_boundLengths;
    bool m_bBound = false;
    bool m_bEOF = true;
    bool m_bInTransaction = false;
    bool m_bCheckDates = false;
    unsigned long long m_nRow = 0; // the current row's number, from 1
    std::mutex m_callMutex;
    bool m_bExecuting = false; // under m_callMutex
    std::unique_ptr<CStopToken::CWakeUp> m_cancel;
    std::unique_ptr<CDeadlineTimer::CDeadline> m_deadline;
};
