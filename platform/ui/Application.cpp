#include "platform/ui/Application.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/notifications/DBusNotificationCenter.hpp"
#include "platform/process/ProcessEnd.hpp"
#include "platform/ui/Window.hpp"

namespace quillorchard::ui {

namespace {

struct ConnectedScene {
    std::shared_ptr<WindowSceneDelegate> delegate;
    std::unique_ptr<Window> window;
};

// Everything the main loop keeps between GTK's signals; lives for the duration of applicationMain.
struct RunningApplication {
    const ApplicationManifest& manifest;
    std::shared_ptr<ApplicationDelegate> delegate;
    std::unique_ptr<ConnectedScene> scene;
};

void launch(GtkApplication*, RunningApplication* running) {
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
    if (declared == scenes.end()) {
        Logger(std::string(mainBundleIdentifier()), std::string(mainBundleExecutableName()) + "/Application")
            .error("No scene is declared for the configuration %s", configuration.name);
        return;
    }
    auto scene = std::make_unique<ConnectedScene>();
    scene->delegate = declared->delegateClass();
    scene->window = std::make_unique<Window>(running.manifest.title);
    scene->window->setRootViewController(declared->initialViewController());
    scene->delegate->sceneWillConnectToSession(session);
    scene->window->makeKeyAndVisible();
    running.scene = std::move(scene);
}

void activate(GtkApplication*, RunningApplication* running) {
    if (running->scene) {
        running->scene->window->makeKeyAndVisible();
        return;
    }
    connectScene(*running);
}

}  // namespace

void applicationMain(int argc, char** argv, const ApplicationManifest& manifest) {
    // The desktop hands the app the answers that no running host will take any more.
    UserNotificationCenter::setCurrent(
        std::make_shared<DBusNotificationCenter>(DBusNotificationCenter::Answers::alsoThoseOfEndedProcesses));
    GtkApplication* application =
        gtk_application_new(manifest.bundleIdentifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    RunningApplication running{manifest, nullptr, nullptr};
    g_signal_connect(application, "startup", G_CALLBACK(launch), &running);
    g_signal_connect(application, "activate", G_CALLBACK(activate), &running);
    gtk_window_set_default_icon_name(manifest.bundleIdentifier.c_str());
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    running.scene.reset();
    g_object_unref(application);
    endProcess(status);
}

Application& Application::shared() {
    static Application application;
    return application;
}

bool Application::canOpenURL(const URL& url) const {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(url.scheme().c_str());
    if (handler == nullptr) {
        return false;
    }
    g_object_unref(handler);
    return true;
}

void Application::openURL(const URL& url) {
    g_app_info_launch_default_for_uri_async(url.absoluteString().c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quillorchard::ui
