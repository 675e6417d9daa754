#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quillorchard {

// "could not ACTION PATH: REASON", the form of every file error text.
inline std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error) {
    return "could not " + std::string(action) + " " + path.string() + ": " +
           std::generic_category().message(error);
}

}  // namespace quillorchard
