#pragma once

#include "platform/String.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRecordset;

// The value of column `nIndex` of the record set's current row as UTF-16; NULL gives the empty
// text. `strBuffer` is scratch space kept between calls.
bool FetchValue(CRecordset &recordset, short nIndex, CString &strBuffer, std::u16string &value);

// The values of a record set's rows, row by row and in each row column by column, fetched on a
// thread of its own a few hundred rows ahead of the caller, who works on the ones before. What
// the fetch raises reaches the caller at the value where it was raised. The record set is the
// reader's until the reader ends.
class CRowReader {
public:
    CRowReader(CRecordset &recordset, size_t nColumns);
    ~CRowReader();
    CRowReader(const CRowReader &) = delete;
    CRowReader &operator=(const CRowReader &) = delete;

    // Before each row: true when there is none left.
    bool AtEnd();
    // The next value of the current row; valid until the next call.
    const std::u16string &Next();
    // After each row: raises what moving on to the next row raised.
    void EndRow();

private:
    struct CBatch {
        std::vector<std::u16string> values;
        size_t nFilled = 0;
        bool bLast = false;       // the fetch ends after this batch
        std::exception_ptr error; // raised after the filled values
        bool bMoveFailed = false; // by the move to the next row
    };
    enum class State { Value, Error, End };

    void Fetch();
    // Waits until the current position holds a value, or the fetch has ended there.
    State Wait();

    CRecordset &m_recordset;
    const size_t m_nColumns;
    std::vector<CBatch> m_batches;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CBatch *> m_full, m_free;
    bool m_bStop = false;
    CBatch *m_pCurrent = nullptr; // the caller's
    size_t m_nAt = 0;
    std::thread m_thread;
};
