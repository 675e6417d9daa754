// Whole-process round trips, as a browser makes them: one request frame down the host's stdin, then
// wait for its reply on stdout before sending the next. The real host is measured beside a host that
// only echoes a fixed reply, so the figure that matters is the host's rate as a fraction of the echo's.
// A third host echoes as well but waits for its input in an event loop, as the real host must: its rate
// tells how much of the gap that way of waiting makes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Subprocess.hpp"
#include "platform/values/Json.hpp"
#include "tools/HostClient.hpp"

namespace {

using quillorchard::Json;

const std::string hostName = "BM_RoundTrip/host";
const std::string echoHostName = "BM_RoundTrip/echo_host";
const std::string eventLoopEchoHostName = "BM_RoundTrip/event_loop_echo_host";

void BM_RoundTrip(benchmark::State& state, const char* hostPath) {
    try {
        quillorchard::HostClient client(hostPath, quillorchard::Subprocess::Stream::discard);
        // Bare, as the echo host cannot answer an envelope's requestId.
        const Json request = {{"method", "getPlatForm"}};
        // The first reply also waits for the process to start, which is not a round trip.
        const Json first = client.requestBare(request).get();
        if (!first.contains("platform")) {
            state.SkipWithError(("unexpected reply " + quillorchard::printed(first)).c_str());
            return;
        }
        for (auto _ : state) {
            Json reply = client.requestBare(request).get();
            benchmark::DoNotOptimize(reply);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time: the work happens in the other process while this one waits.
BENCHMARK_CAPTURE(BM_RoundTrip, host, QUILLORCHARD_HOST_PATH)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, echo_host, QUILLORCHARD_ECHO_HOST_PATH)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, event_loop_echo_host, QUILLORCHARD_EVENT_LOOP_ECHO_HOST_PATH)->UseRealTime();

// Passes everything to the usual reporter and keeps each round trip's rate for the closing line.
class RateKeepingReporter final : public benchmark::BenchmarkReporter {
  public:
    explicit RateKeepingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& reports) override {
        display_->ReportRuns(reports);
        for (const Run& run : reports) {
            const auto counter = run.counters.find("items_per_second");
            if (run.error_occurred || counter == run.counters.end()) {
                continue;
            }
            Rates& rates = rates_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                rates.ofRuns.push_back(counter->second.value);
            } else if (run.aggregate_name == "mean") {
                rates.mean = counter->second.value;
            }
        }
    }
    void Finalize() override { display_->Finalize(); }

    // Round trips per second, averaged over the repetitions; 0 when the benchmark did not run.
    double rate(const std::string& name) const {
        const auto found = rates_.find(name);
        if (found == rates_.end()) {
            return 0;
        }
        const std::vector<double>& ofRuns = found->second.ofRuns;
        if (ofRuns.empty()) {
            // Only the aggregates were reported.
            return found->second.mean;
        }
        return std::accumulate(ofRuns.begin(), ofRuns.end(), 0.0) / static_cast<double>(ofRuns.size());
    }

  private:
    struct Rates {
        std::vector<double> ofRuns;
        double mean = 0;
    };
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, Rates> rates_;
};

// The machine's load changes from one second to the next; unless the caller chooses otherwise, both
// hosts are run several times in random interleaved order so that they meet the same conditions.
std::vector<char*> withInterleavedRepetitions(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    const bool chosen = std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
        return std::string_view(argument).starts_with("--benchmark_repetitions");
    });
    if (!chosen) {
        arguments.insert(arguments.begin() + 1, {repetitions, interleaving});
    }
    arguments.push_back(nullptr);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments = withInterleavedRepetitions(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    RateKeepingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double host = reporter.rate(hostName);
    const double echo = reporter.rate(echoHostName);
    const double eventLoopEcho = reporter.rate(eventLoopEchoHostName);
    if (eventLoopEcho > 0 && echo > 0) {
        std::printf("event-loop echo host %.0f round trips/s: event-loop echo/echo = %.2f\n", eventLoopEcho,
                    eventLoopEcho / echo);
    }
    if (host > 0 && echo > 0) {
        std::printf(
            "host %.0f round trips/s, echo host %.0f round trips/s: host/echo = %.2f (target: 0.90 or "
            "more)\n",
            host, echo, host / echo);
    }
    return 0;
}
