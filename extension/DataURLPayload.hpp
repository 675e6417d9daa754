#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// The bytes that a data: URL carries. The payload after the first comma is read as Base64 first,
// whatever the header before it says; when it is not Base64 and the header does not claim Base64 it is
// percent-decoded text. None for a URL without a comma and for a payload that is neither.
std::optional<std::string> dataURLPayload(std::string_view urlText);

}  // namespace quillorchard
