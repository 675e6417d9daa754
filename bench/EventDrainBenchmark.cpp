// Events taken as the extension's scripts take them: 10,000 events queued in a real host, then polls,
// each acknowledging the record before it, until every event has been handed out; beside as many
// sequential round trips through the echo host, taking turns with it. Prints each round's rates and the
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
constexpr int turnLength = 250;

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

// Timed polls, bare as the echo host is asked, each acknowledging the record before it.
class Drain {
  public:
    explicit Drain(HostClient& host) : host_(host) {}

    // Takes the given number of events; returns the time it took.
    Clock::duration take(int count) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            Json message = {{"method", "poll"}};
            if (ack_) {
                message["ack"] = *ack_;
            }
            const Json record = host_.requestBare(message).get();
            if (!record.contains("event")) {
                throw std::runtime_error("an idle answer with events still to come");
            }
            ack_ = record.at("id").get<std::int64_t>();
        }
        return Clock::now() - start;
    }

  private:
    HostClient& host_;
    std::optional<std::int64_t> ack_;
};

Clock::duration echoRoundTrips(HostClient& echo, int count) {
    const Json message = {{"method", "poll"}, {"ack", 1}};
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        echo.requestBare(message).get();
    }
    return Clock::now() - start;
}

struct Rates {
    double hostEvents = 0;
    double echoRoundTrips = 0;
};

// Both processes stay up for the whole round and take turns a block at a time, so that the machine's
// load, which changes from one second to the next, falls on both alike.
Rates drainBesideEcho() {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    HostClient echo(QUILLORCHARD_ECHO_HOST_PATH, Subprocess::Stream::discard);
    queueEvents(host);
    Drain drain(host);
    // Neither first answer is timed: the echo host's waits for the process to start, and the first
    // poll runs once every event has reached the queue.
    drain.take(1);
    echoRoundTrips(echo, 1);
    Clock::duration hostTime{};
    Clock::duration echoTime{};
    for (int taken = 1; taken < eventCount; taken += turnLength) {
        const int count = std::min(turnLength, eventCount - taken);
        hostTime += drain.take(count);
        echoTime += echoRoundTrips(echo, count);
    }
    for (HostClient* client : {&host, &echo}) {
        client->closeInput();
        client->waitForExit(std::chrono::seconds(20));
    }
    return {(eventCount - 1) / seconds(hostTime), (eventCount - 1) / seconds(echoTime)};
}

}  // namespace

int main() {
    try {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const Rates rates = drainBesideEcho();
            const double ratio = rates.hostEvents / rates.echoRoundTrips;
            ratios.push_back(ratio);
            std::printf("round %d: host drains %.0f events/s, echo host %.0f round trips/s: %.2f\n",
                        round + 1, rates.hostEvents, rates.echoRoundTrips, ratio);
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
