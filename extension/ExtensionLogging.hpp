#pragma once

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"

namespace quillorchard {

inline Logger handlerLogger() {
    return Logger(std::string(mainBundleIdentifier()), "Quillorchard_Extension/SafariWebExtensionHandler");
}

}  // namespace quillorchard
