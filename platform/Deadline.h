#pragma once

#include "StopToken.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// The time limits of a run, in seconds; 0 is no limit.
struct CTimeLimits {
    // Making the connection; also each fetch from the network (an http: document type,
    // module or document): its connection, and each wait for more of its bytes.
    unsigned m_nConnectionSeconds = 30;
    // The statement, from the start of its execution until its last row is read.
    unsigned m_nStatementSeconds = 0;
};

// The time limits of one run and the timer that stops it, through its stop token, when one
// passes: a stop like the user's, with the limit's own text.
class CDeadlineTimer {
public:
    explicit CDeadlineTimer(CStopToken &stop, CTimeLimits limits = {});
    // The deadlines of the run are gone by now.
    ~CDeadlineTimer();
    CDeadlineTimer(const CDeadlineTimer &) = delete;
    CDeadlineTimer &operator=(const CDeadlineTimer &) = delete;

    const CTimeLimits &Limits() const { return m_limits; }
    // The stop that a limit makes.
    CStopToken &StopToken() const { return m_stop; }

    // The limit for `reason` has passed (a driver or a wait found it so): the run stops for it.
    void LimitPassed(EStopReason reason) noexcept;
    // A fetch of `address` waited longer than its limit: the run stops for it.
    void FetchTimedOut(const std::string &address) noexcept;

    // A time limit: while this object lives, the run is asked to stop for `reason` once
    // `seconds` have passed since it was made. No limit when `seconds` is 0.
    class CDeadline {
    public:
        CDeadline(CDeadlineTimer &timer, EStopReason reason, unsigned seconds);
        ~CDeadline();
        CDeadline(const CDeadline &) = delete;
        CDeadline &operator=(const CDeadline &) = delete;
        // True once the limit has passed: a failure from then on is the limit's.
        bool Passed() const;

    private:
        friend class CDeadlineTimer;
        CDeadlineTimer &m_timer;
        EStopReason m_reason;
        bool m_bArmed;
        std::chrono::steady_clock::time_point m_end;
    };

private:
    // The text a stop for `reason` ends the run with; `address` is the fetch's.
    std::string LimitText(EStopReason reason, const std::string &address) const;
    void StartTimer(); // with m_mutex held
    void Watch();

    CStopToken &m_stop;
    CTimeLimits m_limits;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<CDeadline *> m_deadlines;
    bool m_bQuit = false;
    // Watches the deadlines; started with the first.
    std::thread m_timer;
};
