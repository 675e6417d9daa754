#include "platform/nativemessaging/FrameEncoding.hpp"

#include <cstdint>
#include <cstring>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/SurrogateEscapes.hpp"

namespace quillorchard {

std::string encodeFrame(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string frame(sizeof length + json.size(), '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    std::memcpy(frame.data() + sizeof length, json.data(), json.size());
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
