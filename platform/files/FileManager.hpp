#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/url/URL.hpp"
#include "platform/values/Result.hpp"

namespace quillorchard {

// File operations on file URLs. Failures come back as a readable error text.
namespace FileManager {

// True when anything, a file, a folder or a link, is at the path.
bool fileExists(const URL& url);
// Creates the folder, and its missing parents when asked to. None on success.
std::optional<std::string> createDirectory(const URL& url, bool withIntermediateDirectories);

// The whole content of a file.
Result<std::string> contentsOfFile(const URL& url);
// Writes the whole file, replacing one that is there. None on success.
std::optional<std::string> writeFile(const URL& url, std::string_view contents);
// Writes the whole file under a temporary name beside it and renames that into place, so that readers
// see the old or the new content and never a part. None on success.
std::optional<std::string> replaceFile(const URL& url, std::string_view contents, mode_t mode);
// Moves a file, never replacing an existing destination, also onto another file system. None on success.
std::optional<std::string> moveItem(const URL& source, const URL& destination);
// Removes a file or an empty folder. None on success.
std::optional<std::string> removeItem(const URL& url);

// The URL with the symbolic links in the existing part of its path resolved; the rest is kept as written.
URL resolvingSymlinksInPath(const URL& url);

}  // namespace FileManager

}  // namespace quillorchard
