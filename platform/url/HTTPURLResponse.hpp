#pragma once

#include <cstdint>

#include "platform/url/HeaderFields.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// The status line and header fields of one HTTP response.
struct HTTPURLResponse {
    URL url;
    int statusCode = 0;
    // In arrival order, names as the server wrote them.
    HeaderFields allHeaderFields;
    // The announced Content-Length; -1 when the response announced none.
    std::int64_t expectedContentLength = -1;
};

}  // namespace quillorchard
