/*
 * Tests the Set-Cookie parser against a fixed request URL and current time, the collection of
 * every Set-Cookie field of a response, the joining of cookies into one request value, and the
 * cookie date parser. Each table case pairs a header with the cookie it must produce, or with
 * nullopt where the whole header must be refused.
 */
#include <gtest/gtest.h>

#include "platform/url/HTTPCookie.hpp"

namespace quillorchard {
namespace {

using Clock = HTTPCookie::Clock;

TEST(HTTPCookie, ParsesNameValueAndAttributes) {
    const URL url = *URL::parse("http://www.example.com/app/page");
    // A fixed current time makes Max-Age results exact: Max-Age=60 must give now plus 60 seconds.
    const Clock::time_point now = Clock::from_time_t(1'700'000'000);
    struct Case {
        const char* header;
        std::optional<HTTPCookie> cookie;
    };
    // Defaults follow the request URL: the host as domain, and "/app" as path, which is
    // "/app/page" without its last segment.
    const auto cookie = [](std::string name, std::string value, std::string domain = "www.example.com",
                           std::string path = "/app") {
        HTTPCookie made;
        made.name = std::move(name);
        made.value = std::move(value);
        made.domain = std::move(domain);
        made.path = std::move(path);
        return made;
    };
    // The leading dot and upper case of ".Example.COM" are dropped, and Max-Age wins over the
    // Expires attribute in the same header.
    HTTPCookie full = cookie("id", "a b", "example.com", "/");
    full.isSecure = true;
    full.isHTTPOnly = true;
    full.sameSitePolicy = "Lax";
    full.expiresDate = now + std::chrono::seconds(60);
    HTTPCookie dated = cookie("d", "1");
    // The three Expires spellings in the table, RFC 1123, RFC 850 with a two-digit year, and
    // asctime, must all give this one instant.
    dated.expiresDate = Clock::from_time_t(784111777);
    HTTPCookie expired = cookie("e", "1");
    // Max-Age=0 must give the clock's earliest point, so the cookie counts as already expired.
    expired.expiresDate = Clock::time_point::min();

    // Whitespace around the name and value is trimmed, and the value keeps everything after the
    // first '='. An unreadable Expires or Max-Age, or a Path not starting with '/', is ignored
    // rather than refusing the cookie. A missing '=', an empty name, a control character, or a
    // Domain that the host does not end with on a label boundary refuses it.
    const Case cases[] = {
        {"a=1", cookie("a", "1")},
        {"  a  =  1  ", cookie("a", "1")},
        {"a=", cookie("a", "")},
        {"a=1=2", cookie("a", "1=2")},
        {"id=a b; Domain=.Example.COM; Path=/; Secure; HttpOnly; SameSite=Lax; Max-Age=60; "
         "Expires=Sun, 06 Nov 1994 08:49:37 GMT",
         full},
        {"d=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", dated},
        {"d=1; expires=Sunday, 06-Nov-94 08:49:37 GMT", dated},
        {"d=1; Expires=Sun Nov  6 08:49:37 1994", dated},
        {"e=1; Max-Age=0", expired},
        {"a=1; Expires=not a date; Max-Age=soon", cookie("a", "1")},
        {"a=1; Path=relative", cookie("a", "1")},
        {"a=1; Path=/x/y", cookie("a", "1", "www.example.com", "/x/y")},
        {"noequals", std::nullopt},
        {"=value", std::nullopt},
        {"", std::nullopt},
        {"a=1\x01", std::nullopt},
        {"a=1; Domain=other.org", std::nullopt},
        {"a=1; Domain=ww.example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(HTTPCookie::parseSetCookie(c.header, url, now), c.cookie);
    }
}

// Field names match in any case. A comma does not split cookies, so "b=2, c=3" is one cookie with
// value "2, c=3". The field without '=' is dropped.
TEST(HTTPCookie, ReadsEverySetCookieFieldOfAResponse) {
    const URL url = *URL::parse("http://127.0.0.1:8080/");
    const HeaderFields fields = {{"Set-Cookie", "a=1; Domain=127.0.0.1"},
                                 {"Content-Type", "text/plain"},
                                 {"set-cookie", "b=2, c=3"},
                                 {"SET-COOKIE", "broken"}};
    const auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].domain, "127.0.0.1");
    EXPECT_EQ(cookies[1].value, "2, c=3");
    // Cookies are joined as name=value with "; "; an empty list gives an empty string.
    EXPECT_EQ(HTTPCookie::requestHeaderValue(cookies), "a=1; b=2, c=3");
    EXPECT_EQ(HTTPCookie::requestHeaderValue({}), "");
}

// Feb 30, a year before 1601, hour 24, a missing time, a missing month and day 32 are all refused.
// The two-digit year 70 reads as 1970, the clock's zero.
TEST(HTTPCookie, RefusesImpossibleDates) {
    for (const char* text : {"Feb 30 2020 10:00:00", "Jan 1 1600 10:00:00", "Jan 1 2020 24:00:00",
                             "Jan 1 2020", "1 2020 10:00:00", "Jan 32 2020 10:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseCookieDate(text));
    }
    EXPECT_EQ(parseCookieDate("Jan 1 70 00:00:00"), Clock::from_time_t(0));
    // Beyond the clock's range: its last second, not an overflow.
    EXPECT_EQ(parseCookieDate("06 Nov 5775 08:49:37"),
              std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()));
}

}  // namespace
}  // namespace quillorchard
