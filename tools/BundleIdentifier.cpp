#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

// The tool stores settings as the app does, so it logs as the app.
std::string_view mainBundleIdentifier() {
    return "org.quillorchard.Quillorchard";
}

std::string_view mainBundleExecutableName() {
    return "Quillorchard";
}

}  // namespace quillorchard
