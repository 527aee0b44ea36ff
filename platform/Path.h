#pragma once

#include "String.h"

#include <sys/stat.h>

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
    CString m_strFolder; // absolute, without symbolic links; empty for a pipe or socket
    CString m_strName;
    int m_nDescriptor = -1;
    bool m_bExists = false;       // `m_status` is the file's
    bool m_bDanglingLink = false; // the path is a link to a file that does not exist yet
    struct stat m_status {};

    CString GetFullPath() const;
};
bool ResolvePath(const CString &path, CResolvedPath &resolved);

// True when both paths name the same regular file: the same device and inode when they exist,
// the same resolved path when they do not yet. A path naming a descriptor of this process
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) stands for the file that descriptor has open, as
// the shell's redirection opened it. Empty paths, devices, FIFOs and sockets never match:
// writing both is no overwrite.
bool IsSameFile(const CString &a, const CString &b);

// True when writing to both paths lands in one stream, one text after the other: the same
// descriptor of this process named twice, or the same pipe, FIFO or socket, or one regular
// file reached through a descriptor. Terminals and /dev/null never match.
bool IsSameStream(const CString &a, const CString &b);

// True when writing to `path` lands on this process's standard output: the path names
// descriptor 1, or the same regular file or pipe as it.
bool WritesToStandardOutput(const CString &path);
