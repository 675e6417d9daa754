#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillorchard {

// A notification that a process of this container handed to the notification server and that has not
// been answered or closed yet. The app relays answers to notifications whose posting host has ended.
struct PostedNotification {
    // The server's id and the server's unique bus name: ids are only unique per server instance.
    std::uint32_t daemonId = 0;
    std::string server;
    std::string identifier;
    pid_t process = 0;

    bool operator==(const PostedNotification&) const = default;
};

// One file per entry in the container's ".platform/posted-notifications" folder.
namespace PostedNotificationRegistry {

void add(const PostedNotification& notification);
void remove(const std::string& server, std::uint32_t daemonId);
// Entries that cannot be read are skipped.
std::vector<PostedNotification> list();

}  // namespace PostedNotificationRegistry

}  // namespace quillorchard
