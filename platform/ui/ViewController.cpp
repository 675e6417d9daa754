/*
 * Loads a screen's view lazily on first access, then presents document pickers over the window
 * that this view sits in.
 */
#include "platform/ui/ViewController.hpp"

#include <gtk/gtk.h>

#include "platform/ui/DocumentPicker.hpp"

namespace quillorchard::ui {

View& ViewController::view() {
    if (!view_) {
        loadView();
        viewDidLoad();
    }
    return *view_;
}

void ViewController::loadView() {
    setView(std::make_shared<View>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
}

void ViewController::present(std::shared_ptr<DocumentPickerViewController> picker, bool) {
    // The root is a window only once the view has been placed in one; otherwise the presenter gets
    // null.
    GtkRoot* root = gtk_widget_get_root(view().widget());
    DocumentPickerViewController::presenter()(std::move(picker),
                                              GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
}

}  // namespace quillorchard::ui
