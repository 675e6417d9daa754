#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/HeaderFields.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// One cookie as a server set it (RFC 6265). Parsing is ours; storing is the cookie storage's job.
struct HTTPCookie {
    using Clock = std::chrono::system_clock;

    std::string name;
    std::string value;
    // Lower case, without a leading dot: the host itself for a host-only cookie.
    std::string domain;
    std::string path = "/";
    // None for a session cookie.
    std::optional<Clock::time_point> expiresDate;
    bool isSecure = false;
    bool isHTTPOnly = false;
    std::optional<std::string> sameSitePolicy;

    bool isSessionOnly() const { return !expiresDate; }

    // The cookies of every Set-Cookie field, in field order; fields that set no valid cookie are skipped.
    static std::vector<HTTPCookie> cookiesWithResponseHeaderFields(const HeaderFields& fields,
                                                                   const URL& url);
    // One Set-Cookie value; none when it sets no cookie for the URL.
    static std::optional<HTTPCookie> parseSetCookie(std::string_view setCookie, const URL& url,
                                                    Clock::time_point now = Clock::now());
    // The value of a Cookie request field: the pairs joined with "; ".
    static std::string requestHeaderValue(const std::vector<HTTPCookie>& cookies);

    bool operator==(const HTTPCookie&) const = default;
};

// The date of an Expires attribute, read as RFC 6265 says browsers read it.
std::optional<HTTPCookie::Clock::time_point> parseCookieDate(std::string_view text);

}  // namespace quillorchard
