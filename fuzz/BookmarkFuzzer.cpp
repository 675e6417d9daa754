// The bytes of a bookmark file, which lies in the shared container where any program of the user may
// change it. Checks that resolution never fails badly and that what resolves is an absolute file URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/files/Bookmark.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto resolution =
        quillorchard::Bookmark::resolve(std::string_view(reinterpret_cast<const char*>(data), size));
    if (resolution &&
        (!resolution.value().url.isFileURL() || !resolution.value().url.filePath().is_absolute())) {
        std::abort();
    }
    return 0;
}
