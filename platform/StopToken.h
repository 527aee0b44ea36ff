#pragma once

#include "Exceptions.h" // what a stopped run ends with

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// Why a run was asked to stop before its end.
enum class EStopReason { None, User, StatementTime, ConnectionTime, FetchTime };

// The request to stop one run. Any thread may ask (the dialog's, a signal's watcher, the
// timer of the run's time limits). The request is one atomic, which the run polls between its
// steps; asking also wakes every wait of the run through the wake-ups its parts registered.
class CStopToken {
public:
    CStopToken() = default;
    // Registrations of the run are gone by now.
    ~CStopToken();
    CStopToken(const CStopToken &) = delete;
    CStopToken &operator=(const CStopToken &) = delete;

    // Asks the run to stop, from any thread, as often as wanted: the first reason is kept with
    // its text (a time limit's own; the user's stop has none), and only the first request
    // wakes the run. Never blocks.
    void RequestCancel(EStopReason reason = EStopReason::User,
                       const std::string &text = {}) noexcept;
    bool IsCancelRequested() const noexcept {
        return m_reason.load(std::memory_order_relaxed) != EStopReason::None;
    }
    EStopReason GetStopReason() const noexcept { return m_reason.load(); }
    // Raises what ends a stopped run: CCancelledException when the user stopped it,
    // CTimeLimitException when a limit did.
    void ThrowIfCancelled() const;
    [[noreturn]] void ThrowCancelled() const;
    // The text the run ends with once stopped.
    std::string CancelledText() const;

    // Waits at most `timeout` for the blocking wake-ups under way (a driver's cancel reaching
    // its server); true when none is left.
    bool WaitForWakeUps(std::chrono::milliseconds timeout);

    // A call made once when the run is asked to stop, for as long as this object lives; made
    // at once when the run was asked already. A plain wake-up runs on the thread that asks
    // and must not block (it notifies a condition variable). A blocking one (a driver's
    // cancel, which may wait for its server) runs on the token's own thread, so the thread
    // that asks is never held up.
    class CWakeUp {
    public:
        enum EKind { Plain, Blocking };
        CWakeUp(CStopToken &stop, std::function<void()> wake, EKind kind = Plain);
        // When it returns, the call is not running and never will.
        ~CWakeUp();
        CWakeUp(const CWakeUp &) = delete;
        CWakeUp &operator=(const CWakeUp &) = delete;

    private:
        friend class CStopToken;
        CStopToken &m_stop;
        std::function<void()> m_wake;
        EKind m_kind;
        bool m_bPending = false;
        bool m_bRunning = false;
    };

private:
    void StartHelper(); // with m_mutex held
    void Help();

    std::atomic<EStopReason> m_reason{EStopReason::None};
    // The stop's text; written once, before the reason it goes with.
    std::string m_strText;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<CWakeUp *> m_wakeUps;
    bool m_bQuit = false;
    // Runs the blocking wake-ups; started when first needed.
    std::thread m_helper;
};
