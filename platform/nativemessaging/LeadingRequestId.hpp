#pragma once

#include <optional>
#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The requestId of a frame that could not be read as a whole but begins with `{"requestId": R`, R a
// number or a text that ends within the frame's first droppedFrameHeadLength bytes; none otherwise.
std::optional<Json> leadingRequestId(std::string_view frame);

}  // namespace quillorchard
