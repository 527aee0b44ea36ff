#pragma once

#include "String.h"

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

// A file opened by path. Open reports failure with false; a failed read, write or close raises
// CFileException. The descriptor is closed by the destructor if Close was not reached.
class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000,
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile &) = delete;
    CFile &operator=(const CFile &) = delete;

    // modeRead: the file must exist and must not be a directory.
    // modeCreate | modeWrite: created when missing, truncated when present.
    bool Open(const CString &path, unsigned flags);
    uint64_t GetLength() const;
    // False for pipes, terminals, devices and the like, whose length says nothing.
    bool IsRegularFile() const;
    // Reads up to `count` bytes; fewer only at the end of the file.
    size_t Read(void *buffer, size_t count);
    // Writes all `count` bytes or raises.
    void Write(const void *buffer, size_t count);
    void Close();

    const CString &GetFilePath() const { return m_strPath; }
    // The system's error number (errno) of the last Open that failed, for messages.
    int GetOpenError() const { return m_nOpenError; }

private:
    int m_fd = -1;
    int m_nOpenError = 0;
    CString m_strPath;
};

// Writes all `count` bytes to `fd`, going on after signals. Gives 0, or the errno of the
// failure (ENOSPC for a write that stores nothing).
int WriteAll(int fd, const void *buffer, size_t count);

// Reads a whole file into `text`, zero bytes included (UTF-16 and UTF-32 texts are full of
// them). A file whose size the system does not know (a pipe, /dev/stdin, a /proc file) is read
// to its end, or to a run of zero bytes longer than any text has. Returns false when the file
// cannot be opened, with the system's error number in `pOpenError` when given. A failed read or
// close raises CFileException; a file that cannot be held in memory raises CMemoryException.
bool ReadWholeFile(const CString &path, CString &text, int *pOpenError = nullptr);

// Reads `fd` from where it stands to its end, or to a run of zero bytes longer than any text
// has (as ReadWholeFile does for a file of unknown size), into `text`. Gives 0, or the errno of
// a read that failed, with what was read before it in `text`; a text that cannot be held in
// memory raises CMemoryException.
int ReadDescriptorToEnd(int fd, CString &text);

// Replaces `path` whole with `text` (CReplaceFile). Returns false when the file cannot be
// written, with the system's error number in `pOpenError` when given; a failed write, flush or
// rename raises CFileException and leaves the file as it was.
bool WriteWholeFile(const CString &path, const CString &text, int *pOpenError = nullptr);

// A relative path joined to the current folder. Symbolic links, "." and ".." stay as the user
// wrote them, so the path is still the one he recognises.
CString MakeAbsolutePath(const CString &path);

// "PATH: reason" for a file that failed, with the path made absolute and the system's text for
// `error` (or the given reason). Empty for an empty path: there is no file to name.
CString DescribeFileError(const CString &path, int error);
CString DescribeFileError(const CString &path, const char *reason);

// Where a path leads, as the kernel follows its symbolic links (so fs.protected_symlinks
// applies): the real folder and the name in it, with the file's status when it exists; or, for
// /dev/stdout, /dev/fd/N, /proc/self/fd/N and the like, the descriptor of this process that it
// names. A dangling link leads to where its target would be made. False when the path cannot
// be resolved, with errno saying why (EACCES for a link the kernel will not follow).
struct CResolvedPath {
    CString strFolder; // absolute, without symbolic links; empty for a pipe or socket
    CString strName;
    int nDescriptor = -1;
    bool bExists = false;       // `status` is the file's
    bool bDanglingLink = false; // the path is a link to a file that does not exist yet
    struct stat status {};

    CString GetFullPath() const;
};
bool ResolvePath(const CString &path, CResolvedPath &resolved);

// True when both paths name the same regular file: the same device and inode when they exist,
// the same resolved path when they do not yet. Empty paths, devices, FIFOs and paths naming a
// descriptor of this process never match: writing both is no overwrite.
bool IsSameFile(const CString &a, const CString &b);

// True when writing to both paths lands in one stream, one text after the other: the same
// descriptor of this process named twice, or the same pipe, FIFO or socket, or one regular
// file reached through a descriptor. Terminals and /dev/null never match.
bool IsSameStream(const CString &a, const CString &b);

// True when writing to `path` lands on this process's standard output: the path names
// descriptor 1, or the same regular file or pipe as it.
bool WritesToStandardOutput(const CString &path);
