#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notifications/NotificationTypes.hpp"

namespace quillorchard {

// How requests and answers translate to and from the desktop notification protocol.
namespace DesktopNotificationProtocol {

inline constexpr std::string_view busName = "org.freedesktop.Notifications";
inline constexpr std::string_view objectPath = "/org/freedesktop/Notifications";
inline constexpr std::string_view interfaceName = "org.freedesktop.Notifications";
inline constexpr std::string_view appName = "Quillorchard";
// The desktop entry of the app, so that the desktop shows its name and icon.
inline constexpr std::string_view desktopEntry = "org.quillorchard.Quillorchard";
// The action key the server reports when the notification itself was clicked.
inline constexpr std::string_view defaultActionKey = "default";
inline constexpr std::uint32_t closedByUser = 2;

// The Notify action list, as key, label pairs: opening first, then the category's buttons in order.
std::vector<std::string> actions(const std::vector<NotificationCategory>& categories,
                                 std::string_view categoryIdentifier);
// The action identifier of an ActionInvoked key.
std::string actionIdentifierForKey(std::string_view key);
// The action identifier of a NotificationClosed reason; none when the close is not the user's answer.
std::optional<std::string> actionIdentifierForClose(std::uint32_t reason);

}  // namespace DesktopNotificationProtocol

}  // namespace quillorchard
