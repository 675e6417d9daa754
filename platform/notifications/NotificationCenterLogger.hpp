#pragma once

#include "platform/logging/Logger.hpp"

namespace quillorchard {

// Where every notification centre of this process logs.
Logger notificationCenterLogger();

}  // namespace quillorchard
