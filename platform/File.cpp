#include "File.h"

#include "Exceptions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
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
    if (m_fd >= 0 || path.empty())
        return false;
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
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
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

void CFile::Write(const void *buffer, size_t count) {
    const auto *p = static_cast<const char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(m_fd, p + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException::FromErrno("A write error occurred on", m_strPath, errno);
        }
        if (put == 0)
            throw CFileException::FromErrno("A write error occurred on", m_strPath, ENOSPC);
        done += static_cast<size_t>(put);
    }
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

bool ReadWholeFile(const CString &path, CString &text) {
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return false;
    const uint64_t length = file.GetLength();
    // A file larger than all the memory and swap there is cannot be held, however the
    // allocator answers: refuse it before asking.
    struct sysinfo info {};
    const uint64_t memory = ::sysinfo(&info) == 0
                                ? (uint64_t(info.totalram) + info.totalswap) * info.mem_unit
                                : std::numeric_limits<uint64_t>::max();
    if (length >= memory || length >= std::numeric_limits<size_t>::max() / 2)
        throw CMemoryException();
    CString buffer;
    try {
        buffer.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc &) {
        throw CMemoryException();
    } catch (const std::length_error &) {
        throw CMemoryException();
    }
    // A file that shrinks while it is read gives what was there; one that grows gives its
    // first `length` bytes.
    buffer.resize(file.Read(&buffer[0], buffer.size()));
    const size_t zero = buffer.find('\0');
    if (zero != CString::npos)
        buffer.resize(zero);
    // The text is kept even when the close then fails.
    text.swap(buffer);
    file.Close();
    return true;
}

bool WriteWholeFile(const CString &path, const CString &text) {
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite))
        return false;
    file.Write(text.data(), text.size());
    file.Close();
    return true;
}
