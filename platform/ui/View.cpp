/*
 * Keeps one reference to its GTK widget from construction until destruction.
 */
#include "platform/ui/View.hpp"

#include <gtk/gtk.h>

namespace quillorchard::ui {

View::View(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}

View::~View() {
    g_object_unref(widget_);
}

}  // namespace quillorchard::ui
