// Many requests in flight at once through the whole host, as a browser's extension may start them: 1,000
// "xhr" messages to a loopback server that holds each for 2 s, the host started under a soft limit of
// 1,024 descriptors as many desktops give a browser's children. Prints how many completed with status
// 200, the host's peak thread count and peak RSS, beside their targets. Absolute counts: no reference.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/integration/support/LoopbackServer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace {

using namespace quillorchard;
using Clock = std::chrono::steady_clock;

constexpr int requests = 1000;
constexpr int softDescriptorLimit = 1024;
constexpr int threadTarget = 8;
constexpr double peakTargetMebibytes = 64;

// A number field of /proc/PID/status, such as "Threads" or "VmHWM" (in KiB).
long statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

long openDescriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<long>(std::distance(entries, std::filesystem::directory_iterator()));
}

// The host as a browser would start it, under the low soft limit and the hard limit this process has.
std::vector<std::string> limitedHostArguments() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("cannot read the descriptor limit");
    }
    const std::string hard = limit.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_max);
    return {"--nofile=" + std::to_string(softDescriptorLimit) + ":" + hard, QUILLORCHARD_HOST_PATH,
            "chrome-extension://bench/"};
}

}  // namespace

int main() {
    try {
        testing::LoopbackServer server("holding_server.py", {"2"});
        HostClient host("/usr/bin/prlimit", Subprocess::Stream::discard, limitedHostArguments());
        const pid_t pid = host.pid();

        std::atomic<bool> sampling = true;
        std::atomic<long> peakThreads = 0;
        std::atomic<long> peakDescriptors = 0;
        std::thread sampler([&] {
            while (sampling) {
                peakThreads = std::max(peakThreads.load(), statusField(pid, "Threads"));
                peakDescriptors = std::max(peakDescriptors.load(), openDescriptors(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

        const auto start = Clock::now();
        std::vector<std::future<Json>> acknowledgements;
        for (int i = 0; i < requests; ++i) {
            acknowledgements.push_back(host.request(
                {{"method", "xhr"}, {"id", std::to_string(i)}, {"details", {{"url", server.url("/hold")}}}}));
        }
        for (auto& acknowledgement : acknowledgements) {
            acknowledgement.get();
        }
        const double sentSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The host must go on answering other messages while the requests are held.
        const auto asked = Clock::now();
        const Json platform = host.request({{"method", "getPlatForm"}}).get();
        const double platformMilliseconds =
            std::chrono::duration<double, std::milli>(Clock::now() - asked).count();

        EventPoller poller(host);
        int ended = 0;
        int succeeded = 0;
        const auto limit = Clock::now() + std::chrono::seconds(120);
        while (ended < requests && Clock::now() < limit) {
            const std::optional<Json> event = poller.poll();
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const Json& data = (*event)["data"];
            if (data.value("readyState", 0) == 4 || data.contains("timeout")) {
                ++ended;
                succeeded += data.value("status", 0) == 200 ? 1 : 0;
            }
        }
        const double allSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        sampling = false;
        sampler.join();
        const double peakMebibytes = statusField(pid, "VmHWM") / 1024.0;
        host.closeInput();
        host.waitForExit(std::chrono::seconds(20));

        std::printf("%d xhr in flight, host under a soft limit of %d descriptors, server holding each 2 s\n",
                    requests, softDescriptorLimit);
        std::printf(
            "sent and acknowledged in %.2f s; getPlatForm answered in %.1f ms (%s); all ended in %.2f s\n",
            sentSeconds, platformMilliseconds, platform["message"].dump().c_str(), allSeconds);
        std::printf("completed with status 200: %d of %d (target all): %s\n", succeeded, requests,
                    succeeded == requests ? "met" : "MISSED");
        std::printf("host peak threads: %ld (target <= %d): %s\n", peakThreads.load(), threadTarget,
                    peakThreads <= threadTarget ? "met" : "MISSED");
        std::printf("host peak open descriptors: %ld\n", peakDescriptors.load());
        std::printf("host peak RSS: %.1f MiB (target <= %.0f MiB): %s\n", peakMebibytes, peakTargetMebibytes,
                    peakMebibytes <= peakTargetMebibytes ? "met" : "MISSED");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xhr_in_flight_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
