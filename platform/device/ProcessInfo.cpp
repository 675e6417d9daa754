/*
 * Holds one process-wide system version behind a mutex, so that tests can set it while
 * availability checks read it.
 */
#include "platform/device/ProcessInfo.hpp"

#include <tuple>

namespace quillorchard {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    std::lock_guard lock(mutex_);
    return version_;
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
    // One locked copy, so that the three parts compared all come from the same version.
    const OperatingSystemVersion running = operatingSystemVersion();
    // Compares major, then minor, then patch: a running 17.0.0 is at least 16.4.2 but not 17.0.1.
    return std::tie(running.majorVersion, running.minorVersion, running.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

void ProcessInfo::setOperatingSystemVersion(OperatingSystemVersion version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

}  // namespace quillorchard
