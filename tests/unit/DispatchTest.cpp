/*
 * Exercises the dispatch layer: the process-wide main queue, serial queues from makeSerialQueue,
 * and RepeatingTimer. Blocks on the main queue run only while a test drains it through the fixture
 * or runs it with run or runFor. Timers and delayed blocks fire inside those calls.
 * expectOrderPerThread is shared by the main-queue and serial-queue tests. It posts from several
 * threads, lets the caller's runQueue step execute everything, and then checks exclusivity and
 * per-thread order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/RepeatingTimer.hpp"
#include "support/Fixtures.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

// Blocks posted from several threads run one at a time, each thread's blocks in the order posted.
void expectOrderPerThread(const DispatchQueue& queue, const std::function<void()>& runQueue) {
    // 4 threads of 500 blocks each put 2000 blocks on the queue, so posts from different threads
    // interleave.
    constexpr int threads = 4;
    constexpr int blocksPerThread = 500;
    std::vector<std::vector<int>> seen(threads);
    // running counts the blocks executing at this moment. A block that finds it already above zero
    // proves that two blocks overlapped.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < blocksPerThread; ++i) {
                queue.async([&, t, i] {
                    if (running.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    // seen[t] is written without a lock. This holds only because the queue runs
                    // one block at a time, which the overlap flag checks.
                    seen[t].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    // Every poster has finished before runQueue starts, so the blocks are all queued and the check
    // covers ordering, not running while posting.
    for (auto& poster : posters) {
        poster.join();
    }
    runQueue();
    EXPECT_FALSE(overlapped);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(blocksPerThread));
        for (int i = 0; i < blocksPerThread; ++i) {
            // Thread t posted the values 0 to 499 in order, so position i must hold i, whatever
            // the interleaving with other threads.
            ASSERT_EQ(seen[t][i], i);
        }
    }
}

TEST(MainQueueTest, BlocksFromAnyThreadRunInPostingOrder) {
    expectOrderPerThread(mainQueue(), [] { testing::drainMainQueue(); });
}

TEST(MainQueueTest, RunReturnsAfterTheBlocksPostedBeforeStop) {
    std::vector<int> ran;
    MainQueue& main = MainQueue::shared();
    std::thread other([&] {
        main.queue().async([&] { ran.push_back(1); });
        main.queue().async([&] { ran.push_back(2); });
        // stop is posted after both asyncs from the same thread, so run must execute 1 and 2
        // before it returns.
        main.stop();
    });
    main.run();
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// The queue counts as idle only while it is running a block and no other block is waiting behind
// it.
TEST(MainQueueTest, IsCurrentAndIdleOnlyInsideABlockWithNothingPostedBeforeIt) {
    MainQueue& main = MainQueue::shared();
    EXPECT_FALSE(main.isCurrentAndIdle()) << "outside the queue";
    std::vector<bool> seen;
    mainQueue().async([&] {
        seen.push_back(main.isCurrentAndIdle());
        mainQueue().async([&] { seen.push_back(main.isCurrentAndIdle()); });
        seen.push_back(main.isCurrentAndIdle());
    });
    // join returns before any draining, so this block is queued behind the outer block and ahead
    // of the nested one the outer block posts later. That gives the order outer, other thread,
    // nested.
    std::thread([&] { mainQueue().async([&] { seen.push_back(main.isCurrentAndIdle()); }); }).join();
    testing::drainMainQueue();
    // Every block but the last has another waiting behind it.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false, true}));
}

// The 60ms block is posted first, but the order of due times decides, so the 20ms block must run
// first.
TEST(MainQueueTest, DelayedBlocksRunAfterTheirDelayInDelayOrder) {
    std::vector<int> ran;
    mainQueue().asyncAfter(60ms, [&] { ran.push_back(2); });
    mainQueue().asyncAfter(20ms, [&] { ran.push_back(1); });
    // A drain runs only blocks that are already due, so neither delayed block may have run yet.
    testing::drainMainQueue();
    EXPECT_TRUE(ran.empty());
    MainQueue::shared().runFor(500ms);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(RepeatingTimerTest, FiresUntilInvalidated) {
    int fired = 0;
    // The callback receives the timer itself, so it can invalidate from inside. Without that call,
    // 500ms at a 10ms period would give far more than three firings.
    auto timer = RepeatingTimer::scheduled(10ms, [&](RepeatingTimer& self) {
        if (++fired == 3) {
            self.invalidate();
        }
    });
    MainQueue::shared().runFor(500ms);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(RepeatingTimerTest, StopsWhenInvalidatedFromOutside) {
    int fired = 0;
    auto timer = RepeatingTimer::scheduled(10ms, [&](RepeatingTimer&) { ++fired; });
    // 35ms at a 10ms period allows about three firings. Only at least one is demanded, to tolerate
    // scheduling delays.
    MainQueue::shared().runFor(35ms);
    timer->invalidate();
    const int firedBefore = fired;
    // After invalidate, another 50ms of running must add no firing at all.
    MainQueue::shared().runFor(50ms);
    EXPECT_GE(firedBefore, 1);
    EXPECT_EQ(fired, firedBefore);
}

TEST(SerialQueueTest, BlocksRunExclusivelyInPostingOrderAndSyncWaits) {
    const DispatchQueue queue = makeSerialQueue();
    // An empty sync returns only after every block queued before it. It therefore serves as the
    // serial queue's drain step.
    expectOrderPerThread(queue, [&] { queue.sync([] {}); });

    int value = 0;
    queue.async([&] { value = 1; });
    int read = -1;
    // sync is queued behind the earlier async, so it must read 1 and never the initial 0.
    queue.sync([&] { read = value; });
    EXPECT_EQ(read, 1);
}

TEST(SerialQueueTest, SyncPassesExceptionsBack) {
    const DispatchQueue queue = makeSerialQueue();
    // The exception thrown inside the block must reach the caller of sync instead of being lost on
    // the queue.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(SerialQueueTest, DelayedBlocksRunOnTheQueue) {
    const DispatchQueue queue = makeSerialQueue();
    std::promise<void> ran;
    queue.asyncAfter(10ms, [&] { ran.set_value(); });
    // The 5s wait only bounds the test. The block must run on its own after 10ms, without the test
    // running any loop.
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace quillorchard
