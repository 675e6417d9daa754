// Set-Cookie values from any server: parsing never crashes, and a cookie's name and value can never
// carry a separator or a control character into a later Cookie field.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/HTTPCookie.hpp"

using namespace quillorchard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const URL url = *URL::parse("http://www.example.com/a/b");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parseCookieDate(text);
    const auto cookie = HTTPCookie::parseSetCookie(text, url);
    if (!cookie) {
        return 0;
    }
    for (const std::string& part : {cookie->name, cookie->value}) {
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == ';' || (byte < 0x20 && c != '\t') || byte == 0x7F) {
                std::abort();
            }
        }
    }
    if (cookie->name.empty() || cookie->path.empty() || cookie->path.front() != '/') {
        std::abort();
    }
    if (cookie->domain != "www.example.com" && !url.host().ends_with("." + cookie->domain)) {
        std::abort();
    }
    return 0;
}
