#pragma once

#include "String.h"

#include <cstddef>
#include <cstdint>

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
    // Reads up to `count` bytes; fewer only at the end of the file.
    size_t Read(void *buffer, size_t count);
    // Writes all `count` bytes or raises.
    void Write(const void *buffer, size_t count);
    void Close();

    const CString &GetFilePath() const { return m_strPath; }

private:
    int m_fd = -1;
    CString m_strPath;
};

// Reads a whole file into `text`, up to its first zero byte. Returns false when the file cannot
// be opened. A failed read or close raises CFileException; a file that cannot be held in memory
// raises CMemoryException.
bool ReadWholeFile(const CString &path, CString &text);

// Creates or truncates `path` and writes `text` into it in one piece. Returns false when the
// file cannot be opened; a failed write or close raises CFileException.
bool WriteWholeFile(const CString &path, const CString &text);
