#pragma once

#include <mutex>

namespace quillorchard {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
};

// The system version that run-time availability checks compare against. This layer provides the
// interfaces of system 17.0.
class ProcessInfo {
  public:
    static ProcessInfo& processInfo();

    OperatingSystemVersion operatingSystemVersion() const;
    bool isOperatingSystemAtLeast(OperatingSystemVersion version) const;
    // For tests of the branches taken on older systems.
    void setOperatingSystemVersion(OperatingSystemVersion version);

  private:
    mutable std::mutex mutex_;
    OperatingSystemVersion version_{17, 0, 0};
};

}  // namespace quillorchard
