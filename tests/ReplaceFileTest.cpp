#include "platform/ReplaceFile.h"
#include "platform/Descriptor.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Uses lstat, so a link is described itself and not its target; the S_ISLNK checks depend on that.
struct stat StatOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs `body` in a child process and gives its raw wait status. The child's exit code is
// what `body` returns; what it throws ends it with 99.
int InChild(const std::function<int()> &body) {
    // Anything still buffered would be copied into the child by fork and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 99 if body throws. The child leaves through _exit, so it neither runs the test
        // program's exit handlers nor destroys its copies of the parent's objects. A failed EXPECT
        // in the child would not reach the parent, which is why the bodies return numbers.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// In a child: becomes nobody where the refused folder refuses only nobody (`runAs` not empty).
bool BecomeWhoTheFolderRefuses(const std::vector<std::string> &runAs) {
    return runAs.empty() || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// Follows the shell's convention: death by SIGTERM, signal 15, gives 143. An ordinary exit with
// 143 looks the same, so a test that cares must also check WIFSIGNALED.
int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReplaceFile, TargetChangesOnlyAtCommit) {
    CTempDir dir;
    const std::string path = dir / "out.htm";
    WriteFileBytes(path, "old content, longer than the new");
    const ino_t oldInode = StatOf(path).st_ino;
    {
        CReplaceFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.GetFilePath(), path);
        file.Write("new ", 4);
        file.Write("text", 4);
        EXPECT_EQ(ReadFileBytes(path), "old content, longer than the new");
        EXPECT_EQ(ListFolder(dir.Path()).size(), 2u); // the target and the temporary file
        file.Commit();
        EXPECT_EQ(ReadFileBytes(path), "new text");
        EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.htm"});
    }
    // The new file existed while the old one still did, so it cannot have the same inode. An equal
    // number would mean that the old file had been overwritten in place.
    EXPECT_NE(StatOf(path).st_ino, oldInode);

    // Given up before Commit: nothing happened.
    {
        CReplaceFile file;
        ASSERT_TRUE(file.Open(path));
        file.Write("discarded", 9);
    }
    EXPECT_EQ(ReadFileBytes(path), "new text");
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.htm"});

    // An empty text leaves an empty file; a new file is created.
    for (const std::string &target : {path, dir / "new.htm"}) {
        CReplaceFile file;
        ASSERT_TRUE(file.Open(target));
        file.Commit();
        EXPECT_EQ(ReadFileBytes(target), "");
    }
    // A name at the length limit still has room for its temporary file.
    const std::string longName = dir / std::string(255, 'n');
    // 255 bytes is the usual limit for a name on Linux. A temporary name made like
    // .out.htm.abcdEFGH adds ten characters to the target's, which would not fit here.
    ASSERT_TRUE(WriteWholeFile(longName, "long"));
    EXPECT_EQ(ReadFileBytes(longName), "long");
}

TEST(ReplaceFile, AFlushStartedEarlyChangesNothingBeforeCommit) {
    CTempDir dir;
    const std::string path = dir / "out.xml";
    WriteFileBytes(path, "old");
    const std::string bytes(3 << 20, 'x');
    // The round without Commit has to come first: both rounds expect to find "old" before they
    // end, and the second one replaces it.
    for (const bool bCommit : {false, true}) {
        {
            CReplaceFile file;
            file.StartFlush(); // nothing open yet
            ASSERT_TRUE(file.Open(path));
            file.Write(bytes.data(), bytes.size());
            file.StartFlush();
            EXPECT_EQ(ReadFileBytes(path), "old");
            if (bCommit)
                file.Commit();
        }
        EXPECT_EQ(ReadFileBytes(path) == bytes, bCommit);
    }
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.xml"});
    // Written directly: nothing of ours to flush.
    CReplaceFile direct;
    // A device is not replaced, so StartFlush and Commit have to work without a temporary file
    // too.
    ASSERT_TRUE(direct.Open("/dev/null"));
    direct.Write("x", 1);
    direct.StartFlush();
    direct.Commit();
}

TEST(ReplaceFile, KeepsModeAndFollowsLinks) {
    CTempDir dir;
    const std::string path = dir / "out.htm";
    WriteFileBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteWholeFile(path, "new"));
    // The replacement is a new file, so the mode of the old one has to be carried over to it.
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);

    // The mask can be read only by setting another, so it is put back at once. With a mask of 022
    // the fresh file below is expected to have 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(WriteWholeFile(dir / "fresh.htm", "x"));
    EXPECT_EQ(StatOf(dir / "fresh.htm").st_mode & 07777, 0666u & ~mask);

    // A link, through a relative link in another folder: the final target is replaced and
    // both links stay links.
    ::mkdir((dir / "sub").c_str(), 0755);
    ASSERT_EQ(::symlink("../out.htm", (dir / "sub/link1").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "sub/link1").c_str(), (dir / "link2").c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(dir / "link2", "through links"));
    EXPECT_EQ(ReadFileBytes(path), "through links");
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "link2").st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "sub/link1").st_mode));
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    // The temporary file belongs beside the final target, so nothing may be left in the folder of
    // a link on the way.
    EXPECT_EQ(ListFolder(dir / "sub"), std::vector<std::string>{"link1"});

    // A dangling link creates its target, as opening it would.
    ASSERT_EQ(::symlink("target.htm", (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(dir / "dangling", "made"));
    EXPECT_EQ(ReadFileBytes(dir / "target.htm"), "made");
    EXPECT_TRUE(S_ISLNK(StatOf(dir / "dangling").st_mode));
}

TEST(ReplaceFile, WhatCannotBeWritten) {
    CTempDir dir;
    ::mkdir((dir / "folder").c_str(), 0755);
    ::symlink("loop", (dir / "loop").c_str());
    // In turn: an empty name, a folder, a folder with a slash at its end, a file in a folder that
    // does not exist, and a link to itself.
    for (const std::string &path :
         {std::string(), dir / "folder", dir / "folder/", dir / "missing/out.htm", dir / "loop"}) {
        SCOPED_TRACE(path);
        CReplaceFile file;
        EXPECT_FALSE(file.Open(path));
        // After a failed Open, writing throws, so a caller who ignored the result cannot lose text
        // silently.
        EXPECT_THROW(file.Write("x", 1), CFileException);
    }
    EXPECT_EQ(ListFolder(dir / "folder").size(), 0u);
}

TEST(ReplaceFile, NonRegularTargetsAreWrittenDirectly) {
    CTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own.
    std::thread reader([&] { received = ReadFileBytes(fifo); });
    ASSERT_TRUE(WriteWholeFile(fifo, "through the pipe"));
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"fifo"});

    EXPECT_TRUE(WriteWholeFile("/dev/null", "nothing"));
    // Linux answers each write to /dev/full with "no space left", so this shows that a failed
    // direct write is reported as well.
    EXPECT_THROW(WriteWholeFile("/dev/full", "x"), CFileException);
}

TEST(ReplaceFile, OwnDescriptorsAreWrittenThroughThemselves) {
    CTempDir dir;
    // Standard output redirected into a file that already holds something, its offset at the
    // end, as `>>` or an earlier write leaves it.
    const std::string path = dir / "redirected";
    WriteFileBytes(path, "before|");
    const int status = InChild([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ::lseek(fd, 0, SEEK_END);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/2"}) {
            if (!WriteWholeFile(name, std::string(name) + "|"))
                return 1;
        }
        return 0;
    });
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(ReadFileBytes(path), "before|/dev/stdout|/dev/fd/1|/proc/self/fd/2|");
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"redirected"});

    // Named which way ever, and not when it is only a file of that name.
    ::symlink("/dev/stderr", (dir / "err").c_str());
    WriteFileBytes(dir / "stdout", "");
    const struct {
        std::string m_path;
        int m_descriptor;
    } cases[] = {{"/dev/stdout", 1},
                 {"/dev/stderr", 2},
                 {"/dev/fd/0", 0},
                 {"//dev//fd/1", 1},
                 {"/proc/self/fd/1", 1},
                 {"/proc/thread-self/fd/2", 2},
                 {"/proc/" + std::to_string(::getpid()) + "/fd/1", 1},
                 {dir / "err", 2},
                 {dir / "stdout", -1},
                 {"/dev/null", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_path);
        CResolvedPath resolved;
        ASSERT_TRUE(ResolvePath(c.m_path, resolved));
        EXPECT_EQ(resolved.m_nDescriptor, c.m_descriptor);
    }
}

TEST(ReplaceFile, FailedWriteKeepsTheOldFile) {
    CTempDir dir;
    const std::string path = dir / "out.htm";
    WriteFileBytes(path, "old");
    // Past the file size limit: EFBIG, not death by SIGXFSZ.
    const int status = InChild([&] {
        InstallFileSignalHandlers();
        // The 10000 bytes below go past this limit of 4096. The limit holds for the child only,
        // and the write has to fail inside Write: getting past it gives 3.
        const rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CReplaceFile file;
        if (!file.Open(path))
            return 1;
        try {
            file.Write(std::string(10000, 'x').data(), 10000);
        } catch (const CFileException &e) {
            // The message has to name the target the caller asked for, not the temporary file that
            // was being written. Returning from here destroys the file object, which removes the
            // temporary file before the child ends.
            const std::string expected = "A write error occurred on " + path + ": File too large";
            return e.what() == expected ? 0 : 2;
        }
        return 3;
    });
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.htm"});
}

TEST(ReplaceFile, SignalRemovesTheTemporaryFile) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        CTempDir dir;
        const std::string path = dir / "out.htm";
        WriteFileBytes(path, "old");
        const int status = InChild([&] {
            InstallFileSignalHandlers();
            // Two files are open at once, so the handler has to remove more than one temporary
            // file; new.htm must not appear at all.
            CReplaceFile first, second;
            if (!first.Open(path) || !second.Open(dir / "new.htm"))
                return 1;
            first.Write("partial", 7);
            ::raise(number);
            return 2;
        });
        // The process has to die of the signal itself, so that whoever started it can see why.
        // ExitCode alone could not tell this from an exit with 128 + number.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ExitCode(status), 128 + number);
        EXPECT_EQ(ReadFileBytes(path), "old");
        EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.htm"});
    }
    // A signal ignored at start (nohup) stays ignored.
    const int status = InChild([] {
        ::signal(SIGHUP, SIG_IGN);
        InstallFileSignalHandlers();
        ::raise(SIGHUP);
        return 0;
    });
    EXPECT_EQ(ExitCode(status), 0);
}

TEST(ReplaceFile, FolderWithoutWriteAccessIsWrittenInPlace) {
    // As root, the child gives up its rights, for the folder's permission to count.
    CTempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string folder = dir / "locked";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/out.htm";
    WriteFileBytes(path, "old content");
    WriteFileBytes(folder + "/readonly.htm", "keep");
    ::chmod((folder + "/readonly.htm").c_str(), 0444);
    const uid_t nobody = 65534;
    // The file has to belong to the user the child becomes, or that user could not write it. The
    // folder is not handed over, so no temporary file can be made in it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    }
    ::chmod(folder.c_str(), 0555);
    // Writing in place keeps the inode, unlike a replacement, so the same number afterwards shows
    // which way was taken.
    const ino_t inode = StatOf(path).st_ino;
    const int status = InChild([&] {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            return 1;
        CReplaceFile file;
        if (!file.Open(path))
            return 2;
        file.Write("new", 3);
        file.Commit();
        // With the folder closed and the file read-only there is no way left to write it, so the
        // call has to return false and the child ends with 0.
        return WriteWholeFile(folder + "/readonly.htm", "x") ? 3 : 0;
    });
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(ReadFileBytes(folder + "/readonly.htm"), "keep");
    ::chmod(folder.c_str(), 0755);
}

TEST(ReplaceFile, AStopDuringTheCopyInPlaceWaitsForItsEnd) {
    CTempDir dir;
    CRefusedFolder web(dir / "www");
    const std::string path = web.Path() + "/out.bin";
    const std::string old(8 << 20, 'o');
    const std::string fresh((64 << 20) + 5, 'n');
    WriteFileBytes(path, old);
    std::vector<std::string> runAs;
    std::string why;
    if (!web.Refuse(runAs, why))
        GTEST_SKIP() << why;
    const int status = InChild([&] {
        if (!BecomeWhoTheFolderRefuses(runAs))
            return 1;
        InstallFileSignalHandlers();
        CReplaceFile file;
        if (!file.Open(path))
            return 2;
        file.Write(fresh.data(), fresh.size());
        // Once the copy has begun to change the file, SIGTERM from outside again and again.
        std::thread([&] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char first = 'o';
            while (first == 'o')
                (void)::pread(fd, &first, 1, 0);
            for (;;) {
                ::kill(::getpid(), SIGTERM);
                ::usleep(100);
            }
        }).detach();
        file.Commit();
        ::pause();
        return 3;
    });
    EXPECT_EQ(ExitCode(status), 128 + SIGTERM);
    EXPECT_EQ(ReadFileBytes(path).size(), fresh.size());
    EXPECT_TRUE(ReadFileBytes(path) == fresh);
    EXPECT_EQ(ListFolder(web.Path()), std::vector<std::string>{"out.bin"});
}

int g_nSignalStep = -1;

void RaiseStopAtStep(int step) {
    if (step == g_nSignalStep)
        ::raise(SIGTERM);
}

// A stop handled on the copying thread itself, at each step of marking the copy as running:
// the copy is finished and the program ends by the signal; it never waits for itself.
TEST(ReplaceFile, AStopOnTheCopyingThreadAtEachStepEndsAfterTheCopy) {
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        CTempDir dir;
        CRefusedFolder web(dir / "www");
        const std::string path = web.Path() + "/out.bin";
        const std::string fresh((1 << 20) + 3, 'n');
        WriteFileBytes(path, "old");
        std::vector<std::string> runAs;
        std::string why;
        if (!web.Refuse(runAs, why))
            GTEST_SKIP() << why;
        const int status = InChild([&] {
            if (!BecomeWhoTheFolderRefuses(runAs))
                return 1;
            // A run that waits for itself ends by the alarm instead of hanging the test.
            ::alarm(60);
            InstallFileSignalHandlers();
            g_nSignalStep = step;
            SetCopyInPlaceStepHook(RaiseStopAtStep);
            CReplaceFile file;
            if (!file.Open(path))
                return 2;
            file.Write(fresh.data(), fresh.size());
            file.Commit();
            return 3;
        });
        EXPECT_EQ(ExitCode(status), 128 + SIGTERM);
        EXPECT_TRUE(ReadFileBytes(path) == fresh);
        EXPECT_EQ(ListFolder(web.Path()), std::vector<std::string>{"out.bin"});
    }
}

TEST(ReplaceFile, StaleTemporaryFilesGoLiveOnesStay) {
    CTempDir dir;
    const std::string path = dir / "out.htm";
    WriteFileBytes(path, "old");
    // What killed runs of this user left for this target: its temporary names, held by nobody.
    const std::vector<std::string> stale = {".out.htm.ubix-abcdEFGH", ".out.htm.ubix-01234567"};
    for (const std::string &name : stale)
        WriteFileBytes(dir / name, "stale");
    // Files that look like them and are not, each made as its kind says: the name without the
    // program's mark (a user's own, or what an older version left), one not hidden, one of
    // another length or letter, another target's; then a link, a folder, a FIFO, a file that
    // a run holds, and another user's file of the very name.
    enum class EKind { File, Link, Folder, Fifo, Locked, OtherUser };
    const struct {
        const char *m_name;
        EKind m_kind;
    } lookAlikes[] = {
        {".out.htm.abcdEFGH", EKind::File},           {".out.htm.Notes123", EKind::File},
        {"out.htm.ubix-abcdEFGH", EKind::File},       {".out.htm.ubix-abcdEFG", EKind::File},
        {".out.htm.ubix-abcdEFGHI", EKind::File},     {".out.htm.ubix-abcdEFG-", EKind::File},
        {".out.html.ubix-abcdEFGH", EKind::File},     {".other.htm.ubix-abcdEFGH", EKind::File},
        {".out.htm.ubix-zzzzzzzz", EKind::Link},      {".out.htm.ubix-folder00", EKind::Folder},
        {".out.htm.ubix-fifo0000", EKind::Fifo},      {".out.htm.ubix-locked00", EKind::Locked},
        {".out.htm.ubix-nobody00", EKind::OtherUser},
    };
    std::vector<std::string> kept = {"out.htm"};
    CDescriptor lock{-1};
    for (const auto &lookAlike : lookAlikes) {
        const std::string name = dir / lookAlike.m_name;
        switch (lookAlike.m_kind) {
        case EKind::File:
            WriteFileBytes(name, "kept");
            break;
        case EKind::Link:
            ASSERT_EQ(::symlink("out.htm", name.c_str()), 0);
            break;
        case EKind::Folder:
            ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
            break;
        case EKind::Fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
            break;
        case EKind::Locked:
            // Held: a live run's, whoever holds it.
            WriteFileBytes(name, "kept");
            lock.m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(lock.m_fd, LOCK_EX), 0);
            break;
        case EKind::OtherUser:
            // Only root can give a file away.
            if (::geteuid() != 0)
                continue;
            WriteFileBytes(name, "kept");
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
            break;
        }
        kept.emplace_back(lookAlike.m_name);
    }

    CReplaceFile live;
    ASSERT_TRUE(live.Open(path));
    live.Write("live", 4);
    std::vector<std::string> withLive = ListFolder(dir.Path());
    for (const std::string &name : stale)
        EXPECT_EQ(std::find(withLive.begin(), withLive.end(), name), withLive.end()) << name;
    ASSERT_EQ(withLive.size(), kept.size() + 1); // the live run's own temporary file

    // A second run on the same target leaves the live one.
    CReplaceFile second;
    ASSERT_TRUE(second.Open(path));
    std::vector<std::string> now = ListFolder(dir.Path());
    for (const std::string &name : withLive)
        EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name;
    second.Write("second", 6);
    second.Commit();
    live.Commit();
    EXPECT_EQ(ReadFileBytes(path), "live");
    now = ListFolder(dir.Path());
    std::sort(now.begin(), now.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(now, kept);
    EXPECT_EQ(ReadFileBytes(dir / ".out.htm.Notes123"), "kept");
}

TEST(SameFile, ComparedByInodeOrResolvedPath) {
    CTempDir dir;
    CCurrentDirectory cwd(dir.Path());
    ::mkdir("a", 0755);
    WriteFileBytes("s.xsl", "x");
    WriteFileBytes("other.xsl", "x");
    ::link("s.xsl", "hard.xsl");
    ::symlink("s.xsl", "soft.xsl");
    ::symlink("missing.htm", "dangling");
    // Descriptors of this process, as a shell's redirections leave them: what they have open
    // is compared, a regular file by its inode, whatever the path that names it.
    const CDescriptor read{::open("s.xsl", O_RDONLY | O_CLOEXEC)};
    const CDescriptor append{::open("other.xsl", O_WRONLY | O_APPEND | O_CLOEXEC)};
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const CDescriptor pipeRead{pipeFds[0]}, pipeWrite{pipeFds[1]};
    const std::string readFd = "/dev/fd/" + std::to_string(read.m_fd);
    const std::string appendFd = "/proc/self/fd/" + std::to_string(append.m_fd);
    const std::string pipeFd = "/dev/fd/" + std::to_string(pipeWrite.m_fd);
    const struct {
        std::string m_a, m_b;
        bool m_bSame;
    } cases[] = {
        {"s.xsl", "s.xsl", true},
        {"s.xsl", "./a/../s.xsl", true},
        {"s.xsl", "hard.xsl", true},
        {"soft.xsl", "s.xsl", true},
        {"s.xsl", "other.xsl", false},
        {"new.htm", "a/../new.htm", true},
        {"dangling", "missing.htm", true},
        {"new.htm", "a/new.htm", false},
        {"new.htm", "s.xsl", false},
        {"no-folder/../new.htm", "new.htm", false},
        {"", "", false},
        {"", "s.xsl", false},
        {"/dev/null", "/dev/null", false},
        {"a", "a", false},
        {readFd, "s.xsl", true},
        {readFd, "soft.xsl", true},
        {appendFd, "other.xsl", true},
        {appendFd, "/proc/self/fd/" + std::to_string(append.m_fd), true},
        {readFd, appendFd, false},
        {readFd, "other.xsl", false},
        {readFd, "new.htm", false},
        {readFd, "", false},
        {pipeFd, pipeFd, false},
        {pipeFd, "/dev/fd/" + std::to_string(pipeRead.m_fd), false},
        {"/dev/fd/999999", "s.xsl", false}, // not open
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_a + " / " + c.m_b);
        EXPECT_EQ(IsSameFile(c.m_a, c.m_b), c.m_bSame);
        EXPECT_EQ(IsSameFile(c.m_b, c.m_a), c.m_bSame);
    }
}

TEST(ReadWholeFile, UnknownSizeIsReadToTheEnd) {
    CTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than one read's worth, zero bytes and all (a UTF-16 text is full of them).
    const std::string text = std::string(300000, 'a') + std::string(1, '\0') + "rest";
    // The text is larger than a pipe usually holds, so the writer can finish only while the other
    // side reads.
    std::thread writer([&] { WriteFileBytes(fifo, text); });
    CString read;
    ASSERT_TRUE(ReadWholeFile(fifo, read));
    writer.join();
    EXPECT_EQ(read, text);

    // /proc reports a size of zero for files that are not empty.
    ASSERT_TRUE(ReadWholeFile("/proc/self/status", read));
    EXPECT_EQ(read.rfind("Name:", 0), 0u) << read;

    // Endless, but nothing but zero bytes, which no text has that many of in a row: what came
    // before they began, and enough of them for the parser to refuse.
    ASSERT_TRUE(ReadWholeFile("/dev/zero", read));
    // The result is cut at 65536 zero bytes; without such a limit this read would never end.
    EXPECT_EQ(read, std::string(65536, '\0'));
}

} // namespace
