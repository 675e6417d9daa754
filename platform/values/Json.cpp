#include "platform/values/Json.hpp"

#include <algorithm>
#include <array>

#include <simdjson.h>

#include "platform/values/Base64.hpp"
#include "platform/values/JsonPieces.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillorchard {

namespace {

// The printed length, exact unless a string holds control or non-ASCII characters: a size to reserve,
// so that a large text is not copied each time its buffer grows.
std::size_t printedLengthHint(const Json& value) {
    if (value.is_string()) {
        return value.get_ref<const std::string&>().size() + 2;
    }
    if (value.is_binary()) {
        return base64Length(value.get_binary().size()) + 2;
    }
    std::size_t length = 2;
    if (value.is_object()) {
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            length += key.size() + 4 + printedLengthHint(member);
        }
    } else if (value.is_array()) {
        for (const Json& element : value) {
            length += 1 + printedLengthHint(element);
        }
    }
    return length;
}

}  // namespace

const Json& valueOf(const ReplyValue& reply) {
    if (const auto* shared = std::get_if<std::shared_ptr<const Json>>(&reply)) {
        return **shared;
    }
    return std::get<Json>(reply);
}

void appendEscapedCharacter(std::string& text, char c) {
    switch (c) {
        case '"':
            text += "\\\"";
            return;
        case '\\':
            text += "\\\\";
            return;
        case '\b':
            text += "\\b";
            return;
        case '\f':
            text += "\\f";
            return;
        case '\n':
            text += "\\n";
            return;
        case '\r':
            text += "\\r";
            return;
        case '\t':
            text += "\\t";
            return;
        default: {
            constexpr char hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            text.append("\\u00").append(1, hex[byte >> 4]).append(1, hex[byte & 0xF]);
        }
    }
}

std::string quotedString(std::string_view string) {
    // Only what is not UTF-8 needs the library's replacement; anything else is escaped here, several times
    // faster, into the same text.
    if (!simdjson::validate_utf8(string.data(), string.size())) {
        return Json(std::string(string)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    std::string quoted;
    quoted.reserve(string.size() + 2);
    quoted += '"';
    appendEscapedText(quoted, string);
    quoted += '"';
    return quoted;
}

namespace {

// Bytes at the front that need no escape: printable ASCII but the quote and the backslash, and bytes from
// 0x80 on too when the text is known to be UTF-8.
template <bool utf8Plain>
std::size_t runWithoutEscapes(std::string_view text) {
    std::size_t length = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; length + 16 <= text.size(); length += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + length));
        // As signed bytes, everything from 0x80 is below 0x20 too; as unsigned ones, only the controls are.
        const __m128i control =
            utf8Plain ? _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, space), bytes), _mm_set1_epi8(-1))
                      : _mm_cmplt_epi8(bytes, space);
        const __m128i special = _mm_or_si128(
            control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (const int mask = _mm_movemask_epi8(special); mask != 0) {
            return length + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#endif
    // Most keys and short values end here: a lookup per byte rather than four comparisons.
    static constexpr std::array<bool, 256> plain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 0x100; ++c) {
            table[c] = c != '"' && c != '\\' && (utf8Plain || c < 0x80);
        }
        return table;
    }();
    while (length < text.size() && plain[static_cast<unsigned char>(text[length])]) {
        ++length;
    }
    return length;
}

}  // namespace

std::size_t plainJsonRun(std::string_view text) {
    return runWithoutEscapes<false>(text);
}

void appendEscapedText(std::string& text, std::string_view utf8) {
    while (!utf8.empty()) {
        const std::size_t run = runWithoutEscapes<true>(utf8);
        text.append(utf8.substr(0, run));
        utf8.remove_prefix(run);
        if (!utf8.empty()) {
            appendEscapedCharacter(text, utf8.front());
            utf8.remove_prefix(1);
        }
    }
}

Json objectWithMember(std::string key, Json value) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
    return object;
}

void clearInnermostFirst(Json& value) {
    if (value.is_array()) {
        Json::array_t& elements = value.get_ref<Json::array_t&>();
        while (!elements.empty()) {
            clearInnermostFirst(elements.back());
            elements.pop_back();
        }
    } else if (value.is_object()) {
        Json::object_t& members = value.get_ref<Json::object_t&>();
        while (!members.empty()) {
            clearInnermostFirst(members.back().second);
            members.pop_back();
        }
    }
}

std::string printed(const Json& value) {
    std::string text;
    text.reserve(printedLengthHint(value));
    printInPieces(value, Overloaded{[&text](std::string_view piece, bool) { text += piece; },
                                    [&text](Base64Run run) { appendBase64(text, run.bytes); }});
    return text;
}

}  // namespace quillorchard
