#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillorchard {

enum class Browser { chromium, chrome, firefox };

// The browsers as the tool names them on its command line.
inline constexpr std::pair<std::string_view, Browser> browserNames[] = {
    {"chromium", Browser::chromium},
    {"chrome", Browser::chrome},
    {"firefox", Browser::firefox},
};
std::string_view browserName(Browser browser);

// Why the text is no extension id of the browser, or none when it is one. The package's build checks
// the ids it is given with this too, so it depends on nothing else.
std::optional<std::string> extensionIdProblem(Browser browser, const std::string& extensionId);

}  // namespace quillorchard
