// Events taken as the extension's scripts take them: 10,000 events queued in a real host, then polls,
// each acknowledging the record before it, until every event has been handed out; beside as many of the
// same polls, made by the same loop, through the echo host answering with a record of the same text,
// taking turns with it, so that the client's own work is the same on both sides. Prints each round's
// rates and the host's as a fraction of the echo host's; and, for comparison, as a fraction of an echo
// host's small fixed record.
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

// Timed polls, bare as the echo host is asked, each acknowledging the record before it. The echo hosts are
// polled by this loop too: building each poll and reading its record is the client's work, not the host's.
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
            record_ = host_.requestBare(message).get();
            if (!record_.contains("event")) {
                throw std::runtime_error("an idle answer with events still to come");
            }
            ack_ = record_.at("id").get<std::int64_t>();
        }
        return Clock::now() - start;
    }

    const Json& lastRecord() const { return record_; }

  private:
    HostClient& host_;
    std::optional<std::int64_t> ack_;
    Json record_;
};

struct Rates {
    double hostEvents = 0;
    // Through an echo host that answers with a record of the host's, and through one that answers small.
    double echoRoundTrips = 0;
    double shortEchoRoundTrips = 0;
};

// The processes stay up for the whole round and take turns a block at a time, so that the machine's
// load, which changes from one second to the next, falls on all alike.
Rates drainBesideEcho() {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    queueEvents(host);
    Drain drain(host);
    // No first answer is timed: the first poll runs once every event has reached the queue, and each
    // echo host's waits for its process to start.
    drain.take(1);
    HostClient echo(QUILLORCHARD_ECHO_HOST_PATH, Subprocess::Stream::discard, {printed(drain.lastRecord())});
    HostClient shortEcho(QUILLORCHARD_ECHO_HOST_PATH, Subprocess::Stream::discard,
                         {printed(Json{{"event", 0}, {"id", 0}})});
    Drain echoDrain(echo);
    Drain shortEchoDrain(shortEcho);
    echoDrain.take(1);
    shortEchoDrain.take(1);
    Clock::duration hostTime{};
    Clock::duration echoTime{};
    Clock::duration shortEchoTime{};
    for (int taken = 1; taken < eventCount; taken += turnLength) {
        const int count = std::min(turnLength, eventCount - taken);
        hostTime += drain.take(count);
        echoTime += echoDrain.take(count);
        shortEchoTime += shortEchoDrain.take(count);
    }
    for (HostClient* client : {&host, &echo, &shortEcho}) {
        client->closeInput();
        client->waitForExit(std::chrono::seconds(20));
    }
    const auto rate = [](Clock::duration time) { return (eventCount - 1) / seconds(time); };
    return {rate(hostTime), rate(echoTime), rate(shortEchoTime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    try {
        std::vector<double> ratios;
        std::vector<double> shortRatios;
        for (int round = 0; round < rounds; ++round) {
            const Rates rates = drainBesideEcho();
            ratios.push_back(rates.hostEvents / rates.echoRoundTrips);
            shortRatios.push_back(rates.hostEvents / rates.shortEchoRoundTrips);
            std::printf(
                "round %d: host drains %.0f events/s; echo host %.0f round trips/s with the same record "
                "(%.2f), %.0f with a short reply (%.2f)\n",
                round + 1, rates.hostEvents, rates.echoRoundTrips, ratios.back(), rates.shortEchoRoundTrips,
                shortRatios.back());
        }
        std::printf(
            "host/echo, median of %d rounds = %.2f (target: 0.80 or more); against the short reply %.2f\n",
            rounds, median(ratios), median(shortRatios));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "event_drain_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
