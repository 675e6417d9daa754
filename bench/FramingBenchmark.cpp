#include <benchmark/benchmark.h>

#include <algorithm>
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
        [](std::uint32_t) {});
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

}  // namespace
