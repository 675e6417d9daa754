/*
 * Gives the benchmarks a bundle identifier and executable name of their own, apart from the app's.
 */
#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

std::string_view mainBundleIdentifier() {
    return "org.quillorchard.Quillorchard.Benchmarks";
}

std::string_view mainBundleExecutableName() {
    return "Quillorchard_Extension";
}

}  // namespace quillorchard
