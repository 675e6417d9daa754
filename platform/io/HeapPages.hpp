#pragma once

#include <cstddef>

namespace quillorchard {

// In the host every buffer of at least this many bytes is mapped on its own (mapLargeBuffersApart), so
// freeing it gives its pages back at once. Smaller buffers come from the heap, whose freed pages stay with
// the process until they are handed back.
inline constexpr std::size_t separatelyMappedLength = 1024 * 1024;

// Sets the allocator so, for the whole process, before any thread starts.
void mapLargeBuffersApart();

// After work on at least separatelyMappedLength bytes, which freed its smaller buffers to the heap, hands
// the heap's free pages back to the system; after smaller work, does nothing.
void handBackFreedPagesAfter(std::size_t length);

}  // namespace quillorchard
