#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillorchard::testing {

// A new empty folder of the test's own under the parent; the test removes it.
inline std::filesystem::path temporaryFolder(
    const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "quillorchard-test-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// The whole file's bytes; empty when it cannot be read.
inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace quillorchard::testing
