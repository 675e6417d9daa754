#include "platform/nativemessaging/LeadingRequestId.hpp"

#include <string>

#include "platform/nativemessaging/FrameReader.hpp"
#include "platform/nativemessaging/SurrogateEscapes.hpp"

namespace quillorchard {

namespace {

// Reads the head of a frame token by token, as far as the requestId's value.
class HeadReader {
  public:
    explicit HeadReader(std::string_view text) : text_(text) {}

    bool take(std::string_view token) {
        skipSpace();
        if (!text_.starts_with(token)) {
            return false;
        }
        text_.remove_prefix(token.size());
        return true;
    }

    // The text of the value that follows, if it ends within the head.
    std::optional<std::string_view> scalar() {
        skipSpace();
        std::size_t end = 0;
        if (text_.starts_with('"')) {
            for (end = 1; end < text_.size() && text_[end] != '"'; ++end) {
                if (text_[end] == '\\') {
                    ++end;
                }
            }
            if (end >= text_.size()) {
                return std::nullopt;
            }
            ++end;
        } else {
            // A number that runs to the end of the head may have been cut.
            end = text_.find_first_not_of("+-0123456789.eE");
            if (end == 0 || end == std::string_view::npos) {
                return std::nullopt;
            }
        }
        return text_.substr(0, end);
    }

  private:
    void skipSpace() {
        while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t' || text_.front() == '\n' ||
                                  text_.front() == '\r')) {
            text_.remove_prefix(1);
        }
    }

    std::string_view text_;
};

}  // namespace

std::optional<Json> leadingRequestId(std::string_view frame) {
    HeadReader head(frame.substr(0, droppedFrameHeadLength));
    if (!head.take("{") || !head.take("\"requestId\"") || !head.take(":")) {
        return std::nullopt;
    }
    const std::optional<std::string_view> scalar = head.scalar();
    if (!scalar) {
        return std::nullopt;
    }
    // Mended as the whole frame would have been.
    std::string text(*scalar);
    replaceLoneSurrogateEscapes(text);
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_number() && !value.is_string()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quillorchard
