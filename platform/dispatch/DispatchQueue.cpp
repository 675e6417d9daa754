/*
 * Runs blocks on an Asio executor: async posts a block, asyncAfter posts it once a timer fires,
 * and sync posts it and then blocks the caller until it has run. The serial queues made here share
 * one two-thread pool, and each one sits on its own strand, so that its blocks never overlap.
 */
#include "platform/dispatch/DispatchQueue.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <future>
#include <memory>

namespace quillorchard {

DispatchQueue::DispatchQueue(asio::any_io_executor executor, std::atomic<std::size_t>* waiting)
    : executor_(std::move(executor)), waiting_(waiting) {}

void DispatchQueue::async(Block block) const {
    if (waiting_ == nullptr) {
        asio::post(executor_, std::move(block));
        return;
    }
    // The count rises before the post and falls as the block starts, so a reader sees every posted
    // block that has not yet begun.
    waiting_->fetch_add(1, std::memory_order_relaxed);
    asio::post(executor_, [waiting = waiting_, block = std::move(block)] {
        waiting->fetch_sub(1, std::memory_order_relaxed);
        block();
    });
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) const {
    // The handler holds a share of the timer, which keeps the timer alive until the wait ends; an
    // error from the wait, such as an aborted one, skips the block.
    auto timer = std::make_shared<asio::steady_timer>(executor_, delay);
    timer->async_wait([timer, block = std::move(block)](const std::error_code& error) {
        if (!error) {
            block();
        }
    });
}

void DispatchQueue::sync(const Block& block) const {
    std::promise<void> done;
    // The captured references stay valid because the caller waits below until the block has
    // finished.
    async([&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            // An exception from the block is carried to the waiting caller, where get() rethrows
            // it.
            done.set_exception(std::current_exception());
        }
    });
    // Called from a block of the same queue, this waits forever, because the posted block cannot
    // start.
    done.get_future().get();
}

namespace {

asio::thread_pool& queuePool() {
    // Two threads serve every serial queue, and the strands keep each queue's blocks in order.
    static asio::thread_pool pool(2);
    return pool;
}

}  // namespace

DispatchQueue makeSerialQueue() {
    return DispatchQueue(asio::make_strand(queuePool().get_executor()));
}

}  // namespace quillorchard
