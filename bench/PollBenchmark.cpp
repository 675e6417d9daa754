#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "extension/EventQueue.hpp"
#include "extension/ExtensionLogging.hpp"
#include "platform/logging/LogSink.hpp"
#include "platform/values/Json.hpp"

namespace {

using quillorchard::EventQueue;
using quillorchard::Json;

// Drops every record, so that the figures are the queue's and not stderr's.
class DiscardingSink final : public quillorchard::LogSink {
  public:
    void write(const quillorchard::LogRecord& record) override { benchmark::DoNotOptimize(&record); }
    bool keepsPrivateArguments() const override { return false; }
};

quillorchard::Logger quietLogger() {
    quillorchard::setLogSink(std::make_shared<DiscardingSink>());
    return quillorchard::handlerLogger();
}

// An event as the notification builder queues it.
Json notificationEvent() {
    return {{"eventName", "notification"},
            {"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
            {"action", "closed"},
            {"clicked", true},
            {"error", nullptr}};
}

std::int64_t recordId(const Json& answer) {
    return answer["id"].get<std::int64_t>();
}

// The extension polls while nothing is queued.
void BM_PollIdle(benchmark::State& state) {
    const quillorchard::Logger logger = quietLogger();
    EventQueue queue;
    for (auto _ : state) {
        Json answer = *queue.answer(std::nullopt, logger);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollIdle);

// One event's whole life: queued, handed out by a poll, acknowledged by the next poll.
void BM_PollAppendAnswerAck(benchmark::State& state) {
    const quillorchard::Logger logger = quietLogger();
    const Json event = notificationEvent();
    EventQueue queue;
    for (auto _ : state) {
        queue.append(event);
        const Json delivered = *queue.answer(std::nullopt, logger);
        Json idle = *queue.answer(recordId(delivered), logger);
        benchmark::DoNotOptimize(idle);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollAppendAnswerAck);

// Events arrive faster than the extension polls: each ack hands out the next of a standing backlog.
void BM_PollAckWithBacklog(benchmark::State& state) {
    const quillorchard::Logger logger = quietLogger();
    const Json event = notificationEvent();
    EventQueue queue;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        queue.append(event);
    }
    Json delivered = *queue.answer(std::nullopt, logger);
    for (auto _ : state) {
        queue.append(event);
        delivered = *queue.answer(recordId(delivered), logger);
        benchmark::DoNotOptimize(delivered);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollAckWithBacklog)->ArgName("backlog")->Arg(1)->Arg(1000);

// A poll that does not acknowledge the pending record: delivered again, logged, timeout doubled.
void BM_PollRedelivery(benchmark::State& state) {
    const quillorchard::Logger logger = quietLogger();
    EventQueue queue;
    queue.append(notificationEvent());
    const Json first = *queue.answer(std::nullopt, logger);
    benchmark::DoNotOptimize(first);
    for (auto _ : state) {
        Json again = *queue.answer(std::nullopt, logger);
        benchmark::DoNotOptimize(again);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollRedelivery);

}  // namespace
