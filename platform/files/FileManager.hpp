#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/Result.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// File operations on file URLs. Failures come back as "could not ACTION PATH: REASON".
namespace FileManager {

// True when anything, a file, a folder or a link, is at the path.
bool fileExists(const URL& url);
// Creates the folder, and its missing parents when asked to.
Result<void> createDirectory(const URL& url, bool withIntermediateDirectories);
// The names of the folder's entries, in the order the file system lists them.
Result<std::vector<std::string>> contentsOfDirectory(const URL& url);

// The largest file that contentsOfFile reads.
inline constexpr std::size_t smallFileLimit = 1024 * 1024;
// The whole content of a regular file of at most smallFileLimit bytes. A symbolic link, a FIFO, a device
// or a folder at the path is refused without being followed, waited on or read.
Result<std::string> contentsOfFile(const URL& url);
// Writes the whole file under a temporary name beside it and renames that over the path, so that readers
// see the old or the new content and never a part, and a link at the path is replaced, not followed.
Result<void> writeFile(const URL& url, std::string_view contents, mode_t mode);
// Removes a file or an empty folder.
Result<void> removeItem(const URL& url);

// The temporary names of writeFile start with this until they are renamed; readers of a folder skip them.
inline constexpr std::string_view temporaryPrefix = ".tmp-";

// The URL with the symbolic links in the existing part of its path resolved; the rest is kept as written.
URL resolvingSymlinksInPath(const URL& url);

}  // namespace FileManager

}  // namespace quillorchard
