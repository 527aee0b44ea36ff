#include "File.h"

#include "Exceptions.h"
#include "ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFile::Open(const CString &path, unsigned flags) {
    if (m_fd >= 0) {
        m_nOpenError = EBUSY;
        return false;
    }
    if (path.empty()) {
        m_nOpenError = ENOENT;
        return false;
    }
    int oflags = O_CLOEXEC;
    if (flags & modeWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & modeCreate)
        oflags |= O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_nOpenError = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        m_nOpenError = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    m_nOpenError = 0;
    m_fd = fd;
    m_strPath = path;
    return true;
}

uint64_t CFile::GetLength() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw CFileException::FromErrno("Cannot get the length of", m_strPath, errno);
    return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool CFile::IsRegularFile() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw CFileException::FromErrno("Cannot get the length of", m_strPath, errno);
    return S_ISREG(st.st_mode);
}

size_t CFile::Read(void *buffer, size_t count) {
    auto *p = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, p + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException::FromErrno("A read error occurred on", m_strPath, errno);
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

int WriteAll(int fd, const void *buffer, size_t count) {
    const auto *p = static_cast<const char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, p + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return ENOSPC;
        done += static_cast<size_t>(put);
    }
    return 0;
}

void CFile::Write(const void *buffer, size_t count) {
    if (const int error = WriteAll(m_fd, buffer, count))
        throw CFileException::FromErrno("A write error occurred on", m_strPath, error);
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // close() on Linux releases the descriptor even when it reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR)
        throw CFileException::FromErrno("An error occurred while closing", m_strPath, errno);
}

namespace {

// All the memory and swap there is: nothing larger can be held, however the allocator answers.
uint64_t MemoryLimit() {
    struct sysinfo info {};
    const uint64_t memory = ::sysinfo(&info) == 0
                                ? (uint64_t(info.totalram) + info.totalswap) * info.mem_unit
                                : std::numeric_limits<uint64_t>::max();
    return std::min<uint64_t>(memory, std::numeric_limits<size_t>::max() / 2);
}

void Resize(CString &buffer, uint64_t size) {
    if (size >= MemoryLimit())
        throw CMemoryException();
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        throw CMemoryException();
    } catch (const std::length_error &) {
        throw CMemoryException();
    }
}

// Zero bytes in a row that no text holds: XML has no character U+0000, so even UTF-32 has at
// most six in a row. A device that gives nothing else (/dev/zero) ends there.
constexpr size_t kEndlessZeros = 65536;

// Reads a file of unknown size to its end, or to the first run of kEndlessZeros zero bytes.
void ReadToEnd(CFile &file, CString &buffer) {
    size_t used = 0;
    size_t zeros = 0; // at the end of what is read so far
    for (;;) {
        if (buffer.size() - used < 65536)
            Resize(buffer, std::max<uint64_t>(131072, uint64_t(buffer.size()) * 2));
        const size_t asked = buffer.size() - used;
        const size_t got = file.Read(&buffer[used], asked);
        for (size_t i = used; i < used + got; ++i) {
            zeros = buffer[i] == '\0' ? zeros + 1 : 0;
            if (zeros == kEndlessZeros) {
                buffer.resize(i + 1);
                return;
            }
        }
        used += got;
        if (got < asked)
            break;
    }
    buffer.resize(used);
}

} // namespace

bool ReadWholeFile(const CString &path, CString &text, int *pOpenError) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        if (pOpenError)
            *pOpenError = file.GetOpenError();
        return false;
    }
    CString buffer;
    const uint64_t length = file.IsRegularFile() ? file.GetLength() : 0;
    if (length == 0) {
        // A pipe, a terminal or a /proc file: its size is not known before it is read.
        ReadToEnd(file, buffer);
    } else {
        Resize(buffer, length);
        // A file that shrinks while it is read gives what was there; one that grows gives its
        // first `length` bytes.
        buffer.resize(file.Read(&buffer[0], buffer.size()));
    }
    // The text is kept even when the close then fails.
    text.swap(buffer);
    file.Close();
    return true;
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

CString MakeAbsolutePath(const CString &path) {
    if (path.empty() || path[0] == '/')
        return path;
    // $PWD when it names the current folder, as the user's shell spells it; else the real one.
    const std::unique_ptr<char, decltype(&std::free)> current(::get_current_dir_name(), &std::free);
    if (!current || current.get()[0] != '/')
        return path; // the current folder is gone: the path as given
    const CString folder = current.get();
    return (folder == "/" ? CString() : folder) + "/" + path;
}

CString DescribeFileError(const CString &path, const char *reason) {
    return path.empty() ? CString() : MakeAbsolutePath(path) + ": " + reason;
}

CString DescribeFileError(const CString &path, int error) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, and it returns the text, which need not be in buffer.
    return DescribeFileError(path, ::strerror_r(error, buffer, sizeof buffer));
}

CString CResolvedPath::GetFullPath() const {
    return (strFolder == "/" ? CString() : strFolder) + "/" + strName;
}

namespace {

bool IsNumber(const CString &text) {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == CString::npos;
}

// The folder of this process's descriptors, as realpath gives it: /proc/<pid>/fd, or
// /proc/<pid>/task/<tid>/fd for /proc/thread-self/fd.
bool IsOwnDescriptorFolder(const CString &folder) {
    const CString own = "/proc/" + std::to_string(::getpid());
    if (folder == own + "/fd")
        return true;
    const CString task = own + "/task/";
    if (folder.compare(0, task.size(), task) != 0 || folder.size() < task.size() + 4 ||
        folder.compare(folder.size() - 3, 3, "/fd") != 0)
        return false;
    return IsNumber(folder.substr(task.size(), folder.size() - 3 - task.size()));
}

} // namespace

bool ResolvePath(const CString &path, CResolvedPath &resolved) {
    CString current = path;
    // As many links as the system itself follows before it gives up with ELOOP.
    for (int links = 0; links < 40; ++links) {
        const size_t slash = current.rfind('/');
        CString folder = slash == CString::npos ? CString(".")
                         : slash == 0           ? CString("/")
                                                : current.substr(0, slash);
        CString name = slash == CString::npos ? current : current.substr(slash + 1);
        if (name.empty()) {
            // "folder/": what open() says of it too.
            errno = EISDIR;
            return false;
        }
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                               &std::free);
        if (!real)
            return false;
        resolved.strFolder = real.get();
        resolved.strName = name;
        resolved.nDescriptor = -1;
        // Its entries look like symbolic links but stand for open descriptors, which may be
        // pipes or files already truncated by the shell's redirection.
        if (IsOwnDescriptorFolder(resolved.strFolder) && IsNumber(name)) {
            resolved.nDescriptor = std::atoi(name.c_str());
            return true;
        }
        const CString full = resolved.GetFullPath();
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        CString link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(full.c_str(), &link[0], link.size());
        if (size <= 0 || size_t(size) >= link.size()) {
            if (size >= 0)
                errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(size));
        current = link[0] == '/' ? link : resolved.strFolder + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool IsSameFile(const CString &a, const CString &b) {
    CResolvedPath first, second;
    if (a.empty() || b.empty() || !ResolvePath(a, first) || !ResolvePath(b, second) ||
        first.nDescriptor >= 0 || second.nDescriptor >= 0)
        return false;
    struct stat one {
    }, other{};
    const bool bFirst = ::stat(first.GetFullPath().c_str(), &one) == 0;
    const bool bSecond = ::stat(second.GetFullPath().c_str(), &other) == 0;
    if (bFirst && bSecond)
        return S_ISREG(one.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    return !bFirst && !bSecond && first.GetFullPath() == second.GetFullPath();
}

bool WritesToStandardOutput(const CString &path) {
    CResolvedPath resolved;
    if (path.empty() || !ResolvePath(path, resolved))
        return false;
    if (resolved.nDescriptor >= 0)
        return resolved.nDescriptor == STDOUT_FILENO;
    struct stat target {
    }, out{};
    if (::stat(resolved.GetFullPath().c_str(), &target) != 0 || ::fstat(STDOUT_FILENO, &out) != 0)
        return false;
    // A terminal or /dev/null shared with standard output takes the line without harm.
    return (S_ISREG(target.st_mode) || S_ISFIFO(target.st_mode)) && target.st_dev == out.st_dev &&
           target.st_ino == out.st_ino;
}
