// Large bodies through the whole host, as a browser's extension meets them. Download: a 64 MiB body served
// on loopback, fetched by an "xhr" message and collected by polling (every record acknowledged, the done
// record joined from its chunk frames and parsed), beside `curl -s URL | base64 -w0 > /dev/null` of the
// same URL. Upload: a POST whose "data" is just under 64 MiB of Base64. For each, the host's peak RSS
// (its high-water mark) is printed beside its bound.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/process/Subprocess.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace {

using namespace quillorchard;
using Clock = std::chrono::steady_clock;

constexpr double mebibyte = 1024.0 * 1024.0;
constexpr std::size_t bodySize = 64 * 1024 * 1024;

double peakMebibytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    throw std::runtime_error("no VmHWM for the host");
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Polls, acknowledging each record, until the request's done payload; returns it.
Json pollUntilDone(HostClient& host) {
    EventPoller poller(host);
    for (;;) {
        std::optional<Json> event = poller.poll();
        if (event && (*event)["data"].value("readyState", 0) == 4) {
            return std::move((*event)["data"]);
        }
    }
}

struct HostRun {
    double seconds;
    double peakMebibytes;
    Json done;
};

HostRun runHost(const Json& details) {
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    const auto start = Clock::now();
    host.request({{"method", "xhr"}, {"id", "bench"}, {"details", details}}).get();
    Json done = pollUntilDone(host);
    const double elapsed = seconds(Clock::now() - start);
    const double peak = peakMebibytes(host.pid());
    host.closeInput();
    host.waitForExit(std::chrono::seconds(20));
    return {elapsed, peak, std::move(done)};
}

double runCurlPipeline(const std::string& url) {
    const auto start = Clock::now();
    auto shell = Subprocess::spawn(
        {"/bin/sh", "-c", "curl -s '" + url + "' | base64 -w0 > /dev/null"},
        {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
    if (!shell || shell->wait() != 0) {
        throw std::runtime_error("the curl pipeline failed");
    }
    return seconds(Clock::now() - start);
}

}  // namespace

int main() {
    try {
        testing::LoopbackServer server("test_server.py");
        const std::string url = server.url("/big?size=" + std::to_string(bodySize));

        const double curlSeconds = runCurlPipeline(url);
        const HostRun download = runHost({{"url", url}});
        if (download.done["responseData"].get_ref<const std::string&>().size() != (bodySize + 2) / 3 * 4) {
            throw std::runtime_error("the host delivered a body of the wrong size");
        }
        const double bodyMebibytes = bodySize / mebibyte;
        const double downloadBound = 2.5 * bodyMebibytes + 32;
        std::printf("download %.0f MiB: host %.2f s, curl | base64 %.2f s, ratio %.2f (target <= 3)\n",
                    bodyMebibytes, download.seconds, curlSeconds, download.seconds / curlSeconds);
        std::printf("download peak RSS %.0f MiB, bound 2.5 x body + 32 MiB = %.0f MiB: %s\n",
                    download.peakMebibytes, downloadBound,
                    download.peakMebibytes <= downloadBound ? "within" : "OVER");

        // Just under the 64 MiB frame limit, with the envelope around it.
        const std::size_t dataLength = bodySize - 4096;
        const std::string data(dataLength, 'A');
        const HostRun upload =
            runHost({{"url", server.url("/status/204")}, {"method", "POST"}, {"data", data}});
        const double frameMebibytes = (dataLength + 200) / mebibyte;
        const double uploadBound = 4 * frameMebibytes + 32;
        std::printf("upload %.0f MiB body (%.0f MiB frame): host %.2f s, status %d\n",
                    dataLength / 4 * 3 / mebibyte, frameMebibytes, upload.seconds,
                    upload.done["status"].get<int>());
        std::printf("upload peak RSS %.0f MiB, bound 4 x frame + 32 MiB = %.0f MiB: %s\n",
                    upload.peakMebibytes, uploadBound,
                    upload.peakMebibytes <= uploadBound ? "within" : "OVER");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xhr_body_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
