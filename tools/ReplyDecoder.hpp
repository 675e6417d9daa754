#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/values/Json.hpp"
#include "tools/ReplyJoiner.hpp"

namespace simdjson::dom {
class parser;
}

namespace quillorchard {

// The receiving side of the host's replies: decodes each frame and joins the pieces of chunked replies,
// per requestId, into the reply object they carry. A piece goes from its frame straight into the joined
// text, long strings into their own (ReplyJoiner); only whole replies become values. Use it from one
// thread.
class ReplyDecoder {
  public:
    // A piece was taken and more are to come, or a piece out of sequence dropped its reply.
    struct Pending {};
    // The frame, or the joined text of a chunked reply, is not a JSON object.
    struct Undecodable {};
    using Outcome = std::variant<Json, Pending, Undecodable>;

    // Strings in chunked replies that grow past longStringLength are set aside as they arrive.
    explicit ReplyDecoder(std::size_t longStringLength = std::size_t{64} << 10);
    ~ReplyDecoder();
    ReplyDecoder(const ReplyDecoder&) = delete;
    ReplyDecoder& operator=(const ReplyDecoder&) = delete;

    // One frame's JSON text. It is parsed where it lies when its buffer has frameSpareCapacity to spare
    // past the text, as the frame reader leaves it; otherwise it is copied first.
    Outcome add(std::string frame);

  private:
    struct Joining {
        ReplyJoiner joiner;
        std::int64_t nextIndex;
        std::int64_t count;
    };

    // A frame that simdjson refuses, decoded by the wire's own rules, chunk or not.
    Outcome addByTheWireRules(std::string frame);
    Outcome takePiece(const std::string& requestKey, const std::function<void(ReplyJoiner&)>& appendPiece,
                      std::optional<std::int64_t> index, std::optional<std::int64_t> count,
                      std::size_t frameLength);
    Outcome decodeWhole(ReplyJoiner::Joined joined);

    std::size_t longStringLength_;
    // Null when simdjson cannot run here.
    std::unique_ptr<simdjson::dom::parser> parser_;
    std::map<std::string, Joining> joining_;
};

}  // namespace quillorchard
