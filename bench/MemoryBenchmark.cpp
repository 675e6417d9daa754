// The host's memory under the heaviest frames a caller may send. One host gets four frames in turn; for
// each, the peak RSS while it is handled (the kernel's high-water mark, reset before the frame) is
// printed as a multiple of the frame, beside the bound of 4 times the frame + 32 MiB; then the RSS one
// second after the last, beside the RSS the host had idle before the first.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/process/Subprocess.hpp"

namespace {

using quillorchard::Subprocess;

constexpr double mebibyte = 1024.0 * 1024.0;

// A field of /proc/PID/status in KiB, such as "VmHWM" or "VmRSS".
std::uint64_t statusKibibytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " for the host");
}

void resetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// {"requestId":ID,"message":{"method":"getPlatForm","a":OPEN ITEM,ITEM,... CLOSE}} holding the given
// number of items, or as many as fit in the length when the count is 0.
std::string frameOf(int requestId, std::string_view open, std::string_view item, std::string_view close,
                    std::size_t items, std::size_t length) {
    std::string text =
        R"({"requestId":)" + std::to_string(requestId) + R"(,"message":{"method":"getPlatForm","a":)";
    text += open;
    const std::string end = std::string(close) + "}}";
    const std::string separated = "," + std::string(item);
    text += item;
    for (std::size_t count = 1;
         items == 0 ? text.size() + separated.size() + end.size() <= length : count < items; ++count) {
        text += separated;
    }
    text += end;
    return text;
}

class Host {
  public:
    Host()
        : process_(start()),
          replies_([this](std::string frame) { lastReply_ = std::move(frame); }, [](std::uint32_t, std::string_view) {}) {}
    ~Host() {
        process_.closeInput();
        process_.wait();
    }

    pid_t pid() const { return process_.pid(); }

    // Sends the frame, then a small request, and returns once that is answered: by then the frame has
    // been handled and its reply, if any, written.
    void handle(const std::string& frame) {
        process_.writeInput(quillorchard::encodeFrame(frame));
        const std::string probe = R"({"requestId":"probe","message":{"method":"getPlatForm"}})";
        process_.writeInput(quillorchard::encodeFrame(probe));
        std::string buffer(64 * 1024, '\0');
        lastReply_.clear();
        while (lastReply_.find("\"probe\"") == std::string::npos) {
            const std::size_t got = quillorchard::readSome(process_.outputDescriptor(), buffer);
            if (got == 0) {
                throw std::runtime_error("the host closed its output");
            }
            replies_.feed(std::string_view(buffer.data(), got));
        }
    }

  private:
    static Subprocess start() {
        auto host = Subprocess::spawn(
            {QUILLORCHARD_HOST_PATH},
            {Subprocess::Stream::pipe, Subprocess::Stream::pipe, Subprocess::Stream::discard});
        if (!host) {
            throw std::runtime_error("cannot start the host");
        }
        return std::move(*host);
    }

    Subprocess process_;
    quillorchard::FrameReader replies_;
    std::string lastReply_;
};

}  // namespace

int main() {
    const std::size_t length = quillorchard::maximumIncomingFrameLength;
    const struct {
        const char* name;
        std::string frame;
    } shapes[] = {
        {"64 MiB, one string", frameOf(1, "\"", "", std::string(length - 80, 'x') + "\"", 1, 0)},
        {"64 MiB of [],[],...", frameOf(2, "[", "[]", "]", 0, length)},
        {"64 MiB of 0,0,...", frameOf(3, "[", "0", "]", 0, length)},
        // The envelope, requestId, message, method and list are five values; the rest are empty lists.
        {"[],[],... at the value cap", frameOf(4, "[", "[]", "]", quillorchard::maximumMessageValues - 5, 0)},
    };

    Host host;
    host.handle(R"({"method":"getPlatForm"})");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle = static_cast<double>(statusKibibytes(host.pid(), "VmRSS")) / 1024.0;

    std::printf("%-28s %10s %10s %12s %12s %s\n", "frame", "frame MiB", "peak MiB", "peak/frame", "bound MiB",
                "");
    bool withinAll = true;
    for (const auto& shape : shapes) {
        resetPeak(host.pid());
        host.handle(shape.frame);
        const double frame = static_cast<double>(shape.frame.size()) / mebibyte;
        const double peak = static_cast<double>(statusKibibytes(host.pid(), "VmHWM")) / 1024.0;
        const double bound = 4 * frame + 32;
        withinAll = withinAll && peak <= bound;
        std::printf("%-28s %10.1f %10.1f %12.2f %12.1f %s\n", shape.name, frame, peak, peak / frame, bound,
                    peak <= bound ? "within" : "OVER");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = static_cast<double>(statusKibibytes(host.pid(), "VmRSS")) / 1024.0;
    std::printf("RSS idle %.1f MiB, one second after the last frame %.1f MiB: %+.1f MiB (bound +16 MiB) %s\n",
                idle, after, after - idle, after - idle <= 16 ? "within" : "OVER");
    std::printf("%s\n",
                withinAll && after - idle <= 16 ? "all within bounds" : "some figures over their bound");
    return 0;
}
