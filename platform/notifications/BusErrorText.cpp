/*
 * Gives the error's message, or its name when the message is empty.
 */
#include "platform/notifications/BusErrorText.hpp"

#include <sdbus-c++/Error.h>

namespace quillorchard {

std::string describe(const sdbus::Error& error) {
    return error.getMessage().empty() ? error.getName() : error.getMessage();
}

}  // namespace quillorchard
