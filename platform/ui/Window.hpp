#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quillorchard::ui {

// A top-level window showing the view of its root view controller.
class Window {
  public:
    // A window of the running application, or a plain one when there is none (tests).
    explicit Window(const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void makeKeyAndVisible();

    GtkWindow* gtkWindow() const { return window_; }

  private:
    GtkWindow* window_;
    // The user closed it and GTK destroyed it already.
    bool destroyed_ = false;
    std::shared_ptr<ViewController> rootViewController_;
};

}  // namespace quillorchard::ui
