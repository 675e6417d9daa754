#include <gtest/gtest.h>

#include "platform/values/Json.hpp"

namespace quillorchard {
namespace {

// The quick path for plain text must print exactly what the library prints.
TEST(Printed, MatchesTheLibrarysCompactText) {
    const Json values[] = {
        nullptr,
        true,
        -42,
        std::uint64_t{18446744073709551615u},
        0.1,
        "",
        "plain text",
        R"(quote " and backslash \ and / slash)",
        "control \x01 tab \t newline \n delete \x7f",
        "caf\xc3\xa9 \xf0\x9f\x8d\x90",
        "invalid \xff\xfe and \"quoted\"",
        Json::object(),
        Json::array(),
        {{"b", 1}, {"a", {1, "two", nullptr, Json::array()}}, {"k\"ey\x02", {{"nested", "\xc3"}}}},
        Json::binary({1, 2, 3}),
    };
    for (const Json& value : values) {
        const std::string expected = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        SCOPED_TRACE(expected);
        EXPECT_EQ(printed(value), expected);
    }
}

}  // namespace
}  // namespace quillorchard
