#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillorchard {

// Raw values as the system code reports them.
enum class AuthorizationStatus : int {
    notDetermined = 0,
    denied = 1,
    authorized = 2,
    provisional = 3,
    ephemeral = 4
};

// Bit sets; the values are those the system code names in its logs and tables.
enum class AuthorizationOptions : std::uint32_t { badge = 1, sound = 2, alert = 4 };
enum class PresentationOptions : std::uint32_t {
    none = 0,
    badge = 1,
    sound = 2,
    alert = 4,
    list = 8,
    banner = 16
};
enum class NotificationActionOptions : std::uint32_t {
    none = 0,
    authenticationRequired = 1,
    destructive = 2,
    foreground = 4
};

constexpr PresentationOptions operator|(PresentationOptions a, PresentationOptions b) {
    return PresentationOptions(std::uint32_t(a) | std::uint32_t(b));
}
constexpr bool contains(PresentationOptions set, PresentationOptions option) {
    return (std::uint32_t(set) & std::uint32_t(option)) != 0;
}
constexpr AuthorizationOptions operator|(AuthorizationOptions a, AuthorizationOptions b) {
    return AuthorizationOptions(std::uint32_t(a) | std::uint32_t(b));
}

// The answers that are not buttons: the user opened the notification, or dismissed it.
inline constexpr std::string_view NotificationDefaultActionIdentifier = "default";
inline constexpr std::string_view NotificationDismissActionIdentifier = "dismiss";

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
    // Why no notification can be shown now, whatever the status says; none while one can be.
    std::optional<std::string> unavailable;
};

struct NotificationSound {
    static NotificationSound defaultSound() { return {}; }
};

struct MutableNotificationContent {
    std::string title;
    std::string body;
    // No sound when unset.
    std::optional<NotificationSound> sound;
    std::string categoryIdentifier;
};

struct TimeIntervalNotificationTrigger {
    std::chrono::milliseconds timeInterval{0};
    bool repeats = false;
};

struct NotificationRequest {
    std::string identifier;
    MutableNotificationContent content;
    TimeIntervalNotificationTrigger trigger;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
    NotificationActionOptions options = NotificationActionOptions::none;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
};

struct Notification {
    NotificationRequest request;
};

struct NotificationResponse {
    Notification notification;
    std::string actionIdentifier;
};

}  // namespace quillorchard
