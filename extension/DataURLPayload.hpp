#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// The bytes that a data: URL carries. The header before the first comma decides: a payload after a
// header ending in ";base64" (in any letter case) is Base64, any other is percent-encoded text, where a
// "%" without two hexadecimal digits stands for itself. None for a URL without a comma and for a
// payload that claims Base64 and is not.
std::optional<std::string> dataURLPayload(std::string_view urlText);

}  // namespace quillorchard
