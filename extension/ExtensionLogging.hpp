#pragma once

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"

namespace quillorchard {

// One for the process: requests come many times a second.
inline const Logger& handlerLogger() {
    static const Logger logger(std::string(mainBundleIdentifier()),
                               "Quillorchard_Extension/SafariWebExtensionHandler");
    return logger;
}

}  // namespace quillorchard
