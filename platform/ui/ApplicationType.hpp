#pragma once

#include <gio/gio.h>

#include <string>

namespace quillorchard::ui {

// A new application, a GtkApplication when `withGtk`, that exports the notification service on its bus
// connection as it registers, so that the service is there from the moment the app owns its name.
GApplication* newApplication(const std::string& identifier, bool withGtk);

}  // namespace quillorchard::ui
