#pragma once

#include "String.h"

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

// Replaces a file whole: bytes go to a new temporary file in the target's folder, which Commit
// flushes, fsyncs and renames over the target. Until then, and whenever anything fails or the
// object is destroyed without Commit, the target stays byte for byte as it was.
//
// The kernel follows symbolic links (so fs.protected_symlinks applies), and the final target
// is replaced; the link stays. A target that is not a regular file (a FIFO, /dev/null, a
// terminal) is written directly, neither truncated nor renamed, and one that names a
// descriptor of this process (/dev/stdout, /dev/fd/2) is written through that descriptor, so
// the shell's redirection decides where the bytes go.
//
// When no temporary file can be made in the folder but the target itself may be written (a
// web server's file in a folder its user does not own), the bytes are collected in an unnamed
// temporary file elsewhere and Commit copies them over the target in place, keeping a copy of
// the part it overwrites: a failed copy puts the old bytes back, and a signal that would end
// the program waits until the copy is over. Only SIGKILL or a crash in the middle of it can
// leave the target torn.
//
// Each temporary file beside a target (".NAME.ubix-" and eight letters or digits) is locked
// while its run lives; opening a target removes the unlocked ones of this user that a killed
// run left behind, and nothing else.
class CReplaceFile {
public:
    CReplaceFile() = default;
    ~CReplaceFile(); // removes an uncommitted temporary file
    CReplaceFile(const CReplaceFile &) = delete;
    CReplaceFile &operator=(const CReplaceFile &) = delete;

    bool Open(const CString &path); // false when the file cannot be written (the run then
                                    // reports its "cannot save" text); touches no target
    void Write(const void *buffer, size_t count); // raises CFileException
    // Sets the system writing the bytes so far to the disk, in the background, so that most
    // of Commit's wait for the disk overlaps what the program does meanwhile. Neither waits
    // nor fails: an error of that writing is Commit's, as if it had not been started.
    void StartFlush() noexcept;
    void Commit(); // raises CFileException; the target then holds the bytes
    const CString &GetFilePath() const { return m_strPath; }
    // Whether the bytes go straight to the target (not a regular file), not to a file that
    // Commit puts in its place.
    bool IsDirect() const { return m_mode == EMode::Direct; }
    // The system's error number (errno) of the last Open that failed, for messages.
    int GetOpenError() const { return m_nOpenError; }

private:
    enum class EMode { Closed, Replace, Direct, InPlace };

    bool OpenTemporary(bool bExisting, unsigned mode, unsigned owner, unsigned group);
    bool OpenInPlace(const struct stat &target);
    void CommitReplace();
    void CommitInPlace();
    bool Refuse(int error) noexcept;
    void Discard() noexcept;
    [[noreturn]] void Fail(const char *action, int error);

    EMode m_mode = EMode::Closed;
    int m_fd = -1;               // the temporary file, the target itself, or the spill file
    int m_targetFd = -1;         // in place: the target, open for reading and writing
    int m_folderFd = -1;         // the target's folder, for the temporary file and the rename
    int m_slot = -1;             // the temporary file's entry in the signal clean-up registry
    bool m_bThroughLink = false; // the target is made through a dangling link at Commit
    uint64_t m_nWritten = 0;
    int m_nOpenError = 0;
    CString m_strPath; // as the caller gave it, for messages
    CString m_strName; // the target's name in its folder
    CString m_strTemp; // the temporary file's name in the same folder
};

// Installs, once per program, handlers that remove live temporary files on SIGINT, SIGTERM and
// SIGHUP and then end the program by the same signal; a signal that was ignored at start stays
// ignored. SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG instead of
// killing the program.
//
// A crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) removes the live temporary files too and
// then takes its course: the handler that was there before (a sanitizer's) or the default one.
void InstallFileSignalHandlers();
// Removes every temporary file that exists right now; safe in a signal handler, and for a
// program that is about to end without unwinding. A file being copied in place on another
// thread is finished first, and no copy starts after it.
void RemoveTemporaryFiles() noexcept;
// For tests: `hook` is called on the copying thread at each step of marking a copy in place as
// running (0 and 1 on entering, 2 and 3 on leaving), where a signal can be raised to land
// exactly between two of them. Null (the default) calls nothing.
void SetCopyInPlaceStepHook(void (*hook)(int step)) noexcept;

// Replaces `path` whole with `text` (CReplaceFile). Returns false when the file cannot be
// written, with the system's error number in `pOpenError` when given; a failed write, flush or
// rename raises CFileException and leaves the file as it was.
bool WriteWholeFile(const CString &path, const CString &text, int *pOpenError = nullptr);
