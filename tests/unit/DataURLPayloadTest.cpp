#include <gtest/gtest.h>

#include "extension/DataURLPayload.hpp"

namespace quillorchard {
namespace {

TEST(DataURLPayload, ReadsBase64FirstThenPercentEncodedText) {
    struct Case {
        const char* url;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"data:text/plain;base64,SGVsbG8=", "Hello"},
        // The header does not decide: a Base64 payload is decoded whatever it says.
        {"data:text/plain,SGVsbG8=", "Hello"},
        {"data:,", ""},
        {"data:application/octet-stream;base64,AAH/", std::string("\0\1\xff", 3)},
        {"data:text/plain;base64,SGVsbG8", std::nullopt},
        {"data:text/plain;base64,SGVs bG8=", std::nullopt},
        {"data:;base64,%53GVsbG8=", std::nullopt},
        {"data:text/plain", std::nullopt},
        {"data:text/plain;charset=utf-8,caf%C3%A9%20au%20lait", "café au lait"},
        {"data:,Hello,World", "Hello,World"},
        {"data:,a%2", std::nullopt},
        // Further commas stay in the payload, which is then no Base64.
        {"data:text/plain;base64,SGVs,bG8=", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(dataURLPayload(c.url), c.bytes);
    }
}

}  // namespace
}  // namespace quillorchard
