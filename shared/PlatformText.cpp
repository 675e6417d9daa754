#include "shared/PlatformText.hpp"

namespace quillorchard {

std::string_view platformText(UserInterfaceIdiom idiom) {
    switch (idiom) {
        case UserInterfaceIdiom::unspecified:
            return "unspecified";
        case UserInterfaceIdiom::phone:
            return "ios";
        case UserInterfaceIdiom::pad:
            return "ipados";
        case UserInterfaceIdiom::tv:
            return "tvos";
        case UserInterfaceIdiom::carPlay:
            return "carplay";
        // The mac idiom has no text of its own: the extension runs there as a pad app.
        case UserInterfaceIdiom::mac:
            return "ipados";
        case UserInterfaceIdiom::vision:
            return "visionos";
    }
    return "unknown";
}

std::string_view platformName() {
    return platformText(Device::current().userInterfaceIdiom());
}

}  // namespace quillorchard
