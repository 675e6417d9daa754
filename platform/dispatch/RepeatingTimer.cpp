/*
 * Runs a block every interval on the main queue's context. scheduled sets the first deadline and
 * calls scheduleNext, whose handler holds a shared reference to the timer. Each firing moves the
 * deadline on by one interval, runs the block and waits again unless the timer was invalidated.
 * invalidate clears the flag and cancels the wait, so the pending handler returns and drops its
 * reference.
 */
#include "platform/dispatch/RepeatingTimer.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace quillorchard {

RepeatingTimer::RepeatingTimer(std::chrono::milliseconds interval, Block block)
    : interval_(interval), block_(std::move(block)), timer_(MainQueue::shared().context()) {}

std::shared_ptr<RepeatingTimer> RepeatingTimer::scheduled(std::chrono::milliseconds interval, Block block) {
    auto timer = std::make_shared<RepeatingTimer>(interval, std::move(block));
    timer->timer_.expires_after(interval);
    timer->scheduleNext();
    return timer;
}

void RepeatingTimer::invalidate() {
    valid_ = false;
    timer_.cancel();
}

void RepeatingTimer::scheduleNext() {
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || !self->valid_) {
            return;
        }
        // Counted from the planned fire time, so a slow block does not make the timer drift.
        self->timer_.expires_at(self->timer_.expiry() + self->interval_);
        self->block_(*self);
        if (self->valid_) {
            self->scheduleNext();
        }
    });
}

}  // namespace quillorchard
