/*
 * Drives the settings page shown in a web view. loadView creates the web view. viewDidLoad then
 * registers this controller for navigation and for the page's "controller" messages, and loads
 * Main.html from the bundle. Each finished navigation shows the stored downloads folder. A page
 * message either opens the extension settings or presents a folder picker, and a successful pick
 * is stored and shown again. Updates reach the page as JavaScript calls whose arguments are
 * printed as JSON.
 */
#include "app/ViewController.hpp"

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/ui/Application.hpp"
#include "shared/DownloadsFolder.hpp"
#include "shared/SharedUtilities.hpp"

namespace quillorchard {

namespace {

Logger viewControllerLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/ViewController");
}

}  // namespace

std::shared_ptr<ViewController> ViewController::self() {
    // This works only while the controller is owned by a shared_ptr; the delegate and message
    // handler registered below come from here.
    return std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::loadView() {
    webView_ = std::make_shared<ui::WebView>();
    setView(webView_);
}

void ViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    webView_->setNavigationDelegate(self());
    webView_->scrollView().setScrollEnabled(false);
    webView_->userContentController().addScriptMessageHandler(self(), "controller");
    const std::optional<URL> page = mainBundleURLForResource("Main", "html");
    // Without the page there is nothing to show, so the view stays blank and the expected path is
    // logged.
    if (!page) {
        viewControllerLogger().error("viewDidLoad: the page %s is missing",
                                     mainBundleResourceURL().absoluteString() + "Main.html");
        return;
    }
    webView_->loadFileURL(*page, mainBundleResourceURL());
}

void ViewController::webViewDidFinishNavigation(ui::WebView& webView) {
    webView.evaluateJavaScript("show('ios')");
    // Having none chosen yet is no error, so nothing is logged for it.
    Result<URL> chosen = chosenDownloadsFolder();
    // A failed lookup is shown as no folder, which the page receives as null.
    showDownloadsFolder(chosen ? std::optional(std::move(chosen.value())) : std::nullopt);
}

void ViewController::showDownloadsFolder(const std::optional<URL>& folder) {
    // Printing through JSON quotes and escapes the path, so quotes or backslashes in it cannot
    // break the script text.
    const Json path = folder ? Json(folder->filePath().string()) : Json();
    webView_->evaluateJavaScript("showDownloadsFolder(" + printed(path) + ")");
}

void ViewController::showStatus(const std::string& text) {
    webView_->evaluateJavaScript("showStatus(" + printed(Json(text)) + ")");
}

void ViewController::userContentControllerDidReceiveScriptMessage(ui::UserContentController&,
                                                                  const ui::ScriptMessage& message) {
    // Bodies that are not strings, and unknown strings, are ignored.
    if (!message.body.is_string()) {
        return;
    }
    const auto& body = message.body.get_ref<const std::string&>();
    if (body == "open-preferences") {
        openExtensionSettings();
    } else if (body == "select-downloads-folder") {
        selectDownloadsFolder();
    }
}

void ViewController::openExtensionSettings() {
    const std::optional<URL> url = URL::parse("App-prefs:Safari&path=WEB_EXTENSIONS");
    // "Ready." is shown as soon as the open is requested, without waiting for the settings to
    // appear.
    if (url && ui::Application::shared().canOpenURL(*url)) {
        ui::Application::shared().openURL(*url);
        showStatus("Ready.");
    } else {
        showStatus("Nothing on this desktop opens the extension settings.");
    }
}

void ViewController::selectDownloadsFolder() {
    std::optional<URL> start = readDownloadsFolder();
    // The picker starts at the stored folder, or at the sandbox directory when none is stored.
    if (!start) {
        start = getAppSandboxDirectory();
    }
    auto picker = std::make_shared<ui::DocumentPickerViewController>(ui::ContentType::folder);
    picker->setDelegate(self());
    picker->setDirectoryURL(start);
    present(std::move(picker), true);
}

void ViewController::documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController&,
                                                          const std::vector<URL>& urls) {
    const Logger logger = viewControllerLogger();
    // Only the first picked URL is used. An empty pick or a failed store is logged as a failure
    // and leaves the page unchanged.
    if (!urls.empty()) {
        const URL& picked = urls.front();
        logger.debug("getDownloadFolder: document picker selected %s", picked.absoluteString());
        if (storeDownloadsFolder(picked)) {
            showDownloadsFolder(picked);
            return;
        }
    }
    logger.info("getDownloadFolder: document picker failed");
}

void ViewController::documentPickerWasCancelled(ui::DocumentPickerViewController&) {
    viewControllerLogger().info("getDownloadFolder: document picker cancelled");
}

}  // namespace quillorchard
