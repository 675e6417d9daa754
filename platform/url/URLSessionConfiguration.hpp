#pragma once

#include <chrono>
#include <memory>

#include "platform/url/HTTPCookieStorage.hpp"

namespace quillorchard {

// The session keeps no response cache, so every policy loads from the server; the policy is kept for
// callers that state it.
enum class URLRequestCachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

struct URLSessionConfiguration {
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }

    std::shared_ptr<HTTPCookieStorage> httpCookieStorage;
    bool httpShouldSetCookies = true;
    HTTPCookieAcceptPolicy httpCookieAcceptPolicy = HTTPCookieAcceptPolicy::always;
    URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    // Longest time without any byte moving.
    std::chrono::milliseconds timeoutIntervalForRequest{60'000};
    // Longest time for a whole task, redirects included.
    std::chrono::milliseconds timeoutIntervalForResource{7 * 24 * 3600 * 1000LL};
};

}  // namespace quillorchard
