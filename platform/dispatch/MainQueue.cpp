/*
 * Uses one io_context as the process's main queue. run() keeps it alive with a work guard until
 * stop(), and drain() and runFor() let tests step it by hand.
 */
#include "platform/dispatch/MainQueue.hpp"

#include <asio/post.hpp>

namespace quillorchard {

MainQueue& MainQueue::shared() {
    static MainQueue queue;
    return queue;
}

DispatchQueue MainQueue::queue() {
    return DispatchQueue(context_.get_executor(), &waiting_);
}

bool MainQueue::isCurrentAndIdle() {
    // Being on the running thread is not enough, because a posted block that has not yet begun
    // would run after anything done here.
    return context_.get_executor().running_in_this_thread() && waiting_.load(std::memory_order_relaxed) == 0;
}

void MainQueue::run() {
    // The guard keeps run() from returning while no block is ready, and restart() clears an
    // earlier stop.
    keepRunning_.emplace(context_.get_executor());
    context_.restart();
    context_.run();
}

void MainQueue::stop() {
    // Posted rather than done at once, so the blocks already queued run before the guard is
    // dropped.
    asio::post(context_, [this] {
        keepRunning_.reset();
        context_.stop();
    });
}

std::size_t MainQueue::drain() {
    std::size_t total = 0;
    for (;;) {
        // Each poll that runs out of work leaves the context stopped, so it must be restarted
        // before the next poll.
        context_.restart();
        const std::size_t ran = context_.poll();
        if (ran == 0) {
            return total;
        }
        total += ran;
    }
}

void MainQueue::runFor(std::chrono::milliseconds duration) {
    context_.restart();
    context_.run_for(duration);
}

DispatchQueue mainQueue() {
    return MainQueue::shared().queue();
}

}  // namespace quillorchard
