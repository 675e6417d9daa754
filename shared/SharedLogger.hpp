#pragma once

#include <string>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"

namespace quillorchard {

// The logger of the SharedUtilities unit, in the running program's category.
inline Logger sharedLogger() {
    return Logger(std::string(mainBundleIdentifier()),
                  std::string(mainBundleExecutableName()) + "/SharedUtilities");
}

}  // namespace quillorchard
