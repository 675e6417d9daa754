#pragma once

#include <sys/types.h>

#include <cstddef>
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

// The largest file that contentsOfFile reads.
inline constexpr std::size_t smallFileLimit = 1024 * 1024;
// The whole content of a regular file of at most smallFileLimit bytes. A symbolic link, a FIFO, a device
// or a folder at the path is refused without being followed, waited on or read.
Result<std::string> contentsOfFile(const URL& url);
// Writes the whole file, replacing one that is there. None on success.
std::optional<std::string> writeFile(const URL& url, std::string_view contents);
// Writes the whole file under a temporary name beside it and renames that into place, so that readers
// see the old or the new content and never a part. None on success.
std::optional<std::string> replaceFile(const URL& url, std::string_view contents, mode_t mode);
// Removes a file or an empty folder. None on success.
std::optional<std::string> removeItem(const URL& url);

// The URL with the symbolic links in the existing part of its path resolved; the rest is kept as written.
URL resolvingSymlinksInPath(const URL& url);

}  // namespace FileManager

}  // namespace quillorchard
