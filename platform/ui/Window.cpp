/*
 * Creates a top-level GTK window, keeps its own reference to it, and tracks whether GTK has
 * already destroyed it, so that it is destroyed only once. The root view controller is held here,
 * and its view, loaded on demand, becomes the window's child.
 */
#include "platform/ui/Window.hpp"

#include <gtk/gtk.h>

namespace quillorchard::ui {

namespace {

constexpr int defaultWidth = 880;
constexpr int defaultHeight = 760;

}  // namespace

Window::Window(const std::string& title) {
    GApplication* application = g_application_get_default();
    GtkWidget* window = GTK_IS_APPLICATION(application)
                            ? gtk_application_window_new(GTK_APPLICATION(application))
                            : gtk_window_new();
    // Sinking gives this object a reference of its own, so window_ stays valid even after GTK
    // destroys the window.
    window_ = GTK_WINDOW(g_object_ref_sink(window));
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, defaultWidth, defaultHeight);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Window* self) { self->destroyed_ = true; }),
                             this);
}

Window::~Window() {
    // Disconnected first, so the destroy signal no longer reaches this object.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!destroyed_) {
        gtk_window_set_child(window_, nullptr);
        gtk_window_destroy(window_);
    }
    g_object_unref(window_);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    rootViewController_ = std::move(controller);
    gtk_window_set_child(window_, rootViewController_ ? rootViewController_->view().widget() : nullptr);
}

void Window::makeKeyAndVisible() {
    gtk_window_present(window_);
}

}  // namespace quillorchard::ui
