#include "platform/nativemessaging/FrameEncoding.hpp"

#include <cstdint>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/SurrogateEscapes.hpp"

namespace quillorchard {

std::string frameLengthBytes(std::size_t jsonLength) {
    const auto length = static_cast<std::uint32_t>(jsonLength);
    return std::string(reinterpret_cast<const char*>(&length), sizeof length);
}

std::string encodeFrame(std::string_view json) {
    std::string frame = frameLengthBytes(json.size());
    frame.reserve(frame.size() + json.size());
    frame.append(json);
    return frame;
}

std::variant<Json, JsonRefusal> decodeMessageFrame(std::string frame) {
    const TextMarks marks = textMarks(frame);
    // Replacing an escape leaves every mark as it was.
    if (marks.hasBackslash) {
        replaceLoneSurrogateEscapes(frame);
    }
    auto parsed = parseBoundedJson(std::move(frame), marks);
    if (const auto* value = std::get_if<Json>(&parsed); value != nullptr && !value->is_object()) {
        // Only a text that begins with something other than "{" gets here, so no sender can be told.
        return JsonRefusal{"not a JSON object", notJson.error};
    }
    return parsed;
}

}  // namespace quillorchard
