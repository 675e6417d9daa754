#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/HostClient.hpp"

namespace quillorchard {

// Collects a host's events as the extension's scripts do: every poll acknowledges the record that
// the previous poll handed out. Use it from one thread.
class EventPoller {
  public:
    explicit EventPoller(HostClient& host) : host_(host) {}

    // One poll: the event it handed out; none when nothing waits or the host did not answer in time. A
    // hold lets the host keep the poll open until an event comes or the hold has passed.
    std::optional<Json> poll(std::chrono::milliseconds answerLimit = std::chrono::seconds(20),
                             std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // Polls until an event of the name comes, acknowledging the others on the way; none when the time
    // is up.
    std::optional<Json> next(const std::string& eventName, std::chrono::milliseconds limit);

  private:
    HostClient& host_;
    std::optional<std::int64_t> ack_;
};

}  // namespace quillorchard
