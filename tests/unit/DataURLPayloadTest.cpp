/*
 * Checks dataURLPayload against a table of data: URLs. Each URL is paired with the bytes it should
 * yield, or with nullopt where it must be refused. Only a parameter spelled base64, in any letter
 * case, selects Base64 decoding of the text after the first comma. Every other header leaves the
 * payload as percent-decoded text, in which a malformed or incomplete escape stays as it was
 * written.
 */
#include <gtest/gtest.h>

#include "extension/DataURLPayload.hpp"

namespace quillorchard {
namespace {

TEST(DataURLPayload, TheHeaderDecidesBetweenBase64AndPercentEncodedText) {
    struct Case {
        const char* url;
        // nullopt means dataURLPayload must refuse the URL instead of returning a payload.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"data:text/plain;base64,SGVsbG8=", "Hello"},
        {"data:text/plain;base64,aGk=", "hi"},
        {"data:;BASE64,aGk=", "hi"},
        {"data:;Base64,aGk=", "hi"},
        {"data:application/octet-stream;base64,AAH/", std::string("\0\1\xff", 3)},
        // Text that happens to be valid Base64 is still text without the marker.
        {"data:text/plain,test", "test"},
        {"data:text/plain,SGVsbG8=", "SGVsbG8="},
        {"data:base64,aGk=", "aGk="},
        {"data:text/plain;base64=no,aGk=", "aGk="},
        {"data:,", ""},
        {"data:,Hello%2C%20World", "Hello, World"},
        {"data:text/plain;charset=utf-8,%E2%9C%93", "\xE2\x9C\x93"},
        {"data:text/plain;charset=utf-8,caf%C3%A9%20au%20lait", "café au lait"},
        {"data:,Hello,World", "Hello,World"},
        {"data:,100%", "100%"},
        {"data:,a%2", "a%2"},
        {"data:,%zz%41", "%zzA"},
        {"data:text/plain;base64,!!!", std::nullopt},
        {"data:text/plain;base64,SGVsbG8", std::nullopt},
        {"data:text/plain;base64,SGVs bG8=", std::nullopt},
        {"data:;base64,%53GVsbG8=", std::nullopt},
        // Further commas stay in the payload, which is then no Base64.
        {"data:text/plain;base64,SGVs,bG8=", std::nullopt},
        {"data:text/plain", std::nullopt},
    };
    // All cases run in one test, so SCOPED_TRACE is the only thing that names the URL of a failing
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The comparison is between optionals, so a refused URL matches only nullopt, and a
        // decoded payload must match byte for byte, embedded zero bytes included.
        EXPECT_EQ(dataURLPayload(c.url), c.bytes);
    }
}

}  // namespace
}  // namespace quillorchard
