#pragma once

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace quillorchard {

// A serial queue of blocks over an Asio executor: the main queue's io_context, or a strand on the
// queue pool. Blocks posted from any thread run one at a time, in the order they were posted.
class DispatchQueue {
  public:
    using Block = std::function<void()>;

    // A block posted through a queue given `waiting` counts itself there until it begins.
    explicit DispatchQueue(asio::any_io_executor executor, std::atomic<std::size_t>* waiting = nullptr);

    void async(Block block) const;
    void asyncAfter(std::chrono::milliseconds delay, Block block) const;
    // Runs the block on the queue and waits for it. Never call it from a block of the same queue.
    void sync(const Block& block) const;

  private:
    asio::any_io_executor executor_;
    std::atomic<std::size_t>* waiting_;
};

// A queue of its own on the shared pool. A concurrent queue with barriers is one of these too: with
// every block exclusive, barrier blocks and waited-for reads keep their ordering guarantees.
DispatchQueue makeSerialQueue();

}  // namespace quillorchard
