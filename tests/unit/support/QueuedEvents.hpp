#pragma once

#include <vector>

#include "Fixtures.hpp"
#include "extension/EventQueue.hpp"

namespace quillorchard::testing {

// Runs what waits on the main queue, then takes every queued event off the shared event queue by
// polling and acknowledging, so that the queue is empty again afterwards.
inline std::vector<Json> takeQueuedEvents() {
    drainMainQueue();
    const Logger logger("org.quillorchard.Tests", "Quillorchard_Extension/SafariWebExtensionHandler");
    std::vector<Json> events;
    std::optional<std::int64_t> ack;
    for (;;) {
        const Json record = *EventQueue::shared().answer(ack, logger);
        if (!record.contains("event")) {
            return events;
        }
        events.push_back(record["event"]);
        ack = record["id"].get<std::int64_t>();
    }
}

}  // namespace quillorchard::testing
