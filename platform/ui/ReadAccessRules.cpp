#include "platform/ui/ReadAccessRules.hpp"

#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard::ui {

namespace {

// The URL text as a literal of WebKit's content-blocker expressions.
std::string literalPattern(std::string_view text) {
    std::string pattern;
    for (const char character : text) {
        if (std::string_view("\\.*+?^$()[]{}|").find(character) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += character;
    }
    return pattern;
}

}  // namespace

std::string readAccessRules(const URL& folder) {
    std::string prefix = folder.absoluteString();
    // Without the slash a sibling whose name starts with the folder's name would be readable too.
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    const Json rules = Json::array({
        {{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}},
        {{"trigger", {{"url-filter", "^" + literalPattern(prefix)}, {"url-filter-is-case-sensitive", true}}},
         {"action", {{"type", "ignore-previous-rules"}}}},
    });
    return rules.dump();
}

}  // namespace quillorchard::ui
