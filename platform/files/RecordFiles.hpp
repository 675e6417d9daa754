#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/url/URL.hpp"

namespace quillorchard {

// Small files that one process leaves for another in a folder of the container. Writes are atomic, so
// a reader never sees half a file. Failures come back as a readable error text.
namespace RecordFiles {

struct Failure {
    std::string description;
};

// The names of the folder's entries, in the order the file system lists them.
std::variant<std::vector<std::string>, Failure> contentsOfDirectory(const URL& folder);
// The whole file, read as FileManager::contentsOfFile reads: only a small regular file.
std::variant<std::string, Failure> contentsOfFile(const URL& file);
// Writes a temporary file beside the target, then renames it over the target.
std::optional<Failure> writeAtomically(const URL& file, std::string_view bytes);
std::optional<Failure> removeItem(const URL& file);

// Temporary files of writeAtomically carry this prefix until they are renamed.
inline constexpr std::string_view temporaryPrefix = ".tmp-";

}  // namespace RecordFiles

}  // namespace quillorchard
