#pragma once

#include <optional>
#include <string>

#include "platform/url/URL.hpp"

namespace quillorchard {

// File operations on file URLs. Failures come back as a readable error text.
namespace FileManager {

// True when anything, a file, a folder or a link, is at the path.
bool fileExists(const URL& url);
// Creates the folder, and its missing parents when asked to. None on success.
std::optional<std::string> createDirectory(const URL& url, bool withIntermediateDirectories);

}  // namespace FileManager

}  // namespace quillorchard
