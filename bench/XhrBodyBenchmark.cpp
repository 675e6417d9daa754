// Large bodies through the whole host, as a browser's extension meets them. Download: a 64 MiB body served
// on loopback, fetched by an "xhr" message and collected by polling (every record acknowledged, the done
// record joined from its chunk frames and parsed), beside `curl -s URL | base64 -w0 > /dev/null` of the
// same URL. Upload: a POST whose "data" is just under 64 MiB of Base64, from the frame's writing to the done
// record, beside `base64 -d` of the same text piped into `curl --data-binary @-` to the same server. For
// each, the host's peak RSS (its high-water mark) is printed beside its bound.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process/Subprocess.hpp"
#include "platform/values/Base64.hpp"
#include "tests/integration/support/LoopbackServer.hpp"
#include "tools/EventPoller.hpp"
#include "tools/HostClient.hpp"

namespace {

using namespace quillorchard;
using Clock = std::chrono::steady_clock;

constexpr double mebibyte = 1024.0 * 1024.0;
constexpr std::size_t bodySize = 64 * 1024 * 1024;
constexpr int rounds = 3;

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

// Polls as the browser module does, each poll held until an event comes and acknowledging the record
// before it, until the request's done payload; returns it.
Json pollUntilDone(HostClient& host) {
    EventPoller poller(host);
    for (;;) {
        std::optional<Json> event = poller.poll(std::chrono::seconds(20), std::chrono::seconds(1));
        if (event && (*event)["data"].value("readyState", 0) == 4) {
            return std::move((*event)["data"]);
        }
    }
}

struct HostRun {
    double seconds = 0;
    double peakMebibytes = 0;
    Json done;
};

// The message is printed before the clock starts: the host's work begins at the frame.
HostRun runHost(const Json& details) {
    const std::string message = printed({{"method", "xhr"}, {"id", "bench"}, {"details", details}});
    HostClient host(QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard);
    const auto start = Clock::now();
    host.requestText(message).get();
    Json done = pollUntilDone(host);
    const double elapsed = seconds(Clock::now() - start);
    const double peak = peakMebibytes(host.pid());
    host.closeInput();
    host.waitForExit(std::chrono::seconds(20));
    return {elapsed, peak, std::move(done)};
}

double runPipeline(const std::string& command) {
    const auto start = Clock::now();
    auto shell = Subprocess::spawn(
        {"/bin/sh", "-c", command},
        {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::inherit});
    if (!shell || shell->wait() != 0) {
        throw std::runtime_error("the pipeline failed: " + command);
    }
    return seconds(Clock::now() - start);
}

// Base64 of varied bytes, as a script's upload would be.
std::string base64Body(std::size_t textLength) {
    std::string bytes(textLength / 4 * 3, '\0');
    std::uint32_t state = 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return base64Encoded(bytes);
}

// The text in a file of its own, which the reference pipeline reads; removed with the value.
class TextFile {
  public:
    explicit TextFile(const std::string& text) {
        const char* directory = std::getenv("TMPDIR");
        path_ = std::string(directory != nullptr ? directory : "/tmp") + "/xhr_body_benchmark." +
                std::to_string(::getpid());
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TextFile() { std::remove(path_.c_str()); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

int main() {
    try {
        testing::LoopbackServer server("test_server.py");
        const std::string url = server.url("/big?size=" + std::to_string(bodySize));

        const double bodyMebibytes = bodySize / mebibyte;
        const double downloadBound = 2.5 * bodyMebibytes + 32;
        std::vector<double> downloadRatios;
        for (int round = 1; round <= rounds; ++round) {
            // Alternating which goes first, so that both meet the machine's load alike.
            double curlSeconds = 0;
            const auto runCurl = [&] {
                curlSeconds = runPipeline("curl -s '" + url + "' | base64 -w0 > /dev/null");
            };
            if (round % 2 == 1) {
                runCurl();
            }
            const HostRun download = runHost({{"url", url}});
            if (round % 2 == 0) {
                runCurl();
            }
            if (download.done["responseData"].get_ref<const std::string&>().size() !=
                (bodySize + 2) / 3 * 4) {
                throw std::runtime_error("the host delivered a body of the wrong size");
            }
            downloadRatios.push_back(download.seconds / curlSeconds);
            std::printf(
                "download %.0f MiB, round %d: host %.2f s, curl | base64 %.2f s, ratio %.2f, peak RSS %.0f "
                "MiB "
                "(bound 2.5 x body + 32 MiB = %.0f MiB: %s)\n",
                bodyMebibytes, round, download.seconds, curlSeconds, downloadRatios.back(),
                download.peakMebibytes, downloadBound,
                download.peakMebibytes <= downloadBound ? "within" : "OVER");
        }
        std::sort(downloadRatios.begin(), downloadRatios.end());
        std::printf("download ratio, median of %d rounds: %.2f (target <= 1.5)\n", rounds,
                    downloadRatios[downloadRatios.size() / 2]);

        // Just under the 64 MiB frame limit, with the envelope around it.
        const std::size_t dataLength = bodySize - 4096;
        const std::string uploadURL = server.url("/status/204");
        const std::string data = base64Body(dataLength);
        const TextFile dataFile(data);
        const Json uploadDetails = {{"url", uploadURL}, {"method", "POST"}, {"data", data}};
        const double frameMebibytes = (dataLength + 200) / mebibyte;
        const double uploadBound = 4 * frameMebibytes + 32;
        std::vector<double> uploadRatios;
        for (int round = 1; round <= rounds; ++round) {
            const double pipelineSeconds =
                runPipeline("base64 -d < '" + dataFile.path() +
                            "' | curl -s -o /dev/null --data-binary @- '" + uploadURL + "'");
            const HostRun upload = runHost(uploadDetails);
            uploadRatios.push_back(upload.seconds / pipelineSeconds);
            std::printf(
                "upload %.0f MiB body (%.0f MiB frame), round %d: host %.2f s, base64 -d | curl %.2f s, "
                "ratio %.2f, status %d, peak RSS %.0f MiB (bound 4 x frame + 32 MiB = %.0f MiB: %s)\n",
                dataLength / 4 * 3 / mebibyte, frameMebibytes, round, upload.seconds, pipelineSeconds,
                uploadRatios.back(), upload.done["status"].get<int>(), upload.peakMebibytes, uploadBound,
                upload.peakMebibytes <= uploadBound ? "within" : "OVER");
        }
        std::sort(uploadRatios.begin(), uploadRatios.end());
        std::printf("upload ratio, median of %d rounds: %.2f (target <= 2)\n", rounds,
                    uploadRatios[uploadRatios.size() / 2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xhr_body_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
