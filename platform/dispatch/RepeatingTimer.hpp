#pragma once

#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace quillorchard {

// A timer on the main run loop that fires every interval until invalidated. While it is valid the run
// loop keeps it alive. Use it from the main queue only.
class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
  public:
    using Block = std::function<void(RepeatingTimer&)>;

    static std::shared_ptr<RepeatingTimer> scheduled(std::chrono::milliseconds interval, Block block);

    void invalidate();
    bool isValid() const { return valid_; }

    RepeatingTimer(std::chrono::milliseconds interval, Block block);

  private:
    void scheduleNext();

    std::chrono::milliseconds interval_;
    Block block_;
    asio::steady_timer timer_;
    bool valid_ = true;
};

}  // namespace quillorchard
