#include "platform/nativemessaging/FrameEncoding.hpp"

#include <cstdint>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/SurrogateEscapes.hpp"

namespace quillorchard {

std::string encodeFrame(std::string_view json) {
    return encodeFrame({json});
}

std::string encodeFrame(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces) {
        size += piece.size();
    }
    const auto length = static_cast<std::uint32_t>(size);
    std::string frame;
    frame.reserve(sizeof length + size);
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    for (const std::string_view piece : pieces) {
        frame.append(piece);
    }
    return frame;
}

std::variant<Json, JsonRefusal> decodeMessageFrame(std::string frame) {
    replaceLoneSurrogateEscapes(frame);
    auto parsed = parseBoundedJson(std::move(frame));
    if (const auto* value = std::get_if<Json>(&parsed); value != nullptr && !value->is_object()) {
        // Only a text that begins with something other than "{" gets here, so no sender can be told.
        return JsonRefusal{"not a JSON object", notJson.error};
    }
    return parsed;
}

}  // namespace quillorchard
