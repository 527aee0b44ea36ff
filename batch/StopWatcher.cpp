#include "StopWatcher.h"

#include "platform/ReplaceFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a stopped run has to end by itself.
constexpr milliseconds kGrace{500};
// How long the end waits for a driver's cancel to reach its server: after the program is
// gone, a server would go on running the statement.
constexpr milliseconds kCancelDelivery{300};

void WriteText(const std::string &text) {
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

CStopWatcher::CStopWatcher(CStopToken &stop, std::function<void()> endProgressLine)
    : m_stop(stop), m_endProgressLine(std::move(endProgressLine)) {
    sigemptyset(&m_signals);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // nohup and background jobs of a non-interactive shell ignore some of these on purpose.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaddset(&m_signals, number);
    }
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_signalFd = ::signalfd(-1, &m_signals, SFD_CLOEXEC);
    m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A stop for any reason starts the grace; the wake-up only notifies this thread.
    m_wakeUp = std::make_unique<CStopToken::CWakeUp>(m_stop, [this] { Notify(); });
    m_thread = std::thread(&CStopWatcher::Watch, this);
}

CStopWatcher::~CStopWatcher() {
    m_bQuit.store(true);
    Notify();
    m_thread.join();
    m_wakeUp.reset();
    ::close(m_eventFd);
    ::close(m_signalFd);
}

bool CStopWatcher::TakeOverEnd() {
    int none = 0;
    return m_nEnder.compare_exchange_strong(none, 1) || m_nEnder.load() == 1;
}

void CStopWatcher::Notify() noexcept {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_eventFd, &one, sizeof one);
}

void CStopWatcher::DieBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void CStopWatcher::EndRun() {
    m_stop.WaitForWakeUps(kCancelDelivery);
    if (m_endProgressLine)
        m_endProgressLine();
    WriteText(m_stop.CancelledText());
    RemoveTemporaryFiles();
    if (m_stop.GetStopReason() == EStopReason::User && Signal() != 0)
        DieBy(Signal());
    ::_exit(2);
}

void CStopWatcher::Watch() {
    std::optional<steady_clock::time_point> end;
    for (;;) {
        int timeout = -1;
        if (end) {
            const auto left = std::chrono::duration_cast<milliseconds>(*end - steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
        }
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_eventFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_eventFd, &count, sizeof count);
        }
        if (m_bQuit.load())
            return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(m_signalFd, &info, sizeof info) == sizeof info) {
                const int number = static_cast<int>(info.ssi_signo);
                int none = 0;
                if (!m_nSignal.compare_exchange_strong(none, number)) {
                    // The second: at once, once the statement's cancel is on its way.
                    m_stop.WaitForWakeUps(kCancelDelivery);
                    RemoveTemporaryFiles();
                    DieBy(number);
                }
                m_stop.RequestCancel(EStopReason::User);
            }
        }
        if (!end && m_stop.IsCancelRequested())
            end = steady_clock::now() + kGrace;
        if (end && steady_clock::now() >= *end) {
            int none = 0;
            if (!m_nEnder.compare_exchange_strong(none, 2))
                return; // the run ended in time; the caller ends the program
            EndRun();
        }
    }
}
