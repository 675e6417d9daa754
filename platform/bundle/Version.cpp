/*
 * Both strings take the QUILLORCHARD_VERSION macro, defined by the build.
 */
#include "platform/bundle/Version.hpp"

namespace quillorchard {

std::string_view projectVersion() {
    return QUILLORCHARD_VERSION;
}

std::string_view userAgent() {
    return "Quillorchard/" QUILLORCHARD_VERSION;
}

}  // namespace quillorchard
