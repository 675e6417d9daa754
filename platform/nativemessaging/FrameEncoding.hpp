#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// A frame's bytes with the 32-bit native-order length in front.
std::string encodeFrame(std::string_view json);
// The frame of the text that the pieces make together, which is never joined on its own: the message in
// it may be large.
std::string encodeFrame(std::initializer_list<std::string_view> pieces);

// The JSON object a frame carries, or the reason it is dropped. The frame is taken whole so that its
// text can be freed as soon as the value is built.
std::variant<Json, JsonRefusal> decodeMessageFrame(std::string frame);

}  // namespace quillorchard
