#pragma once

#include <string>

namespace sdbus {
class Error;
}  // namespace sdbus

namespace quillorchard {

// The bus's message for the error, or its name where the message is empty.
std::string describe(const sdbus::Error& error);

}  // namespace quillorchard
