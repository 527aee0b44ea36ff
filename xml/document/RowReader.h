#pragma once

#include "platform/StopToken.h"
#include "platform/String.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRecordset;

// Raised by the fetch at a value that the driver did not give as text in its character set.
struct CUndecodableValue {};

// The values of a record set's rows, row by row and in each row column by column, fetched on a
// thread of its own a few hundred rows ahead of the readers, who work on the ones before. Each
// reader (one per thread) sees every value in order; what the fetch raises reaches each at the
// value where it was raised. The record set is the reader's until the reader ends.
//
// A stop of the run ends the fetch before its next row, and wakes the readers that wait: they
// find the end of data, and the run learns of the stop from its token.
class CRowReader {
public:
    CRowReader(CRecordset &recordset, size_t nColumns, size_t nReaders, CStopToken &stop);
    ~CRowReader();
    CRowReader(const CRowReader &) = delete;
    CRowReader &operator=(const CRowReader &) = delete;

    // Ends the fetch early: every reader then finds the end of data at its next row.
    void Stop();

    // One reader's place in the values.
    class CCursor {
    public:
        CCursor(CRowReader &reader, size_t nReader) : m_reader(reader), m_nReader(nReader) {}
        ~CCursor();
        CCursor(const CCursor &) = delete;
        CCursor &operator=(const CCursor &) = delete;

        // Before each row: true when there is none left.
        bool AtEnd();
        // The next value of the current row; valid until the next call.
        const std::u16string &Next();
        // After each row: raises what moving on to the next row raised.
        void EndRow();

    private:
        enum class EState { Value, Error, End };
        // Waits until the current place holds a value, or the fetch has ended there.
        EState Wait();

        CRowReader &m_reader;
        const size_t m_nReader;
        size_t m_nBatch = 0; // sequence number of the batch read
        bool m_bHolding = false;
        size_t m_nAt = 0;
        // The held batch's fill, copied once it is published: the fetch goes on writing the
        // batches next to it, and reading them on every value would share their cache lines.
        size_t m_nFilled = 0;
        bool m_bLast = false;
    };

private:
    // On cache lines of their own: the fetch fills one while the readers read another.
    struct alignas(64) CBatch {
        std::vector<std::u16string> m_values;
        size_t m_nFilled = 0;
        bool m_bLast = false;       // the fetch ends after this batch
        std::exception_ptr m_error; // raised after the filled values
        bool m_bMoveFailed = false; // by the move to the next row
    };

    void Fetch();
    CBatch &Batch(size_t nSequence) { return m_batches[nSequence % m_batches.size()]; }

    CRecordset &m_recordset;
    const size_t m_nColumns;
    const CStopToken &m_stop;
    std::vector<CBatch> m_batches; // a ring, filled in sequence
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nPublished = 0;        // batches filled
    std::vector<size_t> m_released; // per reader: batches it is done with
    bool m_bStop = false;
    CStopToken::CWakeUp m_wakeUp; // after what Stop() uses, which it calls
    std::thread m_thread;
};
