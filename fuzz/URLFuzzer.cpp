// URL texts from scripts and Location fields: parsing and resolving never crash, and a parsed URL's own
// text parses back to the same URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/values/URL.hpp"

using namespace quillorchard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const URL base = *URL::parse("http://127.0.0.1:8080/dir/page?q=1");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = URL::parse(text)) {
        const auto again = URL::parse(url->absoluteString());
        if (!again || *again != *url || url->scheme().empty()) {
            std::abort();
        }
        url->host();
        url->path();
    }
    if (const auto resolved = base.resolving(text)) {
        if (resolved->scheme().empty()) {
            std::abort();
        }
    }
    return 0;
}
