#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"

namespace quillorchard {

// The token as two upper-case hexadecimal digits per byte, in order, without separators.
std::string deviceTokenText(const std::vector<std::uint8_t>& token);

// The application's delegate: answers the one scene configuration and relays the answers to
// notifications that reach the app into the shared container for the host.
class AppDelegate final : public ui::ApplicationDelegate {
  public:
    bool applicationWillFinishLaunching() override;
    bool applicationDidFinishLaunching() override;
    ui::SceneConfiguration configurationForConnectingSceneSession(const ui::SceneSession& session) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        const std::vector<std::uint8_t>& token) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error) override;
};

}  // namespace quillorchard
