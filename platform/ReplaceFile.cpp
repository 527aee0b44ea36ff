#include "ReplaceFile.h"

#include "Exceptions.h"
#include "File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files that exist right now, for the signal handler to remove. A slot is
// claimed (1) while it is filled in and live (2) once the handler may read it; the handler
// allocates nothing and takes no lock.
struct CTemporarySlot {
    std::atomic<int> state{0};
    int folderFd = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

CTemporarySlot g_temporaries[32];

int ClaimSlot(int folderFd, const CString &name) {
    for (int i = 0; i < int(sizeof g_temporaries / sizeof g_temporaries[0]); ++i) {
        CTemporarySlot &slot = g_temporaries[i];
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1))
            continue;
        slot.folderFd = folderFd;
        name.copy(slot.name, sizeof slot.name - 1);
        slot.name[std::min(name.size(), sizeof slot.name - 1)] = '\0';
        slot.state.store(2);
        return i;
    }
    // Every slot taken: the file is still replaced whole, only a signal may leave it behind.
    return -1;
}

void ReleaseSlot(int &slot) {
    if (slot >= 0)
        g_temporaries[slot].state.store(0);
    slot = -1;
}

extern "C" void RemoveTemporariesAndDie(int number) {
    RemoveTemporaryFiles();
    // Blocked until the handler returns, then the default action ends the process, so the
    // parent sees the signal (exit status 128 + signal in a shell).
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// A name of its own for the temporary file: hidden, beside the target, and short enough for
// the folder even when the target's name is at the length limit.
CString TemporaryName(const CString &name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        const unsigned mix = unsigned(::getpid()) * 2654435761u + counter++;
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(mix >> (i * 4));
    }
    CString temporary = "." + name.substr(0, 200) + ".";
    for (unsigned char byte : random)
        temporary += kLetters[byte % (sizeof kLetters - 1)];
    return temporary;
}

int OpenRetrying(int folderFd, const char *name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folderFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

void RemoveTemporaryFiles() noexcept {
    for (CTemporarySlot &slot : g_temporaries) {
        if (slot.state.load() == 2)
            ::unlinkat(slot.folderFd, slot.name, 0);
    }
}

void InstallFileSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    // A stop request must not make a read or write of a driver or of a file fail instead.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // nohup and background jobs of a non-interactive shell ignore some of these on purpose.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

CReplaceFile::~CReplaceFile() {
    Discard();
}

bool CReplaceFile::Open(const CString &path) {
    if (m_mode != Mode::Closed) {
        m_nOpenError = EBUSY; // the open file stays as it is
        return false;
    }
    if (path.empty())
        return Refuse(ENOENT);
    m_nOpenError = 0;
    CResolvedPath target;
    if (!ResolvePath(path, target))
        return Refuse(errno);
    if (target.nDescriptor >= 0) {
        // Written through the descriptor itself: `>` has truncated, `>>` appends, a pipe is a
        // pipe. A new open of /dev/stdout would start at offset 0 of a redirected file.
        const int flags = ::fcntl(target.nDescriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
            return Refuse(flags < 0 ? errno : EBADF);
        m_fd = ::fcntl(target.nDescriptor, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0)
            return Refuse(errno);
        m_mode = Mode::Direct;
        m_strPath = path;
        return true;
    }
    m_folderFd = OpenRetrying(AT_FDCWD, target.strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return Refuse(errno);
    m_strName = target.strName;
    m_strPath = path;
    struct stat st {};
    const bool bExisting = ::fstatat(m_folderFd, m_strName.c_str(), &st, 0) == 0;
    if (!bExisting && errno != ENOENT)
        return Refuse(errno);
    if (bExisting && S_ISDIR(st.st_mode))
        return Refuse(EISDIR);
    if (bExisting && !S_ISREG(st.st_mode)) {
        // A FIFO, a terminal, /dev/null: there is nothing to replace, and truncating it means
        // nothing or harm.
        m_fd = OpenRetrying(m_folderFd, m_strName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return Refuse(errno);
        m_mode = Mode::Direct;
        return true;
    }
    if (bExisting && ::faccessat(m_folderFd, m_strName.c_str(), W_OK, AT_EACCESS) != 0)
        return Refuse(errno);
    if (OpenTemporary(bExisting, st.st_mode & 07777, st.st_uid, st.st_gid)) {
        m_mode = Mode::Replace;
        return true;
    }
    int error = errno;
    // A folder the user may not write to, holding a file he may: write the file in place, as
    // before (it is truncated at the first write).
    if (bExisting && (error == EACCES || error == EPERM)) {
        m_fd = OpenRetrying(m_folderFd, m_strName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0) {
            m_mode = Mode::InPlace;
            m_bTruncated = false;
            return true;
        }
        error = errno;
    }
    return Refuse(error);
}

bool CReplaceFile::OpenTemporary(bool bExisting, unsigned mode, unsigned owner, unsigned group) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_strTemp = TemporaryName(m_strName);
        // Registered before it exists, so there is no moment when a signal would leave it.
        m_slot = ClaimSlot(m_folderFd, m_strTemp);
        // A new file gets 0666 less the umask, as any new file; an existing one's bits are set
        // below, exactly.
        m_fd = OpenRetrying(m_folderFd, m_strTemp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            bExisting ? 0600 : 0666);
        if (m_fd >= 0)
            break;
        const int error = errno;
        ReleaseSlot(m_slot);
        m_strTemp.clear();
        errno = error;
        if (error != EEXIST)
            return false;
    }
    if (m_fd < 0)
        return false;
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

void CReplaceFile::Write(const void *buffer, size_t count) {
    if (m_mode == Mode::Closed)
        throw CFileException::FromErrno("A write error occurred on", m_strPath, EBADF);
    if (m_mode == Mode::InPlace && !m_bTruncated) {
        if (::ftruncate(m_fd, 0) != 0)
            Fail("A write error occurred on", errno);
        m_bTruncated = true;
    }
    if (const int error = WriteAll(m_fd, buffer, count))
        Fail("A write error occurred on", error);
}

void CReplaceFile::Commit() {
    if (m_mode == Mode::Closed)
        throw CFileException::FromErrno("An error occurred while closing", m_strPath, EBADF);
    if (m_mode == Mode::InPlace && !m_bTruncated)
        Write("", 0);
    if (m_mode == Mode::Replace && ::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        Fail("A write error occurred on", errno);
    const int fd = m_fd;
    m_fd = -1;
    // close() on Linux releases the descriptor even when it reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR)
        Fail("An error occurred while closing", errno);
    if (m_mode == Mode::Replace) {
        if (::renameat(m_folderFd, m_strTemp.c_str(), m_folderFd, m_strName.c_str()) != 0)
            Fail("An error occurred while replacing", errno);
        m_strTemp.clear();
        ReleaseSlot(m_slot);
        // The rename itself reaches the disk with the folder; a failure here loses nothing
        // that is not already in place.
        const int folder = OpenRetrying(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
    }
    Discard();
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
    if (!m_strTemp.empty())
        ::unlinkat(m_folderFd, m_strTemp.c_str(), 0);
    m_strTemp.clear();
    ReleaseSlot(m_slot);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_mode = Mode::Closed;
}
