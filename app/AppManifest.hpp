#pragma once

#include "platform/ui/Application.hpp"

namespace quillorchard {

// The app's declaration: its delegate, its window title and the scene "Default Configuration" that
// shows the settings screen.
ui::ApplicationManifest appManifest();

}  // namespace quillorchard
