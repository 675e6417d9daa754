#pragma once

#include <atomic>

namespace quillorchard {

// Raw values as the system numbers them; any other number may arrive too.
enum class UserInterfaceIdiom : int {
    unspecified = -1,
    phone = 0,
    pad = 1,
    tv = 2,
    carPlay = 3,
    mac = 5,
    vision = 6,
};

class Device {
  public:
    static Device& current();

    // A desktop reports the mac idiom.
    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_.load(); }
    // For tests that stand in for other devices.
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_.store(idiom); }

  private:
    std::atomic<UserInterfaceIdiom> idiom_{UserInterfaceIdiom::mac};
};

}  // namespace quillorchard
