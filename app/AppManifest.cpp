/*
 * Builds the app's declaration from its bundle identifier, its title, a factory for the delegate,
 * and one scene whose factory makes a fresh settings screen.
 */
#include "app/AppManifest.hpp"

#include "app/AppDelegate.hpp"
#include "app/ViewController.hpp"
#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

ui::ApplicationManifest appManifest() {
    return {
        std::string(mainBundleIdentifier()),
        "Quillorchard",
        [] { return std::make_shared<AppDelegate>(); },
        {{"Default Configuration", [] { return std::make_shared<ViewController>(); }}},
    };
}

}  // namespace quillorchard
