/*
 * A linear search of messageNameTexts by exact text, giving none when nothing matches.
 */
#include "extension/MessageName.hpp"

namespace quillorchard {

std::optional<MessageName> messageName(std::string_view text) {
    for (const auto& [name, nameText] : messageNameTexts) {
        if (nameText == text) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace quillorchard
