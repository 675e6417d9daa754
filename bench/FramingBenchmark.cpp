#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/ReplyFrames.hpp"
#include "platform/values/Json.hpp"
#include "platform/values/TypedReads.hpp"
#include "tools/ReplyDecoder.hpp"

namespace {

using quillorchard::Json;

constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = 1024 * kibibyte;

// The request the extension sends most often.
const std::string platformRequest = R"({"requestId":17,"message":{"method":"getPlatForm"}})";

// Text with quotes, control characters and multi-byte characters, so that printing and chunking do the
// escaping and UTF-8 work real clipboard content would cause.
std::string mixedText(std::size_t bytes) {
    static const std::string pattern =
        "Quill and orchard, \"quoted\" words\tand tabs\nline two: caf\u00e9, \u20ac5, \U0001F34E. ";
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes) {
        text += pattern;
    }
    // Cut at a character boundary so the text stays valid UTF-8.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

// A request of about the given size: the platform request for 0, a clipboard write otherwise.
std::string requestText(std::size_t bytes) {
    if (bytes == 0) {
        return platformRequest;
    }
    Json request = {{"requestId", 17},
                    {"message",
                     {{"method", "clipboard"},
                      {"details", {{"mimetype", "text/plain"}, {"content", mixedText(bytes)}}}}}};
    return quillorchard::printed(request);
}

// Frames of one request back to back, at least 1 MiB in all, as they would sit in the host's stdin.
struct FrameStream {
    std::string bytes;
    std::int64_t frames = 0;
};

FrameStream streamOf(std::size_t messageBytes) {
    const std::string frame = quillorchard::encodeFrame(requestText(messageBytes));
    FrameStream stream;
    while (stream.bytes.size() < mebibyte) {
        stream.bytes += frame;
        ++stream.frames;
    }
    return stream;
}

// Feeds the stream in pieces of the given size (the whole stream at once for 0) and counts what came out.
void feedStream(benchmark::State& state, const FrameStream& stream, std::size_t pieceBytes) {
    std::int64_t received = 0;
    quillorchard::FrameReader reader(
        [&received](std::string frame) {
            benchmark::DoNotOptimize(frame.data());
            ++received;
        },
        [](std::uint32_t, std::string_view) {});
    const std::string_view all = stream.bytes;
    const std::size_t step = pieceBytes == 0 ? all.size() : pieceBytes;
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < all.size(); offset += step) {
            reader.feed(all.substr(offset, step));
        }
    }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void BM_FrameReaderWholeBuffer(benchmark::State& state) {
    const FrameStream stream = streamOf(static_cast<std::size_t>(state.range(0)));
    feedStream(state, stream, 0);
}
BENCHMARK(BM_FrameReaderWholeBuffer)->ArgName("message_bytes")->Arg(0)->Arg(4 * kibibyte)->Arg(mebibyte);

// Pipes hand the host whatever has arrived, so frames and even headers come split.
void BM_FrameReaderSplitPieces(benchmark::State& state) {
    const FrameStream stream = streamOf(static_cast<std::size_t>(state.range(0)));
    feedStream(state, stream, static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(BM_FrameReaderSplitPieces)
    ->ArgNames({"message_bytes", "piece_bytes"})
    ->Args({0, 1})
    ->Args({0, 3})
    ->Args({0, 16})
    ->Args({4 * kibibyte, 64})
    ->Args({mebibyte, 4 * kibibyte});

void BM_DecodeMessageFrame(benchmark::State& state) {
    const std::string frame = requestText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto decoded = quillorchard::decodeMessageFrame(frame);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeMessageFrame)->ArgName("message_bytes")->Arg(0)->Arg(4 * kibibyte)->Arg(mebibyte);

// Replies over the 1 MiB browser limit go out in chunks; 0 stands for a small getPlatForm reply.
void BM_ReplyFrames(benchmark::State& state) {
    const std::optional<Json> requestId = Json(17);
    const auto contentBytes = static_cast<std::size_t>(state.range(0));
    const Json reply = {{"requestId", 17},
                        {"message", {{"content", contentBytes == 0 ? "ipados" : mixedText(contentBytes)}}}};
    const std::size_t replyBytes = quillorchard::printed(reply).size();
    std::size_t frames = 0;
    for (auto _ : state) {
        const quillorchard::ReplyFrames out(reply, std::nullopt, requestId);
        out.write([](std::string_view frame) {
            benchmark::DoNotOptimize(frame.data());
            return true;
        });
        frames = out.count();
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * replyBytes));
}
BENCHMARK(BM_ReplyFrames)->ArgName("content_bytes")->Arg(0)->Arg(3 * mebibyte)->Arg(6 * mebibyte);

// The done record a 64 MiB body comes back in: about 85 MiB of JSON text, nearly all of it one Base64
// string.
const Json& doneReply() {
    static const Json reply = [] {
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string base64((64 * mebibyte + 2) / 3 * 4, 'A');
        for (std::size_t i = 0; i < base64.size(); ++i) {
            base64[i] = alphabet[(i * 7 + i / 64) % alphabet.size()];
        }
        return Json{
            {"requestId", 17},
            {"message",
             {{"event",
               {{"eventName", "xhr"}, {"data", {{"readyState", 4}, {"responseData", std::move(base64)}}}}},
              {"id", 3}}}};
    }();
    return reply;
}

// The done record as the frame bodies the host cuts it into.
const std::vector<std::string>& doneReplyFrames() {
    static const std::vector<std::string> bodies = [] {
        const quillorchard::ReplyFrames frames(doneReply(), std::nullopt, Json(17));
        std::vector<std::string> all;
        frames.write([&all](std::string_view frame) {
            all.emplace_back(frame.substr(4));
            return true;
        });
        return all;
    }();
    return bodies;
}

// The host's side of the done record: its frames counted, then built one at a time.
void BM_DoneReplyFrames(benchmark::State& state) {
    const Json& reply = doneReply();
    for (auto _ : state) {
        const quillorchard::ReplyFrames frames(reply, std::nullopt, Json(17));
        frames.write([](std::string_view frame) {
            benchmark::DoNotOptimize(frame.data());
            return true;
        });
    }
    const std::string& body = reply["message"]["event"]["data"]["responseData"].get_ref<const std::string&>();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DoneReplyFrames)->Unit(benchmark::kMillisecond);

std::int64_t totalBytes(const std::vector<std::string>& frames) {
    std::int64_t total = 0;
    for (const std::string& frame : frames) {
        total += static_cast<std::int64_t>(frame.size());
    }
    return total;
}

// The frames as the frame reader hands them out: each in a buffer of its own with room past its bytes.
std::vector<std::string> asRead(const std::vector<std::string>& frames) {
    std::vector<std::string> copies;
    for (const std::string& frame : frames) {
        std::string& copy = copies.emplace_back();
        copy.reserve(frame.size() + quillorchard::frameSpareCapacity);
        copy = frame;
    }
    return copies;
}

// The floor: every byte of the frames copied once.
double oneCopySeconds(const std::vector<std::string>& frames) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::string joined;
        joined.reserve(static_cast<std::size_t>(totalBytes(frames)));
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& frame : frames) {
            joined += frame;
        }
        benchmark::DoNotOptimize(joined.data());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Decodes the frames of the done record into its reply, as the client does; prints the time per reply as a
// multiple of copying its bytes once.
void BM_DecodeChunkedReply(benchmark::State& state) {
    const auto& frames = doneReplyFrames();
    quillorchard::ReplyDecoder decoder;
    double decoding = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> read = asRead(frames);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (std::string& frame : read) {
            auto outcome = decoder.add(std::move(frame));
            benchmark::DoNotOptimize(outcome);
        }
        decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_one_copy"] =
        decoding / static_cast<double>(state.iterations()) / oneCopySeconds(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(frames));
}
BENCHMARK(BM_DecodeChunkedReply)->Unit(benchmark::kMillisecond);

// The reference: each frame decoded by the wire's nlohmann decoding, the pieces joined, the whole parsed.
void BM_DecodeChunkedReplyWithNlohmann(benchmark::State& state) {
    const auto& frames = doneReplyFrames();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> read = asRead(frames);
        state.ResumeTiming();
        std::string joined;
        for (std::string& frame : read) {
            auto decoded = quillorchard::decodeMessageFrame(std::move(frame));
            joined += *quillorchard::readText(std::get<Json>(decoded), "chunk");
        }
        Json reply = Json::parse(joined);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(doneReplyFrames()));
}
BENCHMARK(BM_DecodeChunkedReplyWithNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
