#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/ReplyWriter.hpp"
#include "tools/ReplyDecoder.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

// A pipe whose read end is decoded into replies by a thread of its own once reading starts.
class ReplyPipe {
  public:
    ReplyPipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    }
    ~ReplyPipe() {
        closeWriteEnd();
        if (reader_.joinable()) {
            reader_.join();
        }
        ::close(readEnd_);
    }

    int writeEnd() const { return writeEnd_; }
    void closeWriteEnd() {
        if (writeEnd_ >= 0) {
            ::close(writeEnd_);
            writeEnd_ = -1;
        }
    }
    void startReading() {
        reader_ = std::thread([this] {
            ReplyDecoder decoder;
            FrameReader frames(
                [&](std::string frame) {
                    ReplyDecoder::Outcome decoded = decoder.add(std::move(frame));
                    if (auto* reply = std::get_if<Json>(&decoded)) {
                        replies_.push_back(std::move(*reply));
                    }
                },
                [](std::uint32_t, std::string_view) { ADD_FAILURE() << "a frame over the limit"; });
            frames.feedFrom(readEnd_);
        });
    }
    // Every reply, once the write end is closed.
    std::vector<Json> replies() {
        closeWriteEnd();
        reader_.join();
        return std::move(replies_);
    }

  private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::thread reader_;
    std::vector<Json> replies_;
};

TEST(ReplyWriterTest, RepliesWrittenAtOnceAndQueuedOnesKeepTheirOrder) {
    ReplyPipe pipe;
    pipe.startReading();
    ReplyWriter writer(pipe.writeEnd(), Logger("test", "ReplyWriter"));
    const std::string large(3 * 1024 * 1024, 'x');
    constexpr int count = 60;
    // From two threads, as the request reader and the main queue both answer; large replies are
    // chunked by the writer's thread while small ones may go out from the senders'.
    std::thread other([&] {
        for (int i = 0; i < count; ++i) {
            writer.send(Json{{"requestId", 1000 + i}}, Json(1000 + i));
        }
    });
    for (int i = 0; i < count; ++i) {
        Json reply = {{"requestId", i}};
        if (i % 7 == 3) {
            reply["text"] = large;
        }
        writer.send(std::move(reply), Json(i));
    }
    other.join();
    writer.finish(10s);
    const std::vector<Json> replies = pipe.replies();
    ASSERT_EQ(replies.size(), 2u * count);
    int next = 0;
    int nextOther = 1000;
    for (const Json& reply : replies) {
        const int id = reply.at("requestId").get<int>();
        if (id >= 1000) {
            EXPECT_EQ(id, nextOther++);
            continue;
        }
        EXPECT_EQ(id, next);
        EXPECT_EQ(reply.contains("text"), next % 7 == 3);
        ++next;
    }
    EXPECT_EQ(next, count);
    EXPECT_EQ(nextOther, 1000 + count);
}

TEST(ReplyWriterTest, ASenderNeverWaitsOnAPipeThatIsNotRead) {
    ReplyPipe pipe;
    ReplyWriter writer(pipe.writeEnd(), Logger("test", "ReplyWriter"));
    // Whole frames, until no more can go in without waiting.
    const std::string prefix = R"({"requestId":-1,"pad":")";
    const std::string filler =
        encodeFrame(prefix + std::string(PIPE_BUF - 4 - prefix.size() - 2, ' ') + "\"}");
    ASSERT_EQ(filler.size(), PIPE_BUF);
    std::size_t fillers = 0;
    for (pollfd room{pipe.writeEnd(), POLLOUT, 0}; ::poll(&room, 1, 0) == 1; room.revents = 0) {
        ASSERT_EQ(::write(pipe.writeEnd(), filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        ++fillers;
    }
    auto sent = std::async(std::launch::async, [&] { writer.send(Json{{"requestId", 7}}, Json(7)); });
    // A guard against a hang, not a timing: a sender that waited would wait until the pipe is read.
    ASSERT_EQ(sent.wait_for(60s), std::future_status::ready);
    pipe.startReading();
    writer.finish(10s);
    const std::vector<Json> replies = pipe.replies();
    ASSERT_EQ(replies.size(), fillers + 1);
    EXPECT_EQ(replies.back(), Json({{"requestId", 7}}));
}

}  // namespace
}  // namespace quillorchard
