#pragma once

#include <string_view>

#include "platform/device/Device.hpp"

namespace quillorchard {

// The platform text the extension's scripts are told, by user-interface idiom.
std::string_view platformText(UserInterfaceIdiom idiom);
// The platform text of the running device.
std::string_view platformName();

}  // namespace quillorchard
