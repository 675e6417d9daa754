/*
 * Runs a GApplication main loop for an app described by an ApplicationManifest. applicationMain
 * installs the D-Bus notification centre, decides whether GTK is usable, builds the application
 * through newApplication and connects its startup and activate signals to launch and activate,
 * which share one RunningApplication on the stack. Startup creates the delegate and tells it that
 * launching finished. Activate either presents the existing window again, or asks the delegate for
 * a scene configuration and builds a window from the matching declared scene. Application wraps
 * GIO's default URI handlers.
 */
#include "platform/ui/Application.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/process/ProcessEnd.hpp"
#include "platform/ui/ApplicationType.hpp"
#include "platform/ui/Window.hpp"

namespace quillorchard::ui {

namespace {

constexpr unsigned defaultIdleSeconds = 60;

Logger applicationLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/Application");
}

// Everything the main loop keeps between GTK's signals; lives for the duration of applicationMain.
struct RunningApplication {
    const ApplicationManifest& manifest;
    // Without a display the service runs without GTK, and no window can be shown.
    bool withGtk;
    std::shared_ptr<ApplicationDelegate> delegate;
    std::unique_ptr<Window> window;
};

// Starts after argv[0], so only an explicit argument can select service mode.
bool startedAsService(int argc, char** argv) {
    return std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::strcmp(argument, "--gapplication-service") == 0;
    });
}

unsigned idleSeconds() {
    const char* configured = std::getenv("QUILLORCHARD_SERVICE_IDLE_SECONDS");
    if (configured == nullptr) {
        return defaultIdleSeconds;
    }
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(configured, &end, 10);
    // Accepts only a whole decimal number of at most 86400; empty text, trailing characters or
    // larger values fall back to 60, so "30s" gives 60 while "0" gives 0.
    return *configured != '\0' && *end == '\0' && seconds <= 86400 ? unsigned(seconds) : defaultIdleSeconds;
}

void launch(GApplication*, RunningApplication* running) {
    // The delegate is created at startup, and connectScene relies on it being set.
    running->delegate = running->manifest.delegateClass();
    running->delegate->applicationWillFinishLaunching();
    running->delegate->applicationDidFinishLaunching();
}

void connectScene(RunningApplication& running) {
    const SceneSession session{std::string(windowApplicationSessionRole)};
    const SceneConfiguration configuration =
        running.delegate->configurationForConnectingSceneSession(session);
    const auto& scenes = running.manifest.scenes;
    const auto declared =
        std::find_if(scenes.begin(), scenes.end(), [&](const ApplicationManifest::Scene& scene) {
            return scene.configurationName == configuration.name;
        });
    // An undeclared configuration name leaves window empty, so the next activate tries
    // connectScene again.
    if (declared == scenes.end()) {
        applicationLogger().error("No scene is declared for the configuration %s", configuration.name);
        return;
    }
    running.window = std::make_unique<Window>(running.manifest.title);
    running.window->setRootViewController(declared->initialViewController());
    running.window->makeKeyAndVisible();
}

void activate(GApplication*, RunningApplication* running) {
    if (!running->withGtk) {
        applicationLogger().error("No display to show the window on");
        return;
    }
    if (running->window) {
        running->window->makeKeyAndVisible();
        return;
    }
    connectScene(*running);
}

}  // namespace

void applicationMain(int argc, char** argv, const ApplicationManifest& manifest) {
    // The desktop hands the app the answers that no running host will take any more.
    UserNotificationCenter::setCurrent(
        std::make_shared<DBusNotificationCenter>(DBusNotificationCenter::Answers::alsoThoseOfEndedProcesses));
    // gtk_init_check is called only in service mode; otherwise GTK is always used.
    const bool withGtk = !startedAsService(argc, argv) || gtk_init_check();
    GApplication* application = newApplication(manifest.bundleIdentifier, withGtk);
    // Seconds to milliseconds: the default 60 gives 60000.
    g_application_set_inactivity_timeout(application, idleSeconds() * 1000);
    // Signal handlers get this stack object's address, which stays valid because the object
    // outlives g_application_run.
    RunningApplication running{manifest, withGtk, nullptr, nullptr};
    g_signal_connect(application, "startup", G_CALLBACK(launch), &running);
    g_signal_connect(application, "activate", G_CALLBACK(activate), &running);
    if (withGtk) {
        gtk_window_set_default_icon_name(manifest.bundleIdentifier.c_str());
    }
    const int status = g_application_run(application, argc, argv);
    // endProcess does not return, so running's members are never destroyed on their own; the
    // window is reset here, before the application is released.
    running.window.reset();
    g_object_unref(application);
    endProcess(status);
}

Application& Application::shared() {
    static Application application;
    return application;
}

bool Application::canOpenURL(const URL& url) const {
    // Only the handler's existence matters, so the returned reference is dropped at once.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(url.scheme().c_str());
    if (handler == nullptr) {
        return false;
    }
    g_object_unref(handler);
    return true;
}

void Application::openURL(const URL& url) {
    // No launch context, cancellable or callback is passed, so a failed launch goes unreported.
    g_app_info_launch_default_for_uri_async(url.absoluteString().c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quillorchard::ui
