#include "platform/nativemessaging/ReplyFrames.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/values/Base64.hpp"
#include "platform/values/JsonPieces.hpp"

namespace quillorchard {

namespace {

constexpr std::size_t smallReplyRoom = 512;
// Stretches shorter than this are scanned again rather than looked up.
constexpr std::size_t knownRunLength = 64 * 1024;

// Bytes that one UTF-8 sequence starting with this lead byte spans.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

std::string framePrefix(const std::optional<Json>& requestId) {
    return requestId ? R"({"requestId":)" + printed(*requestId) + R"(,"chunk":")" : R"({"chunk":")";
}

std::string frameSuffix(std::size_t index, std::size_t count) {
    return R"(","index":)" + std::to_string(index) + R"(,"count":)" + std::to_string(count) + "}";
}

// Cuts the printed text into pieces whose escaped text fits the budget, never inside a character. The
// same pieces in the same order give the same cuts, so the count taken first matches the frames built.
class PieceCutter {
  public:
    using Cut = std::function<void()>;
    using Escaped = std::function<void(std::string_view)>;

    PieceCutter(std::size_t budget, Cut cut, Escaped escaped)
        : budget_(budget), cut_(std::move(cut)), escaped_(std::move(escaped)) {}

    void take(std::string_view text, bool plain) {
        while (!text.empty()) {
            makeRoom(1);
            const std::size_t roomLeft = budget_ - used_;
            // Scanning no further than the room left keeps a long run from being scanned once per piece.
            const std::string_view room = text.substr(0, roomLeft);
            // A stretch that fits the room however much it grows is escaped as one; character by
            // character only near the end of a piece, where each must be seen to fit.
            if (const std::size_t stretch =
                    startOfCharacter(text, std::min(roomLeft / longestEscape, longestStretch));
                !plain && stretch > 0) {
                stretch_.clear();
                appendEscapedText(stretch_, text.substr(0, stretch));
                escaped_(stretch_);
                used_ += stretch_.size();
                text.remove_prefix(stretch);
                continue;
            }
            if (const std::size_t run = plain ? room.size() : plainJsonRun(room); run > 0) {
                escaped_(text.substr(0, run));
                used_ += run;
                text.remove_prefix(run);
                continue;
            }
            const auto lead = static_cast<unsigned char>(text.front());
            const std::size_t length = lead >= 0x80 ? std::min(sequenceLength(lead), text.size()) : 1;
            std::string character;
            if (lead >= 0x80) {
                character = text.substr(0, length);
            } else {
                appendEscapedCharacter(character, text.front());
            }
            makeRoom(character.size());
            escaped_(character);
            used_ += character.size();
            text.remove_prefix(length);
        }
    }

    // Cuts a plain text of this length as take would, handing each stretch between cuts to emit(from,
    // count) instead: for a text that is made only where it goes, or only counted.
    template <typename Emit>
    void takePlain(std::size_t length, Emit&& emit) {
        for (std::size_t from = 0; from < length;) {
            makeRoom(1);
            const std::size_t run = std::min(length - from, budget_ - used_);
            emit(from, run);
            used_ += run;
            from += run;
        }
    }

  private:
    // Kept short, as each is escaped into a text of its own before it is handed on.
    static constexpr std::size_t longestStretch = 16 * 1024;

    // Where the character that holds the byte at offset begins; text's length for an offset past its end.
    static std::size_t startOfCharacter(std::string_view text, std::size_t offset) {
        if (offset >= text.size()) {
            return text.size();
        }
        while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
            --offset;
        }
        return offset;
    }

    // A piece that has something in it ends when the next character would not fit.
    void makeRoom(std::size_t cost) {
        if (used_ > 0 && used_ + cost > budget_) {
            cut_();
            used_ = 0;
        }
    }

    std::size_t budget_;
    std::size_t used_ = 0;
    Cut cut_;
    Escaped escaped_;
    std::string stretch_;
};

}  // namespace

template <typename Take, typename Scan>
void ReplyFrames::print(Take&& take, Scan&& scan) const {
    if (!sharedMember_) {
        printInPieces(reply_, take, scan);
        return;
    }
    take("{", false);
    for (const auto& [key, member] : reply_.get_ref<const Json::object_t&>()) {
        printStringInPieces(key, take, scan);
        take(":", false);
        printInPieces(member, take, scan);
        take(",", false);
    }
    printStringInPieces(sharedMember_->key, take, scan);
    take(":", false);
    printInPieces(*sharedMember_->value, take, scan);
    take("}", false);
}

ReplyFrames::ReplyFrames(const Json& reply, std::optional<SharedMember> sharedMember,
                         std::optional<Json> requestId, std::size_t frameLimit)
    : reply_(reply),
      sharedMember_(std::move(sharedMember)),
      requestId_(std::move(requestId)),
      frameLimit_(frameLimit) {
    // Most replies fit one frame; the pieces are counted only once the text has outgrown it.
    std::optional<PieceCutter> cutter;
    std::size_t pieces = 1;
    // Room for most replies at once, rather than growing piece by piece.
    wholeFrame_.reserve(smallReplyRoom);
    wholeFrame_.assign(sizeof(std::uint32_t), '\0');
    const auto counter = [&]() -> PieceCutter& {
        if (!cutter) {
            constexpr auto widest = std::numeric_limits<std::size_t>::max();
            const std::size_t overhead = framePrefix(requestId_).size() + frameSuffix(widest, widest).size();
            pieceBudget_ = overhead < frameLimit_ ? frameLimit_ - overhead : 0;
            cutter.emplace(
                std::max<std::size_t>(pieceBudget_, 1), [&pieces] { ++pieces; }, [](std::string_view) {});
            // Cuts fall between characters whatever pieces the text came in, so the text so far may be
            // taken as one.
            cutter->take(std::string_view(wholeFrame_).substr(sizeof(std::uint32_t)), false);
            std::string().swap(wholeFrame_);
        }
        return *cutter;
    };
    // Kept small, since it is called for every piece of every reply.
    print(Overloaded{[&](std::string_view piece, bool plain) {
                         textLength_ += piece.size();
                         if (textLength_ <= frameLimit_) [[likely]] {
                             wholeFrame_.append(piece);
                         } else {
                             counter().take(piece, plain);
                         }
                     },
                     // A body's text is counted, not made: it is made once, as its frames are built.
                     [&](Base64Run run) {
                         const std::size_t length = base64Length(run.bytes.size());
                         textLength_ += length;
                         if (textLength_ <= frameLimit_) {
                             appendBase64(wholeFrame_, run.bytes);
                         } else {
                             counter().takePlain(length, [](std::size_t, std::size_t) {});
                         }
                     }},
          [this](std::string_view stretch) {
              const std::size_t run = plainJsonRun(stretch);
              if (stretch.size() >= knownRunLength) {
                  knownRuns_.push_back({stretch.data(), stretch.size(), run});
              }
              return run;
          });
    if (!cutter) {
        knownRuns_.clear();
        const auto length = static_cast<std::uint32_t>(textLength_);
        std::memcpy(wholeFrame_.data(), &length, sizeof length);
        count_ = 1;
    } else if (pieceBudget_ > 0) {
        count_ = pieces;
    }
}

bool ReplyFrames::write(const std::function<bool(std::string_view frame)>& take) const {
    if (count_ == 0) {
        return true;
    }
    if (!wholeFrame_.empty()) {
        return take(wholeFrame_);
    }
    std::string frame(sizeof(std::uint32_t), '\0');
    frame.reserve(sizeof(std::uint32_t) + frameLimit_);
    bool accepted = true;
    const auto handOver = [&] {
        const auto length = static_cast<std::uint32_t>(frame.size() - sizeof(std::uint32_t));
        std::memcpy(frame.data(), &length, sizeof length);
        accepted = accepted && take(frame);
        frame.resize(sizeof length);
    };
    const std::string prefix = framePrefix(requestId_);
    std::size_t index = 0;
    frame += prefix;
    PieceCutter cutter(
        pieceBudget_,
        [&] {
            frame += frameSuffix(index++, count_);
            handOver();
            frame += prefix;
        },
        [&](std::string_view escaped) { frame += escaped; });
    // The same value printed in the same order scans the same stretches, in the order they were found.
    std::size_t nextKnown = 0;
    print(Overloaded{[&](std::string_view piece, bool plain) {
                         if (accepted) {
                             cutter.take(piece, plain);
                         }
                     },
                     [&](Base64Run run) {
                         if (accepted) {
                             cutter.takePlain(base64Length(run.bytes.size()),
                                              [&](std::size_t from, std::size_t count) {
                                                  appendBase64Range(frame, run.bytes, from, count);
                                              });
                         }
                     }},
          [&](std::string_view stretch) {
              if (nextKnown < knownRuns_.size() && knownRuns_[nextKnown].start == stretch.data() &&
                  knownRuns_[nextKnown].scanned == stretch.size()) {
                  return knownRuns_[nextKnown++].run;
              }
              return plainJsonRun(stretch);
          });
    frame += frameSuffix(index, count_);
    handOver();
    return accepted;
}

}  // namespace quillorchard
