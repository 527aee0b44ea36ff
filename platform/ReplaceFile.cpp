#include "ReplaceFile.h"

#include "Descriptor.h"
#include "Exceptions.h"
#include "Path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary files that exist right now, for the signal handler to remove. A slot is
// claimed (1) while it is filled in and live (2) once the handler may read it; the handler
// allocates nothing and takes no lock.
struct CTemporarySlot {
    std::atomic<int> m_state{0};
    int m_folderFd = -1;
    char m_name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

CTemporarySlot g_temporaries[32];

int ClaimSlot(int folderFd, const CString &name) {
    for (int i = 0; i < int(sizeof g_temporaries / sizeof g_temporaries[0]); ++i) {
        CTemporarySlot &slot = g_temporaries[i];
        int expected = 0;
        if (!slot.m_state.compare_exchange_strong(expected, 1))
            continue;
        slot.m_folderFd = folderFd;
        name.copy(slot.m_name, sizeof slot.m_name - 1);
        slot.m_name[std::min(name.size(), sizeof slot.m_name - 1)] = '\0';
        slot.m_state.store(2);
        return i;
    }
    // Every slot taken: the file is still replaced whole, only a signal may leave it behind.
    return -1;
}

void ReleaseSlot(int &slot) {
    if (slot >= 0)
        g_temporaries[slot].m_state.store(0);
    slot = -1;
}

void UnlinkTemporaries() {
    for (CTemporarySlot &slot : g_temporaries) {
        if (slot.m_state.load() == 2)
            ::unlinkat(slot.m_folderFd, slot.m_name, 0);
    }
}

// Copies in place running now; set once the program is ending, after which none starts; and
// a signal whose handler interrupted a copy, which ends the program once the copy is over.
//
// The thread's mark brackets its count: set before the count rises, cleared after it falls. A
// stop signal handled on the copying thread in between then sees the mark and leaves the end
// to the copy; with the count raised and no mark it would wait for a copy that only the
// waiting thread can finish.
std::atomic<int> g_nCopiesInPlace{0};
std::atomic<bool> g_bEnding{false};
std::atomic<int> g_nDeferredSignal{0};
thread_local std::atomic<bool> t_bCopying{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the mark");
std::atomic<void (*)(int)> g_pfnCopyStepHook{nullptr};

extern "C" void RemoveTemporariesAndDie(int number);

void CopyStep(int step) {
    if (void (*const hook)(int) = g_pfnCopyStepHook.load())
        hook(step);
}

void DieOfDeferredSignal() {
    if (const int number = g_nDeferredSignal.load())
        RemoveTemporariesAndDie(number);
}

bool EnterCopyInPlace() {
    t_bCopying.store(true);
    CopyStep(0);
    g_nCopiesInPlace.fetch_add(1);
    CopyStep(1);
    if (g_bEnding.load()) {
        g_nCopiesInPlace.fetch_sub(1);
        t_bCopying.store(false);
        DieOfDeferredSignal();
        return false;
    }
    return true;
}

void LeaveCopyInPlace() {
    g_nCopiesInPlace.fetch_sub(1);
    CopyStep(2);
    t_bCopying.store(false);
    CopyStep(3);
    DieOfDeferredSignal();
}

extern "C" void RemoveTemporariesAndDie(int number) {
    if (t_bCopying) {
        // This thread is in the middle of a copy in place: it ends the program when it is over.
        g_nDeferredSignal.store(number);
        return;
    }
    RemoveTemporaryFiles();
    // Blocked while a handler runs; then the default action ends the process, so the parent
    // sees the signal (exit status 128 + signal in a shell).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(number, &action, nullptr);
    ::raise(number);
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
struct sigaction g_crashActions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

extern "C" void OnCrashSignal(int number, siginfo_t *info, void *context) {
    // Not waiting for a copy in place: a crashed program may never finish it.
    UnlinkTemporaries();
    struct sigaction previous {};
    previous.sa_handler = SIG_DFL;
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        if (kCrashSignals[i] == number)
            previous = g_crashActions[i];
    }
    // The handler that was there before takes over: a sanitizer's reports the crash, the
    // default one ends the program with the signal (and a core dump where they are enabled).
    ::sigaction(number, &previous, nullptr);
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr)
            previous.sa_sigaction(number, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(number);
        return;
    }
    // Blocked until the handler returns. A fault would happen again anyway; a signal sent
    // with kill or abort() would not.
    ::raise(number);
}

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 8;

// Hidden, beside the target, and short enough for the folder even when the target's name is
// at the length limit; the random letters follow it. The program's name in it marks the file
// as one of its own: no user names a file of his like that, and the sweep below takes nothing
// without it.
CString TemporaryPrefix(const CString &name) {
    return "." + name.substr(0, 200) + ".ubix-";
}

CString TemporaryName(const CString &name) {
    static std::atomic<unsigned> counter{0};
    unsigned char random[kRandomLetters] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        const unsigned mix = unsigned(::getpid()) * 2654435761u + counter++;
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(mix >> (i * 4));
    }
    CString temporary = TemporaryPrefix(name);
    for (unsigned char byte : random)
        temporary += kLetters[byte % (sizeof kLetters - 1)];
    return temporary;
}

bool IsTemporaryOf(const char *entry, const CString &prefix) {
    const size_t length = std::strlen(entry);
    if (length != prefix.size() + kRandomLetters ||
        prefix.compare(0, prefix.size(), entry, prefix.size()) != 0)
        return false;
    for (size_t i = prefix.size(); i < length; ++i) {
        if (std::strchr(kLetters, entry[i]) == nullptr)
            return false;
    }
    return true;
}

int OpenRetrying(int folderFd, const char *name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folderFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int LockRetrying(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Removes the temporary files of `name` that no live run holds: what a run of this user that
// was killed or crashed left behind. A live run keeps a lock on its file from before anyone
// could see it unlocked until it is renamed. Anything else of that name stays: another user's
// file, a link, a folder, a FIFO, a locked file.
void RemoveStaleTemporaries(int folderFd, const CString &name) {
    const int listing = OpenRetrying(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return; // a folder that cannot be read keeps what it holds
    DIR *dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    const CString prefix = TemporaryPrefix(name);
    std::vector<CString> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        if (IsTemporaryOf(entry->d_name, prefix))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const CString &candidate : candidates) {
        const int fd = OpenRetrying(folderFd, candidate.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {
        }, named{};
        // Locked, and still the file that the name gives.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            LockRetrying(fd) == 0 &&
            ::fstatat(folderFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(st, named))
            ::unlinkat(folderFd, candidate.c_str(), 0);
        ::close(fd);
    }
}

// An unnamed file for bytes on their way elsewhere, in $TMPDIR or /tmp. A file system without
// unnamed files gets a named one that is removed at once.
int OpenSpillFile() {
    const char *tmpdir = std::getenv("TMPDIR");
    int error = ENOENT;
    for (const char *folder : {tmpdir, "/tmp"}) {
        if (folder == nullptr || folder[0] != '/')
            continue;
        int fd = OpenRetrying(AT_FDCWD, folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        error = errno;
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
            continue;
        CString path = CString(folder) + "/.ubix-spill-XXXXXX";
        fd = ::mkostemp(&path[0], O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(path.c_str());
            return fd;
        }
        error = errno;
    }
    errno = error;
    return -1;
}

// Copies `count` bytes from the start of `from` to the start of `to`, counting in `pCopied`
// what reached `to`. Gives 0 or the errno of the failure.
int CopyBytes(int from, int to, uint64_t count, std::vector<char> &buffer,
              uint64_t *pCopied = nullptr) {
    uint64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - done));
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        size_t put = 0;
        while (put < size_t(got)) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, size_t(got) - put,
                                       static_cast<off_t>(done + put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;
            put += size_t(n);
            if (pCopied)
                *pCopied = done + put;
        }
        done += put;
    }
    return 0;
}

} // namespace

void SetCopyInPlaceStepHook(void (*hook)(int step)) noexcept {
    g_pfnCopyStepHook.store(hook);
}

void RemoveTemporaryFiles() noexcept {
    g_bEnding.store(true);
    // A copy in place on another thread is finished first; one on this thread, interrupted by
    // a signal handler, cannot be.
    while (!t_bCopying && g_nCopiesInPlace.load() > 0) {
        const timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    UnlinkTemporaries();
}

void InstallFileSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    // A stop request must not make a read or write of a driver or of a file fail instead.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : kStopSignals)
        sigaddset(&action.sa_mask, number);
    for (int number : kStopSignals) {
        struct sigaction previous {};
        // nohup and background jobs of a non-interactive shell ignore some of these on purpose.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);

    // A crash from running out of stack needs a stack of its own for the handler; a
    // sanitizer may have given the thread one already.
    static char alternateStack[64 * 1024];
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction crash {};
    crash.sa_sigaction = OnCrashSignal;
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&crash.sa_mask);
    for (int number : kStopSignals)
        sigaddset(&crash.sa_mask, number);
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        struct sigaction previous {};
        if (::sigaction(kCrashSignals[i], nullptr, &previous) != 0)
            continue;
        const bool bInfo = (previous.sa_flags & SA_SIGINFO) != 0;
        // Installed once: a second call must not take its own handler for the one before.
        if ((!bInfo && previous.sa_handler == SIG_IGN) ||
            (bInfo && previous.sa_sigaction == OnCrashSignal))
            continue;
        g_crashActions[i] = previous;
        ::sigaction(kCrashSignals[i], &crash, nullptr);
    }
}

CReplaceFile::~CReplaceFile() {
    Discard();
}

bool CReplaceFile::Open(const CString &path) {
    if (m_mode != EMode::Closed) {
        m_nOpenError = EBUSY; // the open file stays as it is
        return false;
    }
    if (path.empty())
        return Refuse(ENOENT);
    m_nOpenError = 0;
    CResolvedPath target;
    if (!ResolvePath(path, target))
        return Refuse(errno);
    m_strPath = path;
    if (target.m_nDescriptor >= 0) {
        // Written through the descriptor itself: `>` has truncated, `>>` appends, a pipe is a
        // pipe. A new open of /dev/stdout would start at offset 0 of a redirected file.
        const int flags = ::fcntl(target.m_nDescriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
            return Refuse(flags < 0 ? errno : EBADF);
        m_fd = ::fcntl(target.m_nDescriptor, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0)
            return Refuse(errno);
        m_mode = EMode::Direct;
        return true;
    }
    if (target.m_bExists && S_ISDIR(target.m_status.st_mode))
        return Refuse(EISDIR);
    if (target.m_bExists && !S_ISREG(target.m_status.st_mode)) {
        // A FIFO, a terminal, /dev/null: there is nothing to replace, and truncating it means
        // nothing or harm.
        m_fd = OpenRetrying(AT_FDCWD, path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0)
            return Refuse(errno);
        if (::fstat(m_fd, &st) != 0 || !SameInode(st, target.m_status))
            return Refuse(ESTALE); // something else stands there now
        m_mode = EMode::Direct;
        return true;
    }
    m_folderFd =
        OpenRetrying(AT_FDCWD, target.m_strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return Refuse(errno);
    m_strName = target.m_strName;
    if (target.m_bExists) {
        // The file the kernel found, by its name in its folder, without following anything.
        struct stat st {};
        if (::fstatat(m_folderFd, m_strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameInode(st, target.m_status))
            return Refuse(ESTALE);
        if (::faccessat(m_folderFd, m_strName.c_str(), W_OK, AT_EACCESS) != 0)
            return Refuse(errno);
    }
    m_bThroughLink = target.m_bDanglingLink;
    RemoveStaleTemporaries(m_folderFd, m_strName);
    if (OpenTemporary(target.m_bExists, target.m_status.st_mode & 07777, target.m_status.st_uid,
                      target.m_status.st_gid)) {
        m_mode = EMode::Replace;
        return true;
    }
    int error = errno;
    // A folder the user may not write to, holding a file he may.
    if (target.m_bExists && (error == EACCES || error == EPERM)) {
        if (OpenInPlace(target.m_status)) {
            m_mode = EMode::InPlace;
            return true;
        }
        error = errno;
    }
    return Refuse(error);
}

bool CReplaceFile::OpenTemporary(bool bExisting, unsigned mode, unsigned owner, unsigned group) {
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_strTemp = TemporaryName(m_strName);
        // Registered before it exists, so there is no moment when a signal would leave it.
        m_slot = ClaimSlot(m_folderFd, m_strTemp);
        // A new file gets 0666 less the umask, as any new file; an existing one's bits are set
        // below, exactly.
        m_fd = OpenRetrying(m_folderFd, m_strTemp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            bExisting ? 0600 : 0666);
        if (m_fd < 0) {
            const int error = errno;
            ReleaseSlot(m_slot);
            m_strTemp.clear();
            errno = error;
            if (error != EEXIST)
                return false;
            continue;
        }
        // Locked at once, and still there once locked: another run that took it for a stale
        // one in between has it, and this run takes another name. A file system without locks
        // keeps every file.
        struct stat mine {
        }, named{};
        const int lock = LockRetrying(m_fd);
        if (lock == EWOULDBLOCK || (lock == 0 && (::fstat(m_fd, &mine) != 0 ||
                                                  ::fstatat(m_folderFd, m_strTemp.c_str(), &named,
                                                            AT_SYMLINK_NOFOLLOW) != 0 ||
                                                  !SameInode(mine, named)))) {
            ::close(m_fd);
            m_fd = -1;
            ReleaseSlot(m_slot);
            m_strTemp.clear();
        }
    }
    if (m_fd < 0) {
        errno = EEXIST;
        return false;
    }
    if (bExisting) {
        struct stat st {};
        // Only root can give a file away; others keep at least the group where they may.
        if (::fstat(m_fd, &st) == 0 && (st.st_uid != owner || st.st_gid != group) &&
            ::fchown(m_fd, owner, group) != 0 &&
            ::fchown(m_fd, static_cast<uid_t>(-1), group) != 0) {
            // Neither: the new file is the user's own, as any file he creates.
        }
        // After the chown, which clears set-user-id bits.
        if (::fchmod(m_fd, mode) != 0) {
            const int error = errno;
            Discard();
            errno = error;
            return false;
        }
    }
    return true;
}

bool CReplaceFile::OpenInPlace(const struct stat &target) {
    // Read too: the part the copy overwrites is kept until it is over.
    m_targetFd =
        OpenRetrying(m_folderFd, m_strName.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (m_targetFd < 0)
        return false;
    struct stat st {};
    if (::fstat(m_targetFd, &st) != 0 || !SameInode(st, target)) {
        errno = ESTALE;
        return false;
    }
    m_fd = OpenSpillFile();
    m_nWritten = 0;
    return m_fd >= 0;
}

void CReplaceFile::Write(const void *buffer, size_t count) {
    if (m_mode == EMode::Closed)
        throw CFileException::FromErrno("A write error occurred on", m_strPath, EBADF);
    if (const int error = WriteAll(m_fd, buffer, count))
        Fail("A write error occurred on", error);
    m_nWritten += count;
}

void CReplaceFile::StartFlush() noexcept {
    // Only a temporary file of ours is synced at Commit; what is written in place or directly
    // goes its own way. The kernel keeps a failed write's error for the fsync, which reports
    // it as it would have without this.
    if (m_mode == EMode::Replace && m_fd >= 0)
        (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void CReplaceFile::Commit() {
    if (m_mode == EMode::Closed)
        throw CFileException::FromErrno("An error occurred while closing", m_strPath, EBADF);
    if (m_mode == EMode::Replace)
        CommitReplace();
    else if (m_mode == EMode::InPlace)
        CommitInPlace();
    const int fd = m_fd;
    m_fd = -1;
    // close() on Linux releases the descriptor even when it reports an error; never retry it.
    // A replaced file was synced before its rename; this close ends its lock.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && m_mode == EMode::Direct)
        Fail("An error occurred while closing", errno);
    Discard();
}

void CReplaceFile::CommitReplace() {
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        Fail("A write error occurred on", errno);
    if (m_bThroughLink) {
        // The link's target is made by the kernel, which refuses a link that
        // fs.protected_symlinks protects; it must be where the temporary file waits.
        const CDescriptor made{OpenRetrying(AT_FDCWD, m_strPath.c_str(),
                                            O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666)};
        if (made.m_fd < 0)
            Fail("An error occurred while replacing", errno);
        struct stat mine {
        }, named{};
        if (::fstat(made.m_fd, &mine) != 0 ||
            ::fstatat(m_folderFd, m_strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameInode(mine, named))
            Fail("An error occurred while replacing", ESTALE);
    }
    if (::renameat(m_folderFd, m_strTemp.c_str(), m_folderFd, m_strName.c_str()) != 0)
        Fail("An error occurred while replacing", errno);
    m_strTemp.clear();
    ReleaseSlot(m_slot);
    // The rename itself reaches the disk with the folder; a failure here loses nothing that
    // is not already in place.
    const int folder = OpenRetrying(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

void CReplaceFile::CommitInPlace() {
    struct stat st {};
    if (::fstat(m_targetFd, &st) != 0)
        Fail("A write error occurred on", errno);
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    const uint64_t newSize = m_nWritten;
    // A disk without room for the new bytes fails here, before the target is touched. (A size
    // past the file size limit failed already, in the unnamed file.)
    if (newSize > 0 &&
        ::fallocate(m_targetFd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        Fail("A write error occurred on", errno);
    std::vector<char> buffer(1 << 20);
    const uint64_t kept = std::min(oldSize, newSize);
    const CDescriptor backup{OpenSpillFile()};
    if (backup.m_fd < 0)
        Fail("A write error occurred on", errno);
    if (const int error = CopyBytes(m_targetFd, backup.m_fd, kept, buffer))
        Fail("A read error occurred on", error);

    // From here the target is neither old nor new: a program that is ending waits.
    if (!EnterCopyInPlace())
        Fail("A write error occurred on", EINTR);
    uint64_t copied = 0;
    int error = CopyBytes(m_fd, m_targetFd, newSize, buffer, &copied);
    if (error == 0 && ::ftruncate(m_targetFd, static_cast<off_t>(newSize)) != 0)
        error = errno;
    if (error == 0 && ::fsync(m_targetFd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = errno;
    if (error != 0) {
        // The old bytes back where the copy reached; what lies beyond them was not touched.
        CopyBytes(backup.m_fd, m_targetFd, std::min(copied, kept), buffer);
        (void)::ftruncate(m_targetFd, static_cast<off_t>(oldSize));
        (void)::fsync(m_targetFd);
    }
    LeaveCopyInPlace();
    if (error != 0)
        Fail("A write error occurred on", error);
}

void CReplaceFile::Fail(const char *action, int error) {
    Discard();
    throw CFileException::FromErrno(action, m_strPath, error);
}

bool CReplaceFile::Refuse(int error) noexcept {
    // Closed first: the clean-up may change errno, the reason is the one given.
    Discard();
    m_nOpenError = error;
    return false;
}

void CReplaceFile::Discard() noexcept {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_targetFd >= 0)
        ::close(m_targetFd);
    m_targetFd = -1;
    if (!m_strTemp.empty())
        ::unlinkat(m_folderFd, m_strTemp.c_str(), 0);
    m_strTemp.clear();
    ReleaseSlot(m_slot);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_bThroughLink = false;
    m_nWritten = 0;
    m_mode = EMode::Closed;
}

bool WriteWholeFile(const CString &path, const CString &text, int *pOpenError) {
    CReplaceFile file;
    if (!file.Open(path)) {
        if (pOpenError)
            *pOpenError = file.GetOpenError();
        return false;
    }
    file.Write(text.data(), text.size());
    file.Commit();
    return true;
}
