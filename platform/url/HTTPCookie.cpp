/*
 * Parses Set-Cookie header values into HTTPCookie records and joins cookies into a Cookie request
 * header value. The name=value pair before the first semicolon is required; attributes after it
 * adjust domain, path, flags and expiry, with defaults taken from the response URL.
 */
#include "platform/url/HTTPCookie.hpp"

#include <charconv>
#include <limits>

namespace quillorchard {

namespace {

bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is allowed; other bytes below 0x20 and DEL are not.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

bool isIPAddress(std::string_view host) {
    // Any colon counts as IPv6, and only digits and dots as IPv4; such hosts match a domain only
    // exactly.
    return host.find(':') != std::string_view::npos ||
           host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    // A suffix match needs a dot just before it: a.example.com matches example.com, but
    // badexample.com does not.
    return !isIPAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// The folder of the URL's path: where a cookie without a Path attribute applies.
std::string defaultPath(const URL& url) {
    const std::string path = url.path();
    const std::size_t lastSlash = path.rfind('/');
    // /docs/page.html gives /docs; /page, an empty path, or one not starting with a slash gives /.
    if (path.empty() || path.front() != '/' || lastSlash == 0) {
        return "/";
    }
    return path.substr(0, lastSlash);
}

std::optional<HTTPCookie::Clock::time_point> maxAgeDate(std::string_view text,
                                                        HTTPCookie::Clock::time_point now) {
    if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) {
        return std::nullopt;
    }
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Text after the number fails, unless the number overflowed; overflow saturates by sign.
    if (end != text.data() + text.size() && error != std::errc::result_out_of_range) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        seconds = text.front() == '-' ? -1 : std::numeric_limits<long long>::max();
    }
    // Zero or a negative number means already expired, given as the clock's earliest time.
    if (seconds <= 0) {
        return HTTPCookie::Clock::time_point::min();
    }
    // Far enough for any cookie, near enough not to overflow the clock.
    constexpr long long longest = 400LL * 24 * 3600;
    // 3600 gives now plus one hour; anything above 400 days gives now plus 400 days.
    return now + std::chrono::seconds(std::min(seconds, longest));
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::parseSetCookie(std::string_view setCookie, const URL& url,
                                                     Clock::time_point now) {
    const std::size_t pairEnd = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, pairEnd);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    HTTPCookie cookie;
    cookie.name = trimmed(pair.substr(0, equals));
    cookie.value = trimmed(pair.substr(equals + 1));
    if (cookie.name.empty() || hasControlCharacter(cookie.name) || hasControlCharacter(cookie.value)) {
        return std::nullopt;
    }
    const std::string host = url.host();
    // Without attributes, the cookie belongs to the exact request host and its default path.
    cookie.domain = host;
    cookie.path = defaultPath(url);

    std::optional<Clock::time_point> expires;
    std::optional<Clock::time_point> maxAge;
    std::string_view attributes =
        pairEnd == std::string_view::npos ? std::string_view() : setCookie.substr(pairEnd + 1);
    while (!attributes.empty()) {
        const std::size_t end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);

        // Each attribute is split at its first = and both sides are trimmed; names match in any
        // case.
        const std::size_t attributeEquals = attribute.find('=');
        const std::string_view name = trimmed(attribute.substr(0, attributeEquals));
        const std::string_view value = attributeEquals == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(attribute.substr(attributeEquals + 1));
        if (equalsIgnoringCase(name, "expires")) {
            if (const auto date = parseCookieDate(value)) {
                expires = date;
            }
        } else if (equalsIgnoringCase(name, "max-age")) {
            if (const auto date = maxAgeDate(value, now)) {
                maxAge = date;
            }
        } else if (equalsIgnoringCase(name, "domain") && !value.empty()) {
            // A leading dot is dropped and the domain lowercased; a domain the host does not match
            // rejects the whole cookie, not only the attribute.
            const std::string_view domain = value.front() == '.' ? value.substr(1) : value;
            cookie.domain = lowercased(domain);
            if (!domainMatches(host, cookie.domain)) {
                return std::nullopt;
            }
        } else if (equalsIgnoringCase(name, "path")) {
            // A Path not starting with a slash falls back to the default path.
            cookie.path = !value.empty() && value.front() == '/' ? std::string(value) : defaultPath(url);
        } else if (equalsIgnoringCase(name, "secure")) {
            cookie.isSecure = true;
        } else if (equalsIgnoringCase(name, "httponly")) {
            cookie.isHTTPOnly = true;
        } else if (equalsIgnoringCase(name, "samesite")) {
            cookie.sameSitePolicy = std::string(value);
        }
    }
    // Max-Age wins over Expires whichever comes first; with neither, expiresDate stays empty.
    cookie.expiresDate = maxAge ? maxAge : expires;
    return cookie;
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderFields(const HeaderFields& fields,
                                                                    const URL& url) {
    std::vector<HTTPCookie> cookies;
    // Field names match in any case; fields that fail to parse are skipped, and order is kept.
    for (const auto& [name, value] : fields) {
        if (equalsIgnoringCase(name, "set-cookie")) {
            if (auto cookie = parseSetCookie(value, url)) {
                cookies.push_back(std::move(*cookie));
            }
        }
    }
    return cookies;
}

// Joins name=value pairs with a semicolon and a space, as in a=1; b=2; no cookies give an empty
// string.
std::string HTTPCookie::requestHeaderValue(const std::vector<HTTPCookie>& cookies) {
    std::string text;
    for (const HTTPCookie& cookie : cookies) {
        if (!text.empty()) {
            text += "; ";
        }
        text += cookie.name + "=" + cookie.value;
    }
    return text;
}

}  // namespace quillorchard
