#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/dispatch/DispatchQueue.hpp"

namespace quillorchard {

// The main queue and run loop: one io_context, run by the main thread in the programs and drained by
// hand in unit tests.
class MainQueue {
  public:
    static MainQueue& shared();

    DispatchQueue queue();
    asio::io_context& context() { return context_; }

    // True on the thread running the queue while no block posted through queue() waits to begin: work
    // done there and then comes after every block posted before it, as it would in a block of its own.
    bool isCurrentAndIdle();

    // Runs blocks and timers until stop() is called.
    void run();
    // Stops run() once the blocks posted before this call have run.
    void stop();

    // Runs the blocks that are ready, and those they post, then returns how many ran.
    std::size_t drain();
    // Runs blocks and timers for the given time.
    void runFor(std::chrono::milliseconds duration);

  private:
    MainQueue() = default;

    asio::io_context context_{1};
    std::atomic<std::size_t> waiting_ = 0;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
};

DispatchQueue mainQueue();

}  // namespace quillorchard
