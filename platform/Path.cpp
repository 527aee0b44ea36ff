#include "Path.h"

#include "Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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
    return (m_strFolder == "/" ? CString() : m_strFolder) + "/" + m_strName;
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
    resolved.m_strFolder = slash == 0 ? CString("/") : real.substr(0, slash);
    resolved.m_strName = real.substr(slash + 1);
    return true;
}

bool Resolve(const CString &path, CResolvedPath &resolved, int depth) {
    if (depth > 40) {
        errno = ELOOP;
        return false;
    }
    // The kernel follows the links, and refuses those that fs.protected_symlinks protects.
    const CDescriptor target{OpenPath(path.c_str(), 0)};
    if (target.m_fd < 0 && errno != ENOENT)
        return false;
    resolved.m_nDescriptor = NamedDescriptor(path);
    if (resolved.m_nDescriptor >= 0)
        return true;
    if (target.m_fd >= 0) {
        if (::fstat(target.m_fd, &resolved.m_status) != 0)
            return false;
        resolved.m_bExists = true;
        return SplitDescriptorPath(target.m_fd, resolved);
    }
    const size_t slash = path.rfind('/');
    const CString name = slash == CString::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        // "folder/": what open() says of it too.
        errno = EISDIR;
        return false;
    }
    // Nothing there: a dangling link, or a name to be made in a folder.
    const CDescriptor link{OpenPath(path.c_str(), O_NOFOLLOW)};
    struct stat st {};
    if (link.m_fd >= 0 && ::fstat(link.m_fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        CString text(PATH_MAX, '\0');
        const ssize_t size = ::readlinkat(link.m_fd, "", &text[0], text.size());
        CResolvedPath linkPlace;
        if (size <= 0 || size_t(size) >= text.size() || !SplitDescriptorPath(link.m_fd, linkPlace))
            return false;
        text.resize(static_cast<size_t>(size));
        if (!Resolve(text[0] == '/' ? text : linkPlace.m_strFolder + "/" + text, resolved,
                     depth + 1))
            return false;
        resolved.m_bDanglingLink = true;
        return true;
    }
    const CString folder = slash == CString::npos ? CString(".")
                           : slash == 0           ? CString("/")
                                                  : path.substr(0, slash);
    const CDescriptor place{OpenPath(folder.c_str(), O_DIRECTORY)};
    if (place.m_fd < 0 || !SplitDescriptorPath(place.m_fd, resolved))
        return false;
    // The folder's own path: its folder and name joined again.
    resolved.m_strFolder = resolved.GetFullPath();
    resolved.m_strName = name;
    return true;
}

bool IsStream(const struct stat &st) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// What reading or writing `resolved` reaches: the status of its descriptor or of its file.
bool StatusOf(const CResolvedPath &resolved, struct stat &st) {
    if (resolved.m_nDescriptor >= 0)
        return ::fstat(resolved.m_nDescriptor, &st) == 0;
    st = resolved.m_status;
    return resolved.m_bExists;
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
    if (a.empty() || b.empty() || !ResolvePath(a, first) || !ResolvePath(b, second))
        return false;
    if (first.m_nDescriptor >= 0 || second.m_nDescriptor >= 0) {
        // What the descriptor has open: a regular file behind it is read or written there, at
        // the descriptor's offset, whatever name the other path gives it.
        struct stat one {
        }, other{};
        return StatusOf(first, one) && StatusOf(second, other) && S_ISREG(one.st_mode) &&
               SameInode(one, other);
    }
    if (first.m_strFolder.empty() || second.m_strFolder.empty())
        return false;
    if (first.m_bExists && second.m_bExists)
        return S_ISREG(first.m_status.st_mode) && SameInode(first.m_status, second.m_status);
    return !first.m_bExists && !second.m_bExists && first.GetFullPath() == second.GetFullPath();
}

bool IsSameStream(const CString &a, const CString &b) {
    CResolvedPath first, second;
    if (a.empty() || b.empty() || !ResolvePath(a, first) || !ResolvePath(b, second))
        return false;
    if (first.m_nDescriptor >= 0 && first.m_nDescriptor == second.m_nDescriptor)
        return true;
    struct stat one {
    }, other{};
    if (!StatusOf(first, one) || !StatusOf(second, other) || !SameInode(one, other))
        return false;
    // A file reached through a descriptor is written at the descriptor's offset, not replaced;
    // a terminal or /dev/null takes both without harm.
    const bool bDescriptor = first.m_nDescriptor >= 0 || second.m_nDescriptor >= 0;
    return IsStream(one) || (S_ISREG(one.st_mode) && bDescriptor);
}

bool WritesToStandardOutput(const CString &path) {
    CResolvedPath resolved;
    if (path.empty() || !ResolvePath(path, resolved))
        return false;
    if (resolved.m_nDescriptor >= 0)
        return resolved.m_nDescriptor == STDOUT_FILENO;
    struct stat out {};
    if (!resolved.m_bExists || ::fstat(STDOUT_FILENO, &out) != 0)
        return false;
    // A terminal or /dev/null shared with standard output takes the line without harm.
    return (S_ISREG(resolved.m_status.st_mode) || S_ISFIFO(resolved.m_status.st_mode)) &&
           SameInode(resolved.m_status, out);
}
