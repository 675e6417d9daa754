#include "platform/io/PagesAhead.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace quillorchard {

namespace {

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void PagesAhead::before(char* data, std::size_t end, std::size_t capacity) {
    // A small buffer is not worth a call; one about to grow will move.
    if (capacity < stretch || end > capacity) {
        return;
    }
    if (data != data_) {
        data_ = data;
        // From the buffer's first whole page: one it shares is left to its first write.
        const auto start = reinterpret_cast<std::uintptr_t>(data);
        present_ = (start + pageSize() - 1) / pageSize() * pageSize() - start;
    }
    if (end + stretch / 2 <= present_) {
        return;
    }
    const std::size_t length = (std::min(capacity, end + stretch) - present_) / pageSize() * pageSize();
    if (length == 0) {
        return;
    }
    // Kernels before 5.14 refuse the advice; the pages then come at their first write, as always.
    ::madvise(data + present_, length, MADV_POPULATE_WRITE);
    present_ += length;
}

}  // namespace quillorchard
