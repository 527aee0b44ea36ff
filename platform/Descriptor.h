#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <unistd.h>

// Writes all `count` bytes to `fd`, going on after signals. Gives 0, or the errno of the
// failure (ENOSPC for a write that stores nothing).
int WriteAll(int fd, const void *buffer, size_t count);

// True when both describe one file: the same device and inode.
inline bool SameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes a descriptor when it goes.
struct CDescriptor {
    int m_fd;
    ~CDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
};
