/*
 * Translates between the app's notification model and the desktop notification protocol. It builds
 * the flat action list that a Notify call sends, and it maps the action keys and close reasons
 * that the server reports back to the app's action identifiers.
 */
#include "platform/notifications/DesktopNotificationProtocol.hpp"

#include <algorithm>

namespace quillorchard::DesktopNotificationProtocol {

std::vector<std::string> actions(const std::vector<NotificationCategory>& categories,
                                 std::string_view categoryIdentifier) {
    // The list alternates key and label, so the opening pair always comes first; a category with
    // two buttons gives six entries.
    std::vector<std::string> list = {std::string(defaultActionKey), "Open"};
    const auto category =
        std::find_if(categories.begin(), categories.end(),
                     [&](const NotificationCategory& c) { return c.identifier == categoryIdentifier; });
    // An identifier that no category has leaves only the opening pair.
    if (category != categories.end()) {
        for (const NotificationAction& action : category->actions) {
            list.push_back(action.identifier);
            list.push_back(action.title);
        }
    }
    return list;
}

std::string actionIdentifierForKey(std::string_view key) {
    // The server's default key becomes the app's default identifier. Any other key is a button
    // identifier as sent in the list, and it passes through unchanged.
    return std::string(key == defaultActionKey ? NotificationDefaultActionIdentifier : key);
}

std::optional<std::string> actionIdentifierForClose(std::uint32_t reason) {
    // Only a close by the user counts as an answer, a dismissal; any other reason yields none.
    if (reason != closedByUser) {
        return std::nullopt;
    }
    return std::string(NotificationDismissActionIdentifier);
}

}  // namespace quillorchard::DesktopNotificationProtocol
