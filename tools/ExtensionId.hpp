#pragma once

#include <optional>
#include <string>

namespace quillorchard {

enum class Browser { chromium, chrome, firefox };

// Why the text is no extension id of the browser, or none when it is one. The package's build checks
// the ids it is given with this too, so it depends on nothing else.
std::optional<std::string> extensionIdProblem(Browser browser, const std::string& extensionId);

}  // namespace quillorchard
