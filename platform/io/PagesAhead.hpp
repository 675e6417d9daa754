#pragma once

#include <cstddef>

namespace quillorchard {

// Makes the pages of a large growing buffer present a stretch ahead of where it is written, one call per
// stretch. Where touching fresh memory is slow (a virtual machine that hands freed pages back to its
// host), that costs about a third less than a fault on every page; and a buffer reserved for more than
// ever comes holds at most one stretch it does not use.
class PagesAhead {
  public:
    static constexpr std::size_t stretch = std::size_t{4} << 20;

    // Before the buffer at `data`, with room for `capacity` bytes, is written up to `end`.
    void before(char* data, std::size_t end, std::size_t capacity);

  private:
    const char* data_ = nullptr;
    // Bytes from data_ on whose pages are present.
    std::size_t present_ = 0;
};

}  // namespace quillorchard
