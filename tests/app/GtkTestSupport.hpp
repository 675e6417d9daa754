#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace quillorchard::testing {

// Runs the main loop until the condition holds or the time is up; the condition's last answer. The
// limit is generous: WebKit's processes start slowly on a busy machine.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

}  // namespace quillorchard::testing
