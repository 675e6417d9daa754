#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// A frame's bytes with the 32-bit native-order length in front.
std::string encodeFrame(std::string_view json);
// The length alone, for a frame whose text is written in pieces.
std::string frameLengthBytes(std::size_t jsonLength);

// The JSON object a frame carries, or the reason it is dropped. The frame is taken whole so that its
// text can be freed as soon as the value is built.
std::variant<Json, JsonRefusal> decodeMessageFrame(std::string frame);

}  // namespace quillorchard
