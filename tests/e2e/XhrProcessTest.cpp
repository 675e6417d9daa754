/*
 * Starts a host process and a loopback HTTP server for each test, sends xhr messages and reads the
 * resulting xhr events by polling. pollUntilDone groups events by request id until a given number
 * of requests reach readyState 4, and pollUntilQuiet follows one request until it has ended and a
 * later poll comes back empty. readyStates collapses repeated states into the sequence a request
 * passed through. Memory checks read the host's peak and resident size from /proc, and resetPeak
 * clears the peak so each loop case is measured from its own start.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/values/Base64.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

class XhrProcessTest : public ::testing::Test {
  protected:
    // Polls, acknowledging every record, until `done` requests have ended; the events by request id.
    std::map<std::string, std::vector<Json>> pollUntilDone(std::size_t done) {
        return pollUntilDone(host, done);
    }

    // Static, so it can also poll a host other than the fixture's, such as one started under a
    // descriptor limit.
    static std::map<std::string, std::vector<Json>> pollUntilDone(HostClient& host, std::size_t done) {
        std::map<std::string, std::vector<Json>> events;
        EventPoller poller(host);
        std::size_t ended = 0;
        // If fewer than done requests end within 60 s, the loop stops and the EXPECT_EQ below
        // reports how many did.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (ended < done && std::chrono::steady_clock::now() < limit) {
            const std::optional<Json> polled = poller.poll();
            if (!polled) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            const Json& event = *polled;
            EXPECT_EQ(event["eventName"], "xhr");
            // The map orders request ids as strings, so "r10" sorts before "r2"; the tests only
            // look entries up or check them all.
            events[event["id"]].push_back(event["data"]);
            // A payload without readyState counts as 0 and ends nothing; each payload with
            // readyState 4 counts one ended request.
            ended += event["data"].value("readyState", 0) == 4 ? 1 : 0;
        }
        EXPECT_EQ(ended, done);
        return events;
    }

    // Polls, acknowledging every record, until the request has ended and a poll then finds nothing;
    // its payloads.
    std::vector<Json> pollUntilQuiet(const std::string& id) {
        std::vector<Json> payloads;
        EventPoller poller(host);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        bool ended = false;
        while (std::chrono::steady_clock::now() < limit) {
            const std::optional<Json> polled = poller.poll();
            if (!polled) {
                // Stopping only on an empty poll after the end also collects anything the request
                // sent after its final payload.
                if (ended) {
                    break;
                }
                std::this_thread::sleep_for(10ms);
                continue;
            }
            EXPECT_EQ((*polled)["id"], id);
            payloads.push_back((*polled)["data"]);
            ended =
                ended || payloads.back().value("readyState", 0) == 4 || payloads.back().contains("timeout");
        }
        EXPECT_TRUE(ended);
        return payloads;
    }

    void startXhr(const std::string& id, const Json& details) {
        EXPECT_EQ(host.request({{"method", "xhr"}, {"id", id}, {"details", details}}).get()["message"],
                  Json({{"result", true}}));
    }

    // A field of the host's /proc/PID/status in MiB, such as "VmHWM" (peak) or "VmRSS".
    double hostMebibytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(host.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field + ":")) {
                // The line reads like "VmHWM:   65536 kB"; stod skips the spaces and stops at "
                // kB", and 65536 / 1024 gives 64 MiB.
                return std::stod(line.substr(field.size() + 1)) / 1024.0;
            }
        }
        ADD_FAILURE() << "no " << field;
        return 0;
    }

    void expectPeakUnder(double mebibytes) const {
#ifndef QUILLORCHARD_SANITIZED
        // Only builds without sanitizers check the peak; otherwise the bound is left unused.
        EXPECT_LT(hostMebibytes("VmHWM"), mebibytes);
#else
        (void)mebibytes;
#endif
    }

    void resetPeak() const {
        // On Linux, writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its
        // current size.
        std::ofstream("/proc/" + std::to_string(host.pid()) + "/clear_refs") << "5";
    }

    static std::vector<int> readyStates(const std::vector<Json>& payloads) {
        std::vector<int> states;
        for (const Json& payload : payloads) {
            // Only neighbouring repeats collapse, so states 1,2,3,3,3,4 become 1,2,3,4.
            if (states.empty() || states.back() != payload["readyState"]) {
                states.push_back(payload["readyState"]);
            }
        }
        return states;
    }

    testing::LoopbackServer server = testing::testServer();
    // The host is given a chrome-extension origin as its argument, and its standard error is
    // discarded.
    HostClient host{
        QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard, {"chrome-extension://test-extension/"}};
};

TEST_F(XhrProcessTest, AnXhrMessageIsAnsweredAtOnceAndReportedThroughPolling) {
    // Three chunks of four bytes, whose body the final payload carries as "aaaabbbbcccc" in
    // base64.
    const std::string url = server.url("/chunks?n=3&size=4&delay=0.1");
    EXPECT_EQ(host.request({{"method", "xhr"}, {"id", "one"}, {"details", {{"url", url}}}}).get()["message"],
              Json({{"result", true}}));
    const auto events = pollUntilDone(1);
    const std::vector<Json>& payloads = events.at("one");
    EXPECT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(payloads.back()["responseURL"], url);
    EXPECT_EQ(payloads.back()["responseData"], base64Encoded("aaaabbbbcccc"));
    // With its input closed the host must end by itself with exit code 0 within 20 s.
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(XhrProcessTest, AHundredRequestsAtOnceEachGetTheirOwnEvents) {
    constexpr int count = 100;
    std::vector<std::future<Json>> replies;
    // All hundred messages go out before any reply is awaited, so the requests run at once.
    for (int i = 0; i < count; ++i) {
        const std::string id = "r" + std::to_string(i);
        replies.push_back(
            host.request({{"method", "xhr"},
                          {"id", id},
                          {"details", {{"url", server.url("/status/200?body=" + id)}, {"method", "GET"}}}}));
    }
    for (auto& reply : replies) {
        EXPECT_EQ(reply.get()["message"], Json({{"result", true}}));
    }
    const auto events = pollUntilDone(count);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    for (const auto& [id, payloads] : events) {
        SCOPED_TRACE(id + ": " + payloads.back().dump());
        EXPECT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(payloads.back()["status"], 200);
        // Each body echoes its own id, which shows that no two requests' events were mixed up.
        EXPECT_EQ(base64Decoded(payloads.back()["responseData"].get<std::string>()), id);
    }
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(XhrProcessTest, RequestsThatFindNoDescriptorEndWithAnErrorAndTheHostKeepsAnswering) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build read memory through a pipe of their own.
    GTEST_SKIP() << "the sanitizer's own checks need descriptors, and fail when the host has none left";
#endif
    // Soft and hard limit alike, so the host cannot raise it: a hundred requests in flight run out.
    HostClient limited("/usr/bin/prlimit", Subprocess::Stream::discard,
                       {"--nofile=48:48", QUILLORCHARD_HOST_PATH, "chrome-extension://test-extension/"});
    // Each slow request holds its connection open for 1.5 s, so with 48 descriptors the hundred
    // requests run out of them.
    constexpr int count = 100;
    std::vector<std::future<Json>> replies;
    for (int i = 0; i < count; ++i) {
        replies.push_back(limited.request({{"method", "xhr"},
                                           {"id", "r" + std::to_string(i)},
                                           {"details", {{"url", server.url("/slow?delay=1.5")}}}}));
    }
    for (auto& reply : replies) {
        EXPECT_EQ(reply.get()["message"], Json({{"result", true}}));
    }
    // The host must still answer another method within 10 s while its descriptors are used up.
    auto platform = limited.request({{"method", "getPlatForm"}});
    ASSERT_EQ(platform.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(platform.get()["message"].contains("platform"));

    const auto events = pollUntilDone(limited, count);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    int succeeded = 0;
    int failed = 0;
    for (const auto& [id, payloads] : events) {
        SCOPED_TRACE(id + ": " + payloads.back().dump());
        const Json& last = payloads.back();
        if (last["status"] == 200) {
            EXPECT_EQ(last["responseData"], base64Encoded("late"));
            ++succeeded;
        } else {
            EXPECT_EQ(last["status"], 0);
            EXPECT_EQ(last["statusText"], "Could not connect to the server.");
            ++failed;
        }
    }
    EXPECT_EQ(succeeded + failed, count);
    // Both counts above zero show that some requests got a descriptor and the rest failed, rather
    // than all failing or all succeeding.
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);

    // The descriptors come back with the connections.
    EXPECT_EQ(limited
                  .request({{"method", "xhr"},
                            {"id", "after"},
                            {"details", {{"url", server.url("/status/200?body=again")}}}})
                  .get()["message"],
              Json({{"result", true}}));
    // The first poll hands out again the record the earlier polls left unacknowledged.
    EventPoller poller(limited);
    std::optional<Json> event;
    // Skips every other event until "after" reaches readyState 4; next returns nothing after 20 s
    // without one, which fails the ASSERT.
    while ((event = poller.next("xhr", 20s)) &&
           ((*event)["id"] != "after" || (*event)["data"].value("readyState", 0) != 4)) {
    }
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["data"]["responseData"], base64Encoded("again"));
    limited.closeInput();
    EXPECT_EQ(limited.waitForExit(20s), 0);
}

TEST_F(XhrProcessTest, TheBodyOfAFollowedRedirectIsNotKept) {
    const std::string target = server.url("/status/200?body=arrived");
    // The redirect chain ends at target; the 20-second timeout bounds the request if it never gets
    // there.
    startXhr("r", {{"url", server.url("/endless_redirect?to=" + target)}, {"timeout", 20000}});
    const auto payloads = pollUntilQuiet("r");
    EXPECT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(payloads.back()["responseURL"], target);
    EXPECT_EQ(payloads.back()["responseData"], base64Encoded("arrived"));
    // A 64 MiB peak leaves no room for keeping the bodies of the redirect steps.
    expectPeakUnder(64);
}

TEST_F(XhrProcessTest, ABodyOverTheCeilingEndsWithOneFailureAndItsMemoryIsGivenBack) {
    // The compressed one is a few hundred kilobytes that decode to 4 GB of zeros.
    for (const std::string path : {"/big?size=300000000", "/compressed?encoding=gzip&size=4000000000"}) {
        SCOPED_TRACE(path);
        // The peak is reset for each path, so the second case is not judged by the first one's
        // memory.
        resetPeak();
        startXhr(path, {{"url", server.url(path)}});
        const auto payloads = pollUntilQuiet(path);
        ASSERT_FALSE(payloads.empty());
        EXPECT_EQ(payloads.back()["statusText"], "The response is too large");
        EXPECT_EQ(payloads.back()["status"], 0);
        EXPECT_FALSE(payloads.back().contains("responseData"));
        // Exactly one payload may carry readyState 4, so an oversized body must not end the
        // request twice.
        EXPECT_EQ(std::count_if(payloads.begin(), payloads.end(),
                                [](const Json& payload) { return payload.value("readyState", 0) == 4; }),
                  1);
        expectPeakUnder(512);
#ifndef QUILLORCHARD_SANITIZED
        // The request lets go of its body on the main queue once its last payload is out, which may be
        // just after that payload reached us.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Waits up to 5 s for the resident size to drop below 64 MiB before the final check.
        while (hostMebibytes("VmRSS") >= 64 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_LT(hostMebibytes("VmRSS"), 64);
#endif
    }
}

TEST_F(XhrProcessTest, LoadingPayloadsDoNotPileUpWhileNobodyPolls) {
    // 290 kB of header fields, then 3,000 bytes one at a time over about five seconds; each loading
    // payload carries all the fields.
    startXhr("slow", {{"url", server.url("/many_headers?size=290000&n=3000&delay=0.001")}});
    // Seven seconds is more than the roughly five the server takes, so the whole request runs with
    // nobody polling.
    std::this_thread::sleep_for(7s);
    // With every loading payload carrying 290 kB of header fields, a 64 MiB peak shows they were
    // not all kept for later.
    expectPeakUnder(64);
    const auto payloads = pollUntilQuiet("slow");
    ASSERT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 4}));
    // A slow host may still be reading when the polls begin; each loading payload then says more.
    std::int64_t loaded = 0;
    // Starting at index 2 and stopping before the last leaves the payloads between the first two
    // and the final one; each must report more loaded bytes than the one before.
    for (std::size_t i = 2; i + 1 < payloads.size(); ++i) {
        EXPECT_GT(payloads[i]["loaded"].get<std::int64_t>(), loaded);
        loaded = payloads[i]["loaded"];
        EXPECT_EQ(payloads[i]["headers"].size(), payloads.back()["headers"].size());
    }
    // The last of them must have counted all 3000 bytes, and the final body must be those 3000
    // 'b's.
    EXPECT_EQ(loaded, 3000);
    EXPECT_EQ(payloads.back()["responseData"], base64Encoded(std::string(3000, 'b')));
}

}  // namespace
}  // namespace quillorchard
