#pragma once

#include <string>

#include "platform/values/URL.hpp"

namespace quillorchard::ui {

// Content-blocker rules in WebKit's JSON form that block every load, page or resource, except those
// of URLs under the folder: a web view's read access limited to one folder.
std::string readAccessRules(const URL& folder);

}  // namespace quillorchard::ui
