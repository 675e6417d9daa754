#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/values/URL.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quillorchard::ui {

class DocumentPickerViewController;

// The kinds of item a picker offers.
enum class ContentType { folder };

// Told once how a presented picker ended. Called on the main thread.
class DocumentPickerDelegate {
  public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(DocumentPickerViewController& picker,
                                                      const std::vector<URL>& urls) = 0;
    virtual void documentPickerWasCancelled(DocumentPickerViewController& picker) = 0;
};

// The system's picker for opening one item in place. Shown by ViewController::present.
class DocumentPickerViewController {
  public:
    // Shows a picker over the parent window (none when the screen has no window) and later calls
    // didPick or wasCancelled on it.
    using Presenter =
        std::function<void(std::shared_ptr<DocumentPickerViewController> picker, GtkWindow* parent)>;

    explicit DocumentPickerViewController(ContentType contentType) : contentType_(contentType) {}

    // The picker holds its delegate weakly.
    void setDelegate(std::weak_ptr<DocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setDirectoryURL(std::optional<URL> url) { directoryURL_ = std::move(url); }
    ContentType contentType() const { return contentType_; }
    const std::optional<URL>& directoryURL() const { return directoryURL_; }

    // The presenter's answers, passed on to the delegate.
    void didPick(const std::vector<URL>& urls);
    void wasCancelled();

    // The desktop's folder chooser (through the desktop portal where one runs), or what a test installed.
    static const Presenter& presenter();
    // Replaces the presenter; an empty one restores the desktop's chooser.
    static void setPresenter(Presenter presenter);

  private:
    ContentType contentType_;
    std::weak_ptr<DocumentPickerDelegate> delegate_;
    std::optional<URL> directoryURL_;
};

}  // namespace quillorchard::ui
