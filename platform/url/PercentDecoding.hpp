#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// The text with every "%XX" escape replaced by its byte; none when a "%" is not followed by two
// hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);
// The same, with a "%" that is not followed by two hexadecimal digits kept as it is.
std::string percentDecodedKeepingStrayPercents(std::string_view text);

}  // namespace quillorchard
