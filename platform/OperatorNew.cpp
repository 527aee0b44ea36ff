// Linked into the programs that use mimalloc. Its operator new is built as C and ends the
// program when memory runs out, where the C++ one throws std::bad_alloc, which the command
// reports as a message (a stylesheet that recurses without end runs into it). These take the
// memory from mimalloc's malloc and throw as the standard asks; every other form of new and
// delete stays mimalloc's, which frees memory from either.

#include <cstdlib>
#include <new>

namespace {

void *Allocate(std::size_t size) {
    if (size == 0)
        size = 1;
    for (;;) {
        if (void *p = std::malloc(size))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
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
