// A 256 MiB download from a loopback server through the host, beside `curl -s -o FILE` of the same URL
// in the same run. Prints both throughputs, their ratio (the host's share of curl's) and how far the
// host's resident memory rose above its idle size during the transfer, which stays small only when the
// body is streamed to disk.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Subprocess.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillorchard::Json;
using quillorchard::Subprocess;
using Clock = std::chrono::steady_clock;

// 256 shifted left by 20 bits is 268,435,456 bytes.
constexpr std::size_t size = 256u << 20;
// An odd count, so the median below is one measured ratio: index 2 of the 5 sorted ratios.
constexpr int rounds = 5;

// Runs the command to its end with two streams discarded and one inherited. Returns its exit
// status, or -1 when it could not be started.
int run(const std::vector<std::string>& command) {
    auto process = Subprocess::spawn(
        command, {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
    return process ? process->wait() : -1;
}

// The pid of our child whose command name starts with the prefix.
std::optional<pid_t> childNamed(const std::string& prefix) {
    // Linux lists each thread's children under /proc/self/task, and the host started by HostClient
    // is among them.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            // comm keeps at most 15 characters of a name, which is why callers pass a prefix:
            // "Quillorchard_Ex" is exactly 15.
            if (std::getline(comm, name) && name.starts_with(prefix)) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // VmRSS is given in kB. stol skips the leading spaces and stops at the unit, so
            // "VmRSS:    5120 kB" gives 5120.
            return std::stol(line.substr(6));
        }
    }
    // 0 when the process is gone or the line is missing.
    return 0;
}

double mebibytesPerSecond(Clock::duration elapsed) {
    // For example, 256 MiB in 0.5 s gives 512 MiB/s.
    return static_cast<double>(size) / (1 << 20) / std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main() {
    const quillorchard::testing::TemporaryContainer container;
    std::string pattern = (fs::temp_directory_path() / "quillorchard-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable copy of the pattern.
    const fs::path folder = mkdtemp(pattern.data());
    // The tool stores the folder the host writes downloads into; the run stops if that fails.
    if (run({QUILLORCHARD_TOOL_PATH, "set-downloads-folder", folder.string()}) != 0) {
        std::fprintf(stderr, "could not set the downloads folder\n");
        return 1;
    }
    const quillorchard::testing::LoopbackServer server = quillorchard::testing::testServer();
    const std::string url = server.url("/big?size=" + std::to_string(size));

    quillorchard::HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    // Waiting for this reply means the host is up and answering, so its process can be found next.
    host.request({{"method", "getPlatForm"}}).get();
    const auto hostPid = childNamed("Quillorchard_Ex");
    if (!hostPid) {
        std::fprintf(stderr, "host process not found\n");
        return 1;
    }
    // Idle: started and answering, before any download.
    const long idle = residentKiB(*hostPid);
    quillorchard::EventPoller events(host);
    std::vector<double> ratios;
    long worstRise = 0;
    for (int round = 0; round < rounds; ++round) {
        // The two alternate in going first, so that neither always meets the other's unwritten pages.
        double curlRate = 0;
        const auto downloadWithCurl = [&] {
            const auto curlStart = Clock::now();
            const bool ok = run({"curl", "-s", "-o", (folder / "curl.bin").string(), url}) == 0;
            curlRate = mebibytesPerSecond(Clock::now() - curlStart);
            return ok;
        };
        if (round % 2 == 0 && !downloadWithCurl()) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        // Peak starts at idle, so the rise over idle is never negative.
        long peak = idle;
        const auto hostStart = Clock::now();
        host.request({{"method", "download"},
                      {"id", "bench"},
                      {"details", {{"url", url}, {"filename", "host.bin"}}}})
            .get();
        // The reply only starts the download, and its end arrives as an event. Resident memory is
        // sampled before each poll, and the loop sleeps 5 ms between empty polls.
        std::optional<Json> event;
        while (!event) {
            peak = std::max(peak, residentKiB(*hostPid));
            event = events.poll();
            if (!event) {
                std::this_thread::sleep_for(5ms);
            }
        }
        // The host's time includes those sleeps, so it can run up to about 5 ms past the event.
        const double hostRate = mebibytesPerSecond(Clock::now() - hostStart);
        if (round % 2 == 1 && !downloadWithCurl()) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        // An error event, or a file whose size differs from the one requested, ends the run with
        // the event printed.
        if (event->contains("error") || fs::file_size(folder / "host.bin") != size) {
            std::fprintf(stderr, "host download failed: %s\n", quillorchard::printed(*event).c_str());
            return 1;
        }
        // A ratio above 1 means the host was faster than curl in this round.
        ratios.push_back(hostRate / curlRate);
        worstRise = std::max(worstRise, peak - idle);
        std::printf(
            "round %d: curl %.0f MiB/s, host %.0f MiB/s, ratio %.2f; host RSS idle %ld KiB, peak %ld KiB\n",
            round + 1, curlRate, hostRate, ratios.back(), idle, peak);
        // Both files are removed so each round writes them anew.
        fs::remove(folder / "curl.bin");
        fs::remove(folder / "host.bin");
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median throughput ratio host/curl: %.2f (target >= 0.8)\n", ratios[ratios.size() / 2]);
    std::printf("largest RSS rise over idle during a transfer: %.1f MiB (target <= 32)\n",
                worstRise / 1024.0);
    // Closing the host's input lets it end, and it gets up to 20 seconds to do so.
    host.closeInput();
    host.waitForExit(20s);
    fs::remove_all(folder);
    return 0;
}
