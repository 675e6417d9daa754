/*
 * Names the message kinds and pairs each with its text, which messageName searches. The enum and
 * the table list the same seven kinds, and "unknown" is itself a text that can match.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillorchard {

enum class MessageName { poll, getPlatForm, download, xhr, notification, clipboard, unknown };

inline constexpr std::array<std::pair<MessageName, std::string_view>, 7> messageNameTexts{{
    {MessageName::poll, "poll"},
    {MessageName::getPlatForm, "getPlatForm"},
    {MessageName::download, "download"},
    {MessageName::xhr, "xhr"},
    {MessageName::notification, "notification"},
    {MessageName::clipboard, "clipboard"},
    {MessageName::unknown, "unknown"},
}};

// Exact, case-sensitive match with one of the names' texts.
std::optional<MessageName> messageName(std::string_view text);

}  // namespace quillorchard
