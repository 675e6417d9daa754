#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DocumentPicker.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/WebView.hpp"

namespace quillorchard {

// The settings screen: the bundled page in a web view. The page asks through the "controller" channel
// to open the extension settings or to choose the downloads folder, which is stored as the bookmark
// that the host reads for every download. The page is told the chosen folder after every load and
// pick, and when the desktop cannot open the extension settings.
class ViewController final : public ui::ViewController,
                             public ui::NavigationDelegate,
                             public ui::ScriptMessageHandler,
                             public ui::DocumentPickerDelegate {
  public:
    // Empty until the view is loaded.
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

    void webViewDidFinishNavigation(ui::WebView& webView) override;
    void userContentControllerDidReceiveScriptMessage(ui::UserContentController& controller,
                                                      const ui::ScriptMessage& message) override;
    void documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController& picker,
                                              const std::vector<URL>& urls) override;
    void documentPickerWasCancelled(ui::DocumentPickerViewController& picker) override;

  protected:
    void loadView() override;
    void viewDidLoad() override;

  private:
    std::shared_ptr<ViewController> self();
    void openExtensionSettings();
    void selectDownloadsFolder();
    // Calls the page's showDownloadsFolder with the folder's path, or null when none is chosen.
    void showDownloadsFolder(const std::optional<URL>& folder);
    void showStatus(const std::string& text);

    std::shared_ptr<ui::WebView> webView_;
};

}  // namespace quillorchard
