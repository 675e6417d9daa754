/*
 * Runs the native messaging host as a child process and checks how it behaves at the wire. It
 * covers concurrent requests matched to replies by requestId, bare requests, frames that are
 * malformed or oversized and are dropped without stopping the host, and held polls answered by an
 * event or by end of input. It also covers readers of its output that are slow or absent, input
 * from a file or a shared pipe, the exact log lines, and reasons sent for dropped frames that
 * still show a requestId. Most tests go through the fixture's HostClient and end with
 * expectCleanExit. Tests that must control every pipe start the host with spawnHostWithPipes and
 * decode its output with FrameReader.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/bundle/Version.hpp"
#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "tests/unit/support/TestFiles.hpp"
#include "tools/HostClient.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;

class HostProcessTest : public ::testing::Test {
  protected:
    // The host must end by itself, cleanly, once its input closes.
    void expectCleanExit() {
        // Order matters: the host is only expected to end once its input closes, and waitForExit
        // then yields its exit status, 0 for a clean end.
        host.closeInput();
        EXPECT_EQ(host.waitForExit(20s), 0);
        EXPECT_EQ(host.unmatchedReplies(), 0u);
    }

    HostClient host{
        QUILLORCHARD_HOST_PATH, Subprocess::Stream::discard, {"chrome-extension://test-extension/"}};
};

TEST_F(HostProcessTest, ManyRequestsInFlightEachGetTheirOwnReply) {
    const std::pair<Json, Json> kinds[] = {
        {{{"method", "getPlatForm"}}, {{"message", {{"platform", "ipados"}}}}},
        {{{"method", "unknown"}}, {{"message", {{"error", "unknown method"}}}}},
        {{{"method", "clipboard"}}, {{"message", {{"error", "no content"}}}}},
        {{{"method", "poll"}}, {{"message", {{"to", 2000}}}}},
        {{{"method", "nothing we know"}}, {{"message", {{"error", "unknown method"}}}}},
    };
    // 4 threads × 100 requests = 400 in flight. Thread t starts at kind t and cycles through all
    // five kinds, so every kind is sent from several threads at once.
    constexpr int threads = 4;
    constexpr int requestsPerThread = 100;
    // Each sender writes only its own inner vector, so the threads need no lock; the futures are
    // read only after every sender has joined.
    std::vector<std::vector<std::pair<std::future<Json>, Json>>> sent(threads);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < requestsPerThread; ++i) {
                const auto& [message, reply] = kinds[(t + i) % std::size(kinds)];
                sent[t].emplace_back(host.request(message), reply);
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    std::set<Json> requestIds;
    for (auto& perThread : sent) {
        for (auto& [future, expected] : perThread) {
            ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
            Json reply = future.get();
            // The requests carry no requestId, yet each reply has one. It is collected, then
            // erased, so the remainder must equal the expected reply exactly.
            requestIds.insert(reply["requestId"]);
            reply.erase("requestId");
            EXPECT_EQ(reply, expected);
        }
    }
    // 400 distinct ids across 400 replies: no id was reused for two requests.
    EXPECT_EQ(requestIds.size(), static_cast<std::size_t>(threads * requestsPerThread));
    expectCleanExit();
}

TEST_F(HostProcessTest, BareRequestsAreAnsweredWithTheReplyDictionaryItself) {
    // Without the envelope the reply is the inner dictionary itself, with no "message" wrapper and
    // no requestId.
    EXPECT_EQ(host.requestBare({{"method", "getPlatForm"}}).get(), Json({{"platform", "ipados"}}));
    // The "ack" field does not change the reply to an empty poll.
    EXPECT_EQ(host.requestBare({{"method", "poll"}, {"ack", 4}}).get(), Json({{"to", 2000}}));
    // A method that is not a string is answered like any unknown method.
    EXPECT_EQ(host.requestBare({{"method", 5}}).get(), Json({{"error", "unknown method"}}));
    expectCleanExit();
}

TEST_F(HostProcessTest, FramesThatAreNoMessagesAreDroppedAndTheHostGoesOn) {
    // 100,000 nested brackets, far past any depth limit. Beside it are a non-JSON body, an array,
    // a string, a body with an invalid byte sequence and an empty body; none of these is an object
    // message.
    const std::string depthBomb = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& body : {std::string("not json"), std::string("[1,2,3]"), std::string("\"text\""),
                                    std::string("{\"a\":\"\xc3\x28\"}"), depthBomb, std::string()}) {
        ASSERT_TRUE(host.sendBytes(encodeFrame(body)));
    }
    // A frame over 64 MiB is read past, not held.
    const std::uint32_t oversize = maximumIncomingFrameLength + 1;
    std::string header(4, '\0');
    std::memcpy(header.data(), &oversize, 4);
    ASSERT_TRUE(host.sendBytes(header));
    // With a 64 MiB cap, the body is 67,108,865 bytes, sent as 64 full 1 MiB slices plus one byte.
    // The host must consume all of it to find where the next frame starts.
    const std::string block(1 << 20, '{');
    for (std::uint32_t left = oversize; left > 0;) {
        const auto take = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        ASSERT_TRUE(host.sendBytes(std::string_view(block).substr(0, take)));
        left -= take;
    }
    // A normal answer after all of this shows the host stayed in step with the frame boundaries.
    EXPECT_EQ(host.request({{"method", "getPlatForm"}}).get()["message"], Json({{"platform", "ipados"}}));
    expectCleanExit();
}

TEST_F(HostProcessTest, AFrameOfTooManyValuesIsDroppedAndTheNextRequestAnswered) {
    // The object, "method" with its text, the list, and 999,998 zeros: 1,000,001 values, far over the cap.
    std::string frame = R"({"method":"getPlatForm","a":[0)";
    // The loop starts at 1 because the literal already holds the first zero: 999,997 more ",0"
    // make 999,998 zeros.
    for (int i = 1; i < 999'998; ++i) {
        frame += ",0";
    }
    frame += "]}";
    // This frame has no requestId envelope, so the host owes it nothing; only the request after it
    // must be answered.
    ASSERT_TRUE(host.sendBytes(encodeFrame(frame)));
    auto reply = host.request({{"method", "getPlatForm"}});
    // Bounded wait, so a hung host fails the test instead of blocking it.
    ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reply.get()["message"], Json({{"platform", "ipados"}}));
    expectCleanExit();
}

TEST_F(HostProcessTest, AHeldPollIsAnsweredByALaterEventAndByTheEndOfInput) {
    // "wait" asks the host to hold the poll while no event is queued.
    std::future<Json> held = host.request({{"method", "poll"}, {"wait", 20000}});
    EXPECT_EQ(host.request({{"method", "getPlatForm"}}).get()["message"], Json({{"platform", "ipados"}}))
        << "other requests are answered while a poll is held";
    // Still unanswered after 200 ms, because no event exists yet.
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);

    // Fails or succeeds at once, whatever the downloads folder; either way it is an event.
    host.request(
        {{"method", "download"}, {"id", "d1"}, {"details", {{"url", "data:,x"}, {"filename", "x.txt"}}}});
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    // The poll reply wraps the event in a record with its own id; the next poll passes that id
    // back as "ack".
    const Json record = held.get()["message"];
    EXPECT_EQ(record["event"]["eventName"], "download");
    EXPECT_EQ(record["event"]["id"], "d1");

    // With the only event acknowledged, this poll is held too, until end of input makes the host
    // answer it the way it answers an empty poll, {"to": 2000}.
    std::future<Json> next = host.request({{"method", "poll"}, {"ack", record["id"]}, {"wait", 20000}});
    EXPECT_EQ(next.wait_for(200ms), std::future_status::timeout);
    host.closeInput();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get()["message"], Json({{"to", 2000}}));
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(HostProcessTest, ExitsWhenItsInputClosesEvenInsideAFrame) {
    // Only 10 bytes: the 4-byte length and 6 bytes of the body, so input closes in the middle of a
    // frame and the host must still exit with 0.
    ASSERT_TRUE(host.sendBytes(encodeFrame("{\"method\":\"getPlatForm\"}").substr(0, 10)));
    expectCleanExit();
}

// A host on plain pipes, for clients that read its replies late or never.
Subprocess spawnHostWithPipes() {
    // All three streams are pipes. The caller must drain stderr itself, or the host may block on
    // writing its log.
    auto host =
        Subprocess::spawn({QUILLORCHARD_HOST_PATH},
                          {Subprocess::Stream::pipe, Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    if (!host) {
        throw std::runtime_error("cannot start the host");
    }
    return std::move(*host);
}

// Unlike HostClient's requests, these carry an explicit requestId, so the replies can be matched
// here by id.
std::string requestFrame(int requestId) {
    return encodeFrame(R"({"requestId":)" + std::to_string(requestId) +
                       R"(,"message":{"method":"getPlatForm"}})");
}

// Where this socket exists, the host logs to the journal and its stderr carries no log lines.
bool journalRuns() {
    return std::filesystem::exists("/run/systemd/journal/socket");
}

TEST(SlowClientTest, RequestsWrittenBeforeAnyReplyIsReadAreAllAnswered) {
    Subprocess host = spawnHostWithPipes();
    // The host's log would fill its stderr pipe, which nobody reads until the end.
    std::thread logReader([&] { readToEnd(host.errorDescriptor()); });
    constexpr int requests = 10'000;
    std::string all;
    for (int id = 1; id <= requests; ++id) {
        all += requestFrame(id);
    }
    // Far more than a pipe holds, in both directions: the host must go on reading while its replies wait.
    ASSERT_TRUE(host.writeInput(all));
    std::set<Json> answered;
    std::size_t wrong = 0;
    // Each whole frame is parsed and its id recorded; a reply with any other message counts as
    // wrong.
    FrameReader replies(
        [&](std::string frame) {
            const Json reply = Json::parse(frame);
            answered.insert(reply["requestId"]);
            wrong += reply["message"] == Json({{"platform", "ipados"}}) ? 0 : 1;
        },
        [](std::uint32_t, std::string_view) {});
    std::string buffer(64 * 1024, '\0');
    // Reads until every id is seen; a zero-byte read means the host closed its output early.
    while (answered.size() < static_cast<std::size_t>(requests)) {
        const std::size_t got = readSome(host.outputDescriptor(), buffer);
        ASSERT_GT(got, 0u) << "the host closed its output after " << answered.size() << " replies";
        replies.feed(std::string_view(buffer.data(), got));
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(requests));
    EXPECT_EQ(wrong, 0u);
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
    logReader.join();
}

TEST(SlowClientTest, ExitsWithinASecondOfInputClosingWhenNobodyReadsItsOutput) {
    Subprocess host = spawnHostWithPipes();
    // The host logs one line per request it has handled: the second starts once all are handled, so
    // that a slow sanitizer build is not mistaken for a host waiting on its output.
    std::mutex logMutex;
    std::string log;
    std::thread logReader([&] {
        std::string buffer(64 * 1024, '\0');
        for (std::size_t got; (got = readSome(host.errorDescriptor(), buffer)) > 0;) {
            std::lock_guard lock(logMutex);
            log.append(buffer, 0, got);
        }
    });
    const auto handled = [&] {
        std::lock_guard lock(logMutex);
        std::size_t lines = 0;
        for (auto at = log.find("Received message"); at != std::string::npos;
             at = log.find("Received message", at + 1)) {
            ++lines;
        }
        return lines;
    };
    // Replies of about 53 bytes each: more than the pipe to the client holds, even once the host has
    // grown it to a mebibyte.
    constexpr std::size_t requests = 25'000;
    // 25,000 replies at about 53 bytes each come to about 1.3 MB, more than the 1,048,576 bytes of
    // a mebibyte pipe. The host is therefore left holding replies it cannot write.
    std::string all;
    for (std::size_t id = 1; id <= requests; ++id) {
        all += requestFrame(static_cast<int>(id));
    }
    ASSERT_TRUE(host.writeInput(all));
    const auto patience = std::chrono::steady_clock::now() + 30s;
    // Waits at most 30 s for every request to appear in the log. With a journal no lines arrive,
    // so the wait is skipped.
    while (!journalRuns() && handled() < requests && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(5ms);
    }
    host.closeInput();
    // From the moment input closes, the host has one second to exit, with replies still unwritten.
    const auto closed = std::chrono::steady_clock::now();
    std::optional<int> exitCode;
    while (!(exitCode = host.poll()) && std::chrono::steady_clock::now() - closed < 1s) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(exitCode, 0) << "still running a second after its input closed";
    // A host that is still running is killed so that its stderr closes and logReader can join.
    if (!exitCode) {
        host.kill(SIGKILL);
        host.wait();
    }
    logReader.join();
    // Without a journal, the lost output must be reported exactly once: a second search, from just
    // past the first hit, must find nothing.
    if (!journalRuns()) {
        const std::string dropped = "stdout was not read before the host ended";
        const auto first = log.find(dropped);
        EXPECT_NE(first, std::string::npos)
            << log.substr(log.size() - std::min<std::size_t>(log.size(), 2000));
        EXPECT_EQ(log.find(dropped, first + 1), std::string::npos);
    }
}

// Browsers give the host a pipe of its own. Input from a file must be answered as well, and a pipe shared
// with whoever reads after the host must be left blocking, as it was given.
TEST(HostInputTest, AFileIsReadWholeAndASharedPipeIsLeftBlocking) {
    const std::filesystem::path folder = testing::temporaryFolder();
    const std::filesystem::path requests = folder / "requests";
    std::ofstream(requests, std::ios::binary) << requestFrame(1) << requestFrame(2);
    // Run after the host on the same stdin, this prints whether that descriptor now has O_NONBLOCK
    // set.
    const std::string checkBlocking =
        "import fcntl, os; print('non-blocking' if fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK else "
        "'blocking')";
    struct Case {
        std::string name;
        std::string script;
        std::string after;
    };
    // Inside sh -c, $0 is the host, $1 the request file, $2 the reply file and $3 the check
    // script, in the order of the spawn arguments below.
    const Case cases[] = {
        {"file", R"("$0" < "$1" > "$2")", ""},
        {"shared pipe", R"(cat "$1" | { "$0" > "$2"; /usr/bin/python3 -c "$3"; })", "blocking\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path replies = folder / "replies";
        auto shell = Subprocess::spawn(
            {"/bin/sh", "-c", c.script, QUILLORCHARD_HOST_PATH, requests.string(), replies.string(),
             checkBlocking},
            {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
        ASSERT_TRUE(shell.has_value());
        // The file case prints nothing; the shared-pipe case must print "blocking".
        EXPECT_EQ(readToEnd(shell->outputDescriptor()), c.after);
        EXPECT_EQ(shell->wait(), 0);
        std::vector<Json> answered;
        FrameReader frames([&](std::string frame) { answered.push_back(Json::parse(frame)); },
                           [](std::uint32_t, std::string_view) {});
        // Both requests from the file or pipe must be answered, in order, with ids 1 and 2.
        frames.feed(testing::contents(replies));
        ASSERT_EQ(answered.size(), 2u);
        for (int id = 1; id <= 2; ++id) {
            EXPECT_EQ(answered[id - 1], Json({{"requestId", id}, {"message", {{"platform", "ipados"}}}}));
        }
    }
    std::filesystem::remove_all(folder);
}

// What the host logs, read from its stderr; where a journal runs, the lines go there instead.
TEST(HostLogTest, NamesItsCallerOnceAndHidesPrivateValuesUnlessAskedTo) {
    if (journalRuns()) {
        GTEST_SKIP() << "the host logs to the journal on this machine";
    }
    struct Case {
        std::vector<std::string> callerArguments;
        bool showPrivate;
        std::string caller;
        std::string received;
    };
    // Without the private flag, both the message and the profile are masked. With it, the message
    // is shown and the profile reads "none". Two caller arguments are joined by a space, and no
    // arguments log "none".
    const Case cases[] = {
        {{"chrome-extension://abcdefgh/"},
         false,
         "chrome-extension://abcdefgh/",
         "<private> (profile: <private>)"},
        {{"/home/u/.mozilla/native-messaging-hosts/org.quillorchard.extension.json", "ext@quillorchard"},
         true,
         "/home/u/.mozilla/native-messaging-hosts/org.quillorchard.extension.json ext@quillorchard",
         R"({"method":"getPlatForm"} (profile: none))"},
        {{}, false, "none", "<private> (profile: <private>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // The variable is set only around the spawn, so the child inherits it and the later cases
        // do not.
        if (c.showPrivate) {
            ::setenv("QUILLORCHARD_LOG_PRIVATE", "1", 1);
        }
        std::vector<std::string> arguments = c.callerArguments;
        arguments.insert(arguments.begin(), QUILLORCHARD_HOST_PATH);
        auto host = Subprocess::spawn(
            arguments, {Subprocess::Stream::pipe, Subprocess::Stream::discard, Subprocess::Stream::pipe});
        ::unsetenv("QUILLORCHARD_LOG_PRIVATE");
        ASSERT_TRUE(host.has_value());
        // One request followed by end of input, so the log is complete once readToEnd returns.
        host->writeInput(encodeFrame(R"({"requestId":1,"message":{"method":"getPlatForm"}})"));
        host->closeInput();
        const std::string log = readToEnd(host->errorDescriptor());
        EXPECT_EQ(host->wait(), 0);
        const std::string prefix = "INFO org.quillorchard.Quillorchard.Extension Quillorchard_Extension/";
        // Exactly three lines, in order: start with caller, version, and the one received message.
        EXPECT_EQ(log,
                  prefix + "ExtensionMain: Native messaging host started, caller: " + c.caller + "\n" +
                      prefix + "ExtensionMain: Version " + std::string(projectVersion()) + "\n" + prefix +
                      "SafariWebExtensionHandler: Received message from browser.runtime.sendNativeMessage: " +
                      c.received + "\n");
    }
}

}  // namespace
}  // namespace quillorchard

namespace quillorchard {
namespace {

// Every frame of the stream goes in before any reply is read: the replies are small.
std::vector<Json> repliesTo(const std::string& stream) {
    Subprocess host = spawnHostWithPipes();
    std::thread logReader([&] { readToEnd(host.errorDescriptor()); });
    // The writer closes input once the whole stream is in, which lets the host end, so that
    // reading its output reaches end of file.
    std::thread writer([&] {
        host.writeInput(stream);
        host.closeInput();
    });
    std::vector<Json> replies;
    FrameReader frames([&](std::string frame) { replies.push_back(Json::parse(frame)); },
                       [](std::uint32_t, std::string_view) {});
    frames.feedFrom(host.outputDescriptor());
    writer.join();
    EXPECT_EQ(host.wait(), 0);
    logReader.join();
    return replies;
}

TEST(DroppedFrameTest, ADroppedFrameThatBeginsWithARequestIdIsAnsweredWithTheReason) {
    // One zero in the literal plus maximumMessageValues more, on top of the outer objects and the
    // list, so the value count is over the cap.
    std::string tooManyValues = R"({"requestId":3,"message":{"a":[0)";
    for (std::size_t i = 0; i < maximumMessageValues; ++i) {
        tooManyValues += ",0";
    }
    tooManyValues += "]}}";
    // A header for one byte over the frame limit, followed by exactly that many bytes. The head is
    // a clipboard request with a readable requestId, and the rest is padded with 'x'.
    const std::uint32_t oversize = maximumIncomingFrameLength + 1;
    std::string tooLarge(sizeof oversize, '\0');
    std::memcpy(tooLarge.data(), &oversize, sizeof oversize);
    tooLarge += R"({"requestId":"four","message":{"method":"clipboard","details":{"content":")";
    tooLarge.resize(sizeof oversize + oversize, 'x');

    // Frame 1 lacks its closing braces, frame 2 is nested one past maximumMessageDepth, and frame
    // 5 has an invalid byte sequence. Each one still begins with a readable requestId, so each
    // gets its reason.
    const std::string stream =
        encodeFrame(R"({"requestId":1,"message":{"method":"getPlatForm")") +
        encodeFrame(R"({"requestId":"two","message":)" + std::string(maximumMessageDepth + 1, '[')) +
        encodeFrame(tooManyValues) + tooLarge + encodeFrame("{\"requestId\":5,\"message\":\"\xc3\x28\"}") +
        // No readable requestId: dropped without a word to the sender.
        encodeFrame(R"({"message":{},"requestId":6)") + encodeFrame(R"({"requestId":[7],)") +
        encodeFrame("{" + std::string(droppedFrameHeadLength, ' ') + R"("requestId":8,)") +
        encodeFrame(R"({"requestId":9,"message":{"method":"getPlatForm"}})");

    const std::set<Json> expected = {
        Json::parse(R"({"requestId":1,"message":{"error":"message is not valid JSON"}})"),
        Json::parse(R"({"requestId":"two","message":{"error":"message too deeply nested"}})"),
        Json::parse(R"({"requestId":3,"message":{"error":"message has too many values"}})"),
        Json::parse(R"({"requestId":"four","message":{"error":"message too large"}})"),
        Json::parse(R"({"requestId":5,"message":{"error":"message is not valid JSON"}})"),
        Json::parse(R"({"requestId":9,"message":{"platform":"ipados"}})"),
    };
    const std::vector<Json> replies = repliesTo(stream);
    // Compared as a set so reply order does not matter, with the size check making sure no reply
    // came twice.
    EXPECT_EQ(std::set<Json>(replies.begin(), replies.end()), expected);
    EXPECT_EQ(replies.size(), expected.size());
}

}  // namespace
}  // namespace quillorchard
