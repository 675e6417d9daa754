#include "platform/extension/ExtensionMain.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <thread>
#include <variant>

#include "platform/bundle/Bundle.hpp"
#include "platform/bundle/Version.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/extension/NativeMessagingEnvelope.hpp"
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

// Frames at least this long give their memory back to the system once handled.
constexpr std::size_t largeFrameLength = 1024 * 1024;
// How long replies may still be written once stdin has closed.
constexpr std::chrono::milliseconds replyPatience(250);

class RequestReader {
  public:
    RequestReader(ExtensionRequestHandling& handler, std::shared_ptr<ReplyWriter> writer)
        : handler_(handler),
          writer_(std::move(writer)),
          frames_([this](std::string frame) { handleFrame(std::move(frame)); },
                  [this](std::uint32_t length, std::string_view head) {
                      logger_.error("Dropped a frame of %{public}ld bytes: larger than 64 MiB", length);
                      tellSender(head, "message too large");
                  }) {}

    // Reads until stdin closes.
    void run() {
        frames_.feedFrom(STDIN_FILENO);
        if (frames_.isInsideFrame()) {
            logger_.error("Input ended inside a frame");
        }
    }

  private:
    void handleFrame(std::string frame) {
        const std::size_t length = frame.size();
        // Decoding takes the frame; its head is kept in case the sender must be told it was dropped.
        const std::string head = frame.substr(0, droppedFrameHeadLength);
        handleMessage(length, head, decodeMessageFrame(std::move(frame)));
        if (length >= largeFrameLength) {
            ::malloc_trim(0);
        }
    }

    // A request whose frame is dropped is answered when its requestId can be read, so that its sender
    // does not wait for a reply that never comes.
    void tellSender(std::string_view head, std::string_view error) {
        if (std::optional<Json> requestId = leadingRequestId(head)) {
            writer_->send({{"requestId", *requestId}, {"message", {{"error", error}}}}, requestId);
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
};

}  // namespace

void extensionMain(int argc, char** argv, ExtensionRequestHandling& handler) {
    // A reader that went away must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Buffers of a large frame or reply get pages of their own, given back as soon as they are freed; with
    // glibc's sliding threshold they would stay in the heap. And one arena for all threads: malloc_trim
    // does not return the free top of another thread's arena, where a large value's many small nodes go.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeFrameLength));
    ::mallopt(M_ARENA_MAX, 1);
    raiseDescriptorLimit();
    hostLogger().info("Native messaging host started, caller: %{public}s", callerDescription(argc, argv));
    hostLogger().info("Version %{public}s", projectVersion());

    auto writer = std::make_shared<ReplyWriter>(STDOUT_FILENO, hostLogger());
    MainQueue& main = MainQueue::shared();
    std::thread requests([&] {
        RequestReader(handler, writer).run();
        handler.inputEnded();
        main.stop();
    });
    main.run();
    requests.join();
    writer->finish(replyPatience);
    endProcess(0);
}

}  // namespace quillorchard
