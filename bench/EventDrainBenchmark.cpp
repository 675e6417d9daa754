// Events taken as the extension's scripts take them: 10,000 events queued in a real host, then polls,
// each acknowledging the record before it, until every event has been handed out; beside as many
// sequential round trips through the echo host, in the same run. Prints each round's rates and the
// host's as a fraction of the echo host's.
//
// The events come from "xhr" messages whose URL cannot be parsed: each queues one event at once (the
// request's error payload) without touching the network, so only the queue and the polls are timed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process/Subprocess.hpp"
#include "tools/HostClient.hpp"

namespace {

using namespace quillorchard;
using Clock = std::chrono::steady_clock;

constexpr int eventCount = 10'000;
constexpr int rounds = 3;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void queueEvents(HostClient& host) {
    std::vector<std::future<Json>> started;
    started.reserve(eventCount);
    for (int i = 0; i < eventCount; ++i) {
        started.push_back(host.request(
            {{"method", "xhr"}, {"id", "drain" + std::to_string(i)}, {"details", {{"url", "no URL"}}}}));
    }
    for (auto& reply : started) {
        if (reply.get()["message"].value("result", false) != true) {
            throw std::runtime_error("the host did not start a request");
        }
    }
}

// Polls, bare as the echo host is asked, until every event has come; returns the events per second.
// The first poll is not timed: it runs after every event has reached the queue, since the requests
// queued them before it was read.
double drain(HostClient& host) {
    std::optional<std::int64_t> ack;
    int taken = 0;
    int polls = 0;
    auto start = Clock::now();
    while (taken < eventCount) {
        Json message = {{"method", "poll"}};
        if (ack) {
            message["ack"] = *ack;
        }
        const Json record = host.requestBare(message).get();
        if (++polls == 1) {
            start = Clock::now();
        }
        if (!record.contains("event")) {
            throw std::runtime_error("an idle answer with events still to come");
        }
        ack = record.at("id").get<std::int64_t>();
        ++taken;
    }
    return (eventCount - 1) / seconds(Clock::now() - start);
}

double drainHost() {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    queueEvents(host);
    const double rate = drain(host);
    host.closeInput();
    host.waitForExit(std::chrono::seconds(20));
    return rate;
}

double echoRoundTrips() {
    HostClient echo(QUILLORCHARD_ECHO_HOST_PATH, Subprocess::Stream::discard);
    const Json message = {{"method", "poll"}, {"ack", 1}};
    // The first reply also waits for the process to start.
    echo.requestBare(message).get();
    const auto start = Clock::now();
    for (int i = 1; i < eventCount; ++i) {
        echo.requestBare(message).get();
    }
    const double elapsed = seconds(Clock::now() - start);
    echo.closeInput();
    echo.waitForExit(std::chrono::seconds(20));
    return (eventCount - 1) / elapsed;
}

}  // namespace

int main() {
    try {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first, so that both meet the machine's load alike.
            double host = 0;
            double echo = 0;
            if (round % 2 == 0) {
                host = drainHost();
                echo = echoRoundTrips();
            } else {
                echo = echoRoundTrips();
                host = drainHost();
            }
            ratios.push_back(host / echo);
            std::printf("round %d: host drains %.0f events/s, echo host %.0f round trips/s: %.2f\n",
                        round + 1, host, echo, host / echo);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("host/echo, median of %d rounds = %.2f (target: 0.80 or more)\n", rounds,
                    ratios[ratios.size() / 2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "event_drain_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
