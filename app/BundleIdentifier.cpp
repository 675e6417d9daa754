/*
 * Fixes the bundle identifier and executable name that the app's loggers and manifest are built
 * from.
 */
#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

std::string_view mainBundleIdentifier() {
    return "org.quillorchard.Quillorchard";
}

std::string_view mainBundleExecutableName() {
    return "Quillorchard";
}

}  // namespace quillorchard
