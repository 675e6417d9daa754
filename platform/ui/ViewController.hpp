#pragma once

#include <memory>

#include "platform/ui/View.hpp"

namespace quillorchard::ui {

class DocumentPickerViewController;

// Owns one screen's view, loaded on first use. Subclasses make their view in loadView and set it up
// in viewDidLoad. Lives on the main thread.
class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    ViewController() = default;
    virtual ~ViewController() = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    View& view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Shows the picker over the window of this screen; the picker stays alive until it has told its
    // delegate the outcome.
    void present(std::shared_ptr<DocumentPickerViewController> picker, bool animated);

  protected:
    // Makes the view; the default is an empty box.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

  private:
    std::shared_ptr<View> view_;
};

}  // namespace quillorchard::ui
