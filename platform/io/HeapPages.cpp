#include "platform/io/HeapPages.hpp"

#include <malloc.h>

namespace quillorchard {

void mapLargeBuffersApart() {
    // With glibc's sliding threshold large buffers would stay in the heap once freed. And one heap for all
    // threads: handing pages back does not reach the free top of another thread's heap, where a large
    // value's many small nodes go.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(separatelyMappedLength));
    ::mallopt(M_ARENA_MAX, 1);
}

void handBackFreedPagesAfter(std::size_t length) {
    if (length >= separatelyMappedLength) {
        ::malloc_trim(0);
    }
}

}  // namespace quillorchard
