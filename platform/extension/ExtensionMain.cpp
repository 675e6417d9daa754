#include "platform/extension/ExtensionMain.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

#include "platform/bundle/Bundle.hpp"
#include "platform/bundle/Version.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/extension/NativeMessagingEnvelope.hpp"
#include "platform/io/HeapPages.hpp"
#include "platform/io/InputReader.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/LeadingRequestId.hpp"
#include "platform/nativemessaging/ReplyWriter.hpp"
#include "platform/process/ProcessEnd.hpp"

namespace quillorchard {

namespace {

Logger hostLogger() {
    return Logger(std::string(mainBundleIdentifier()), "Quillorchard_Extension/ExtensionMain");
}

// Chromium passes the caller's origin; Firefox the manifest path and the extension id.
std::string callerDescription(int argc, char** argv) {
    std::string caller;
    for (int i = 1; i < argc; ++i) {
        caller.append(i > 1 ? " " : "").append(argv[i]);
    }
    return caller.empty() ? "none" : caller;
}

// Browsers may start the host under a soft descriptor limit far below the hard one, and every connection
// in flight takes a descriptor.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            hostLogger().error("Could not raise the descriptor limit: %{public}s", std::strerror(errno));
        }
    }
}

constexpr std::size_t inputPipeSize = 1024 * 1024;
// How long replies may still be written once stdin has closed.
constexpr std::chrono::milliseconds replyPatience(250);

class RequestReader {
  public:
    RequestReader(ExtensionRequestHandling& handler, std::shared_ptr<ReplyWriter> writer,
                  asio::io_context& main)
        : handler_(handler),
          writer_(std::move(writer)),
          frames_([this](std::string frame) { handleFrame(std::move(frame)); },
                  [this](std::uint32_t length, std::string_view head) {
                      logger_.error("Dropped a frame of %{public}ld bytes: larger than 64 MiB", length);
                      tellSender(head, "message too large");
                  }),
          input_(
              main, STDIN_FILENO, [this](std::string_view bytes) { frames_.feed(bytes); },
              [this] { ended(); }) {}

    // Reads on the main queue until stdin closes, then calls inputEnded.
    void start(std::function<void()> inputEnded) {
        inputEnded_ = std::move(inputEnded);
        // A pipe that holds a mebibyte takes a large frame in a few writes, each waking this thread once,
        // rather than one per 64 KiB. Anything but a pipe refuses, and the system's limit may: both are fine.
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(inputPipeSize));
        input_.start();
    }

  private:
    void ended() {
        if (frames_.isInsideFrame()) {
            logger_.error("Input ended inside a frame");
        }
        inputEnded_();
    }

    void handleFrame(std::string frame) {
        // A request answered at once is answered before its log lines are written.
        const LogRecordsHeld logLinesAfterReply;
        const std::size_t length = frame.size();
        // Decoding takes the frame; its head is kept in case the sender must be told it was dropped.
        std::array<char, droppedFrameHeadLength> headBytes;
        const std::size_t headLength = std::min(length, headBytes.size());
        std::memcpy(headBytes.data(), frame.data(), headLength);
        handleMessage(length, std::string_view(headBytes.data(), headLength),
                      decodeMessageFrame(std::move(frame)));
        handBackFreedPagesAfter(length);
    }

    // A request whose frame is dropped is answered when its requestId can be read, so that its sender
    // does not wait for a reply that never comes.
    void tellSender(std::string_view head, std::string_view error) {
        if (std::optional<Json> requestId = leadingRequestId(head)) {
            writer_->send(Json{{"requestId", *requestId}, {"message", {{"error", error}}}}, requestId);
        }
    }

    void handleMessage(std::size_t length, std::string_view head, std::variant<Json, JsonRefusal> decoded) {
        if (const auto* refusal = std::get_if<JsonRefusal>(&decoded)) {
            logger_.error("Dropped a frame of %{public}ld bytes: %{public}s", length, refusal->reason);
            tellSender(head, refusal->error);
            return;
        }
        NativeRequest request = unwrapRequest(std::move(std::get<Json>(decoded)));
        auto context = std::make_shared<ExtensionContext>(
            singleItem(std::move(request.inputItem)),
            [writer = writer_, requestId = std::move(request.requestId)](std::vector<ExtensionItem> items) {
                WireReply reply = wrapReply(requestId, std::move(items));
                writer->send(std::move(reply.value), requestId, std::move(reply.sharedMember));
            });
        try {
            handler_.beginRequest(context);
        } catch (const std::exception& error) {
            logger_.error("Request failed: %{public}s", error.what());
            context->completeRequest({ExtensionItem{}});
        }
    }

    ExtensionRequestHandling& handler_;
    // Shared with every pending request, which may be answered from another thread after reading ends.
    std::shared_ptr<ReplyWriter> writer_;
    Logger logger_ = hostLogger();
    FrameReader frames_;
    InputReader input_;
    std::function<void()> inputEnded_;
};

}  // namespace

void extensionMain(int argc, char** argv, ExtensionRequestHandling& handler) {
    // A reader that went away must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Buffers of a large frame or reply get pages of their own, given back as soon as they are freed.
    mapLargeBuffersApart();
    raiseDescriptorLimit();
    hostLogger().info("Native messaging host started, caller: %{public}s", callerDescription(argc, argv));
    hostLogger().info("Version %{public}s", projectVersion());

    auto writer = std::make_shared<ReplyWriter>(STDOUT_FILENO, hostLogger());
    MainQueue& main = MainQueue::shared();
    // Requests are read and handled on the main thread, so that a poll is answered where the event queue
    // lives without waking a second thread.
    RequestReader requests(handler, writer, main.context());
    requests.start([&] {
        handler.inputEnded();
        main.stop();
    });
    main.run();
    writer->finish(replyPatience);
    endProcess(0);
}

}  // namespace quillorchard
