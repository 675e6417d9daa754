#pragma once

#include <chrono>
#include <memory>

#include "platform/url/HTTPCookieStorage.hpp"

namespace quillorchard {

struct URLSessionConfiguration {
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }

    std::shared_ptr<HTTPCookieStorage> httpCookieStorage;
    bool httpShouldSetCookies = true;
    HTTPCookieAcceptPolicy httpCookieAcceptPolicy = HTTPCookieAcceptPolicy::always;
    // Longest time without any byte moving.
    std::chrono::milliseconds timeoutIntervalForRequest{60'000};
    // Longest time for a whole task, redirects included.
    std::chrono::milliseconds timeoutIntervalForResource{7 * 24 * 3600 * 1000LL};
};

}  // namespace quillorchard
