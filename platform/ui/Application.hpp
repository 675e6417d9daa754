#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ViewController.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard::ui {

// The role of a scene that shows an ordinary application window.
inline constexpr std::string_view windowApplicationSessionRole = "windowApplication";

struct SceneSession {
    std::string role;
};

struct SceneConfiguration {
    std::string name;
    std::string sessionRole;
};

// The application's delegate, asked and told about the application's life. Called on the main thread.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationWillFinishLaunching() = 0;
    virtual bool applicationDidFinishLaunching() = 0;
    virtual SceneConfiguration configurationForConnectingSceneSession(const SceneSession& session) = 0;
};

// What the application declares about itself: its delegate class, its window title and, per scene
// configuration name, the scene's first screen.
struct ApplicationManifest {
    struct Scene {
        std::string configurationName;
        std::function<std::shared_ptr<ViewController>()> initialViewController;
    };

    std::string bundleIdentifier;
    std::string title;
    std::function<std::shared_ptr<ApplicationDelegate>()> delegateClass;
    std::vector<Scene> scenes;
};

// Runs the application main loop on GTK: launches, connects one window scene when activated (a second
// start of the program presents the same window in the first) and ends the process with its exit
// status. Started with --gapplication-service, as the bus activates it, it shows no window and is the
// notification service; then it runs without GTK where there is no display. Whenever no window is open
// and no notification waits for its answer, it ends after QUILLORCHARD_SERVICE_IDLE_SECONDS (default
// 60).
[[noreturn]] void applicationMain(int argc, char** argv, const ApplicationManifest& manifest);

// The running application's services.
class Application {
  public:
    static Application& shared();

    // Whether the desktop has a default handler for the URL's scheme.
    bool canOpenURL(const URL& url) const;
    // Hands the URL to the default handler of its scheme.
    void openURL(const URL& url);
};

}  // namespace quillorchard::ui
