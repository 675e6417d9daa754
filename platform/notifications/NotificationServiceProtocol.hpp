#pragma once

#include <string_view>

namespace quillorchard {

// The app's session-bus service that shows notifications for the hosts and hands each answer back to
// the host that showed it.
namespace NotificationServiceProtocol {

// The app's well-known name, which D-Bus activation starts it under.
inline constexpr std::string_view busName = "org.quillorchard.Quillorchard";
// The same path on both sides: the service's object, and each host's object that takes the answers.
inline constexpr std::string_view objectPath = "/org/quillorchard/Quillorchard/Notifications";
// Show(id, title, body, sound, category, buttons as (identifier, title)); Close(id).
inline constexpr std::string_view serviceInterface = "org.quillorchard.Quillorchard.Notifications";
// Answer(id, actionIdentifier), called by the service on the host that showed the notification.
inline constexpr std::string_view answerInterface = "org.quillorchard.Quillorchard.NotificationAnswers";
// The error a Show is refused with when the notification server refused or is missing; its message
// is the centre's error.
inline constexpr std::string_view refusedError = "org.quillorchard.Quillorchard.Error.Refused";

}  // namespace NotificationServiceProtocol

}  // namespace quillorchard
