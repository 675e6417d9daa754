/*
 * Gives the notification code a logger named for the main bundle, under its own category.
 */
#pragma once

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"

namespace quillorchard {

inline Logger notificationLogger() {
    return Logger(std::string(mainBundleIdentifier()), "Quillorchard_Extension/Notification");
}

}  // namespace quillorchard
