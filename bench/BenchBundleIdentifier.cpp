#include "platform/bundle/Bundle.hpp"

namespace quillorchard {

std::string_view mainBundleIdentifier() {
    return "org.quillorchard.Quillorchard.Benchmarks";
}

}  // namespace quillorchard
