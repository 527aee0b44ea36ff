// Linked into the programs that use mimalloc. Its operator new is built as C and ends the
// program when memory runs out, where the C++ one throws std::bad_alloc, which the command
// reports as a message (a stylesheet that recurses without end runs into it). These take the
// memory from mimalloc's malloc and throw as the standard asks; every other form of new and
// delete stays mimalloc's, which frees memory from either. These also keep the program within
// its memory budget.

#include "Exceptions.h"
#include "MemoryBudget.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#ifdef UBIX_LARGE_OS_PAGES
#include <mimalloc.h>
#endif

namespace {

#ifdef UBIX_LARGE_OS_PAGES
// The batch program: its heap in the system's 2 MiB pages where it can have them. A transfer
// touches hundreds of megabytes of fresh memory once, and a fault for every 4 KiB page of it
// costs the tree's thread a third of its time. mimalloc never hands such pages back early,
// which only the dialog, running on after a transfer, would mind. The user's own
// MIMALLOC_LARGE_OS_PAGES still decides.
struct CLargePages {
    CLargePages() {
        if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr)
            mi_option_enable(mi_option_large_os_pages);
    }
} g_largePages;
#endif

// The memory budget, checked as the program allocates: every few megabytes that a thread asks
// for, and for any block of that size, what the program holds in memory (its resident size,
// which counts the libraries' and drivers' own C allocations too) is compared with it. Past it
// the allocation fails as when the system has no memory left. Nothing is reserved ahead, so a
// core image holds no more than the program uses.
class CHeapBudget {
public:
    CHeapBudget()
        : m_nBytes(MemoryBudget()),
          m_fd(m_nBytes > 0 ? ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC) : -1) {}
    CHeapBudget(const CHeapBudget &) = delete;
    CHeapBudget &operator=(const CHeapBudget &) = delete;

    // Whether `size` more bytes would take the program past the budget. Allocates nothing.
    bool Refuses(std::size_t size) const {
        thread_local std::size_t tAskedSinceCheck = 0;
        // No budget, or not yet: allocations before this object is made see it zeroed.
        if (m_nBytes == 0 || m_fd < 0 || (tAskedSinceCheck += size) < kCheckEvery)
            return false;
        tAskedSinceCheck = 0;
        // statm: the size, then the resident size, in pages.
        char text[128];
        const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
        if (n <= 0)
            return false;
        text[n] = '\0';
        const char *p = std::strchr(text, ' ');
        if (p == nullptr)
            return false;
        const uint64_t nResident = std::strtoull(p + 1, nullptr, 10) * m_nPageSize;
        return nResident + size > m_nBytes;
    }

private:
    static constexpr std::size_t kCheckEvery = 8u << 20;
    const uint64_t m_nBytes;
    const int m_fd;
    const uint64_t m_nPageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
};

const CHeapBudget kHeapBudget;

void *Allocate(std::size_t size) {
    if (size == 0)
        size = 1;
    for (;;) {
        if (!kHeapBudget.Refuses(size)) {
            if (void *p = std::malloc(size))
                return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            NoteMemoryRanOut();
            throw std::bad_alloc();
        }
        handler();
    }
}

} // namespace

void *operator new(std::size_t size) {
    return Allocate(size);
}

void *operator new[](std::size_t size) {
    return Allocate(size);
}
