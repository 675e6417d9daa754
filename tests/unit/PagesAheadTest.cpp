#include "platform/io/PagesAhead.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillorchard {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// Fresh anonymous memory in small pages, so that what is present is exactly what was touched or asked for.
class FreshMemory {
  public:
    explicit FreshMemory(std::size_t length) : length_(length) {
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        if (data_ != nullptr) {
            ::madvise(data_, length_, MADV_NOHUGEPAGE);
        }
    }
    ~FreshMemory() {
        if (data_ != nullptr) {
            ::munmap(data_, length_);
        }
    }
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;

    char* data() const { return data_; }

    // Pages present in [from, to), counted in bytes.
    std::size_t presentBytes(std::size_t from, std::size_t to) const {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> present(length_ / page);
        if (::mincore(data_, length_, present.data()) != 0) {
            ADD_FAILURE() << "mincore failed";
            return 0;
        }
        return page * static_cast<std::size_t>(std::count_if(present.begin() + static_cast<long>(from / page),
                                                             present.begin() + static_cast<long>(to / page),
                                                             [](unsigned char p) { return p & 1; }));
    }

  private:
    std::size_t length_;
    char* data_ = nullptr;
};

bool kernelPopulates() {
    FreshMemory probe(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    return probe.data() != nullptr &&
           ::madvise(probe.data(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE) ==
               0;
}

TEST(PagesAheadTest, KeepsOneStretchAheadOfTheWritesAndNoMore) {
    if (!kernelPopulates()) {
        GTEST_SKIP() << "this kernel cannot populate pages in advance";
    }
    // The buffer's room ends a stretch before its memory does.
    constexpr std::size_t capacity = 8 * PagesAhead::stretch;
    FreshMemory buffer(capacity + PagesAhead::stretch);
    ASSERT_NE(buffer.data(), nullptr);
    PagesAhead pages;

    pages.before(buffer.data(), 0, capacity);
    EXPECT_EQ(buffer.presentBytes(0, PagesAhead::stretch), PagesAhead::stretch);
    EXPECT_EQ(buffer.presentBytes(PagesAhead::stretch, capacity), 0u);

    // Writing within the first half of what is present asks for nothing more.
    const std::size_t firstWrite = PagesAhead::stretch / 2 - mebibyte;
    std::memset(buffer.data(), 'x', firstWrite);
    pages.before(buffer.data(), firstWrite, capacity);
    EXPECT_EQ(buffer.presentBytes(PagesAhead::stretch, capacity), 0u);

    const std::size_t written = PagesAhead::stretch - mebibyte;
    std::memset(buffer.data(), 'x', written);
    pages.before(buffer.data(), written, capacity);
    EXPECT_EQ(buffer.presentBytes(0, written + PagesAhead::stretch), written + PagesAhead::stretch);
    EXPECT_EQ(buffer.presentBytes(written + PagesAhead::stretch, capacity), 0u);

    // What was written stays as it was, and what was only made present reads as zeros.
    EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + written, [](char c) { return c == 'x'; }));
    EXPECT_TRUE(std::all_of(buffer.data() + written, buffer.data() + written + PagesAhead::stretch,
                            [](char c) { return c == 0; }));

    // Near its end, the buffer's pages are present up to its room and not past it.
    pages.before(buffer.data(), capacity - mebibyte, capacity);
    EXPECT_EQ(buffer.presentBytes(0, capacity), capacity);
    EXPECT_EQ(buffer.presentBytes(capacity, capacity + PagesAhead::stretch), 0u);
}

TEST(PagesAheadTest, LeavesSmallBuffersAndBuffersAboutToMoveAlone) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::size_t end;
    };
    for (const Case& c : {Case{"smaller than a stretch", PagesAhead::stretch - mebibyte, 0},
                          Case{"about to grow", 2 * PagesAhead::stretch, 2 * PagesAhead::stretch + 1}}) {
        FreshMemory buffer(2 * PagesAhead::stretch);
        ASSERT_NE(buffer.data(), nullptr);
        PagesAhead pages;
        pages.before(buffer.data(), c.end, c.capacity);
        EXPECT_EQ(buffer.presentBytes(0, 2 * PagesAhead::stretch), 0u) << c.name;
    }
}

}  // namespace
}  // namespace quillorchard
