/*
 * Handles the app's launch, scene and notification callbacks. Before launch finishes, it registers
 * itself as the notification center's delegate through a weak reference. A notification shown
 * while the app is open plays a sound and goes to the list. A user's response is passed to the
 * notification service with its action and a callback that records both through addNotification.
 */
#include "app/AppDelegate.hpp"

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/ui/NotificationService.hpp"
#include "shared/NotificationRecords.hpp"

namespace quillorchard {

namespace {

Logger appDelegateLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/AppDelegate");
}

}  // namespace

bool AppDelegate::applicationWillFinishLaunching() {
    // weak_from_this is empty unless this delegate is owned by a shared_ptr, as the manifest's
    // factory makes it.
    UserNotificationCenter::current()->setDelegate(weak_from_this());
    return true;
}

bool AppDelegate::applicationDidFinishLaunching() {
    return true;
}

ui::SceneConfiguration AppDelegate::configurationForConnectingSceneSession(const ui::SceneSession& session) {
    // Every session gets the one configuration the manifest declares, keeping the session's own
    // role.
    return {"Default Configuration", session.role};
}

void AppDelegate::willPresentNotification(UserNotificationCenter&, const Notification& notification,
                                          std::function<void(PresentationOptions)> completionHandler) {
    appDelegateLogger().debug("willPresent notification %s", notification.request.identifier);
    completionHandler(PresentationOptions::sound | PresentationOptions::list);
}

void AppDelegate::didReceiveNotificationResponse(UserNotificationCenter&,
                                                 const NotificationResponse& response,
                                                 std::function<void()> completionHandler) {
    const std::string& id = response.notification.request.identifier;
    appDelegateLogger().debug("User clicked on notification %s with action %s", id,
                              response.actionIdentifier);
    // The callback captures copies of both strings, so it stays valid if it runs after this method
    // returns and the response is gone.
    ui::NotificationService::handAnswerToPoster(
        id, response.actionIdentifier,
        [id, actionIdentifier = response.actionIdentifier] { addNotification(id, actionIdentifier); });
    // The completion handler runs right after the hand-over and does not wait for the callback.
    completionHandler();
}

}  // namespace quillorchard
