#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tools/HostClient.hpp"

namespace quillorchard::testing {

// Polls as the extension's script does until an event of the name comes, acknowledging every event on
// the way; none when none came in time.
inline std::optional<Json> nextEvent(HostClient& host, const std::string& name,
                                     std::optional<std::int64_t>& ack) {
    using namespace std::chrono_literals;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        Json poll = {{"method", "poll"}};
        if (ack) {
            poll["ack"] = *ack;
        }
        const Json record = host.request(poll).get()["message"];
        if (record.contains("event")) {
            ack = record["id"].get<std::int64_t>();
            if (record["event"]["eventName"] == name) {
                return record["event"];
            }
        }
    }
    return std::nullopt;
}

}  // namespace quillorchard::testing
