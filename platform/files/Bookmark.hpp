#pragma once

#include <string>
#include <string_view>

#include "platform/values/Result.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// Bookmark data: a small versioned record of an item's absolute path and its device and inode
//
//   quillorchard-bookmark 1\n device <number>\n inode <number>\n path <path to the end of the data>
//
// so that a folder moved away and replaced by another one under the same path is noticed.
namespace Bookmark {

// Bookmark data for an existing file or folder.
Result<std::string> bookmarkData(const URL& url);

struct Resolution {
    URL url;
    // Something else than the bookmarked item is now at its path.
    bool isStale;
};

// The item that the data describe. Fails when the data are not bookmark data or nothing is at the path.
Result<Resolution> resolve(std::string_view data);

}  // namespace Bookmark

}  // namespace quillorchard
