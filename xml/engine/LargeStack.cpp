#include "LargeStack.h"

#include <exception>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The stack a transformation runs on. The library recurses for a top-level variable read
// inside another's value (up to a kilobyte a link, 5000 links allowed), for an included or
// imported module (2 kilobytes, 1000), an expression (750 bytes a level, 1000) and the chain
// of operators in one (150 bytes, 10 000), besides the caller's frames and the sanitizers'
// larger ones. Only what is used of it takes memory.
constexpr size_t kTransformationStackSize = 64u << 20;

// The main thread's stack grows on demand up to the soft limit, which the process may raise as
// far as the hard one allows; the system keeps the space below it free for at least 128 MB.
void RaiseMainThreadStack() {
    if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid)))
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kTransformationStackSize ||
        (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kTransformationStackSize))
        return;
    limit.rlim_cur = kTransformationStackSize;
    ::setrlimit(RLIMIT_STACK, &limit);
}

} // namespace

bool RunOnLargeStack(const std::function<void()> &work, CString &strError) {
    RaiseMainThreadStack();
    size_t ownSize = 0;
    pthread_attr_t own;
    if (pthread_getattr_np(pthread_self(), &own) == 0) {
        pthread_attr_getstacksize(&own, &ownSize);
        pthread_attr_destroy(&own);
    }
    if (ownSize >= kTransformationStackSize) {
        work();
        return true;
    }
    struct CJob {
        const std::function<void()> &m_work;
        std::exception_ptr m_error;
    } job{work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kTransformationStackSize);
    pthread_t thread;
    const int code = pthread_create(
        &thread, &attributes,
        [](void *p) -> void * {
            CJob &running = *static_cast<CJob *>(p);
            try {
                running.m_work();
            } catch (...) {
                running.m_error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        strError = CString("cannot start the transformation thread: ") + SystemErrorText(code);
        return false;
    }
    pthread_join(thread, nullptr);
    if (job.m_error)
        std::rethrow_exception(job.m_error);
    return true;
}
