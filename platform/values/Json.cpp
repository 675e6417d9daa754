#include "platform/values/Json.hpp"

namespace quillorchard {

std::string printed(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quillorchard
