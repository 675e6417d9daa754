/*
 * Polls a host for events, each poll carrying as "ack" the id of the record the previous poll
 * returned. next repeats poll until an event of the wanted name comes or its deadline passes.
 */
#include "tools/EventPoller.hpp"

#include <thread>

namespace quillorchard {

std::optional<Json> EventPoller::poll(std::chrono::milliseconds answerLimit, std::chrono::milliseconds hold) {
    Json message = {{"method", "poll"}};
    if (ack_) {
        message["ack"] = *ack_;
    }
    if (hold.count() > 0) {
        message["wait"] = hold.count();
    }
    auto reply = host_.request(message);
    if (reply.wait_for(answerLimit) != std::future_status::ready) {
        return std::nullopt;
    }
    Json answer = reply.get();
    Json record = std::move(answer["message"]);
    if (!record.contains("event")) {
        return std::nullopt;
    }
    // Stored only after an event came, so a timed-out or empty poll acknowledges the same record
    // again on the next one.
    ack_ = record["id"].get<std::int64_t>();
    return std::move(record["event"]);
}

std::optional<Json> EventPoller::next(const std::string& eventName, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<Json> event = poll()) {
            if ((*event)["eventName"] == eventName) {
                return event;
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace quillorchard
