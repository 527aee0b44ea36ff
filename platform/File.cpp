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

// Reads what `read` gives to its end, or to the first run of kEndlessZeros zero bytes.
// `read(buffer, count)` gives up to `count` bytes, fewer only at the end.
template <typename CRead> void ReadToEnd(CRead read, CString &buffer) {
    size_t used = 0;
    size_t zeros = 0; // at the end of what is read so far
    for (;;) {
        if (buffer.size() - used < 65536)
            Resize(buffer, std::max<uint64_t>(131072, uint64_t(buffer.size()) * 2));
        const size_t asked = buffer.size() - used;
        const size_t got = read(&buffer[used], asked);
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
        ReadToEnd([&](char *p, size_t count) { return file.Read(p, count); }, buffer);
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

int ReadDescriptorToEnd(int fd, CString &text) {
    int error = 0;
    CString buffer;
    ReadToEnd(
        [&](char *p, size_t count) {
            size_t done = 0;
            while (done < count && error == 0) {
                const ssize_t got = ::read(fd, p + done, count - done);
                if (got < 0 && errno != EINTR)
                    error = errno;
                if (got == 0)
                    break;
                if (got > 0)
                    done += static_cast<size_t>(got);
            }
            return done;
        },
        buffer);
    text.swap(buffer);
    return error;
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
    return DescribeFileError(path, SystemErrorText(error).c_str());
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

// The descriptor of this process that `path` names (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// a link to one of them), or -1. Its entries look like symbolic links but stand for open
// descriptors, which may be pipes or files already truncated by the shell's redirection; the
// kernel would follow them to the file and lose that. The links are read here only to
// recognise such a name: what else a path leads to is the kernel's to find.
int NamedDescriptor(const CString &path) {
    CString current = path;
    for (int links = 0; links < 40; ++links) {
        const size_t slash = current.rfind('/');
        const CString folder = slash == CString::npos ? CString(".")
                               : slash == 0           ? CString("/")
                                                      : current.substr(0, slash);
        const CString name = slash == CString::npos ? current : current.substr(slash + 1);
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                               &std::free);
        if (!real || name.empty())
            return -1;
        if (IsOwnDescriptorFolder(real.get()) && IsNumber(name))
            return std::atoi(name.c_str());
        const CString full = CString(real.get()) + "/" + name;
        CString link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(full.c_str(), &link[0], link.size());
        if (size <= 0 || size_t(size) >= link.size())
            return -1;
        link.resize(static_cast<size_t>(size));
        current = link[0] == '/' ? link : CString(real.get()) + "/" + link;
    }
    return -1;
}

int OpenPath(const char *path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_PATH | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes a descriptor when it goes.
struct CPathDescriptor {
    int fd;
    ~CPathDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Splits the absolute path of what `fd` stands for into its folder and name; both empty for
// what lives in no folder (a pipe, a socket). False when the file is gone.
bool SplitDescriptorPath(int fd, CResolvedPath &resolved) {
    const CString self = "/proc/self/fd/" + std::to_string(fd);
    CString real(PATH_MAX, '\0');
    const ssize_t size = ::readlink(self.c_str(), &real[0], real.size());
    if (size <= 0 || size_t(size) >= real.size()) {
        if (size >= 0)
            errno = ENAMETOOLONG;
        return false;
    }
    real.resize(static_cast<size_t>(size));
    if (real[0] != '/')
        return true;
    struct stat st {};
    const CString deleted = " (deleted)";
    if (real.size() > deleted.size() &&
        real.compare(real.size() - deleted.size(), deleted.size(), deleted) == 0 &&
        ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
        errno = ENOENT;
        return false;
    }
    const size_t slash = real.rfind('/');
    resolved.strFolder = slash == 0 ? CString("/") : real.substr(0, slash);
    resolved.strName = real.substr(slash + 1);
    return true;
}

bool Resolve(const CString &path, CResolvedPath &resolved, int depth) {
    if (depth > 40) {
        errno = ELOOP;
        return false;
    }
    // The kernel follows the links, and refuses those that fs.protected_symlinks protects.
    const CPathDescriptor target{OpenPath(path.c_str(), 0)};
    if (target.fd < 0 && errno != ENOENT)
        return false;
    resolved.nDescriptor = NamedDescriptor(path);
    if (resolved.nDescriptor >= 0)
        return true;
    if (target.fd >= 0) {
        if (::fstat(target.fd, &resolved.status) != 0)
            return false;
        resolved.bExists = true;
        return SplitDescriptorPath(target.fd, resolved);
    }
    const size_t slash = path.rfind('/');
    const CString name = slash == CString::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        // "folder/": what open() says of it too.
        errno = EISDIR;
        return false;
    }
    // Nothing there: a dangling link, or a name to be made in a folder.
    const CPathDescriptor link{OpenPath(path.c_str(), O_NOFOLLOW)};
    struct stat st {};
    if (link.fd >= 0 && ::fstat(link.fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        CString text(PATH_MAX, '\0');
        const ssize_t size = ::readlinkat(link.fd, "", &text[0], text.size());
        CResolvedPath linkPlace;
        if (size <= 0 || size_t(size) >= text.size() || !SplitDescriptorPath(link.fd, linkPlace))
            return false;
        text.resize(static_cast<size_t>(size));
        if (!Resolve(text[0] == '/' ? text : linkPlace.strFolder + "/" + text, resolved, depth + 1))
            return false;
        resolved.bDanglingLink = true;
        return true;
    }
    const CString folder = slash == CString::npos ? CString(".")
                           : slash == 0           ? CString("/")
                                                  : path.substr(0, slash);
    const CPathDescriptor place{OpenPath(folder.c_str(), O_DIRECTORY)};
    if (place.fd < 0 || !SplitDescriptorPath(place.fd, resolved))
        return false;
    // The folder's own path: its folder and name joined again.
    resolved.strFolder = resolved.GetFullPath();
    resolved.strName = name;
    return true;
}

bool IsStream(const struct stat &st) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool SameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What writing to `resolved` reaches: the status of its descriptor or of its file.
bool OutputStatus(const CResolvedPath &resolved, struct stat &st) {
    if (resolved.nDescriptor >= 0)
        return ::fstat(resolved.nDescriptor, &st) == 0;
    st = resolved.status;
    return resolved.bExists;
}

} // namespace

bool ResolvePath(const CString &path, CResolvedPath &resolved) {
    resolved = CResolvedPath();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return Resolve(path, resolved, 0);
}

bool IsSameFile(const CString &a, const CString &b) {
    CResolvedPath first, second;
    if (a.empty() || b.empty() || !ResolvePath(a, first) || !ResolvePath(b, second) ||
        first.nDescriptor >= 0 || second.nDescriptor >= 0 || first.strFolder.empty() ||
        second.strFolder.empty())
        return false;
    if (first.bExists && second.bExists)
        return S_ISREG(first.status.st_mode) && SameInode(first.status, second.status);
    return !first.bExists && !second.bExists && first.GetFullPath() == second.GetFullPath();
}

bool IsSameStream(const CString &a, const CString &b) {
    CResolvedPath first, second;
    if (a.empty() || b.empty() || !ResolvePath(a, first) || !ResolvePath(b, second))
        return false;
    if (first.nDescriptor >= 0 && first.nDescriptor == second.nDescriptor)
        return true;
    struct stat one {
    }, other{};
    if (!OutputStatus(first, one) || !OutputStatus(second, other) || !SameInode(one, other))
        return false;
    // A file reached through a descriptor is written at the descriptor's offset, not replaced;
    // a terminal or /dev/null takes both without harm.
    const bool bDescriptor = first.nDescriptor >= 0 || second.nDescriptor >= 0;
    return IsStream(one) || (S_ISREG(one.st_mode) && bDescriptor);
}

bool WritesToStandardOutput(const CString &path) {
    CResolvedPath resolved;
    if (path.empty() || !ResolvePath(path, resolved))
        return false;
    if (resolved.nDescriptor >= 0)
        return resolved.nDescriptor == STDOUT_FILENO;
    struct stat out {};
    if (!resolved.bExists || ::fstat(STDOUT_FILENO, &out) != 0)
        return false;
    // A terminal or /dev/null shared with standard output takes the line without harm.
    return (S_ISREG(resolved.status.st_mode) || S_ISFIFO(resolved.status.st_mode)) &&
           SameInode(resolved.status, out);
}
