#include "platform/values/Json.hpp"

namespace quillorchard {

namespace {

// Whether the byte stands for itself inside a JSON string: printable ASCII but the quote and backslash.
bool isPlain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The printed length, exact unless a string holds control or non-ASCII characters: a size to reserve,
// so that a large text is not copied each time its buffer grows.
std::size_t printedLengthHint(const Json& value) {
    if (value.is_string()) {
        return value.get_ref<const std::string&>().size() + 2;
    }
    std::size_t length = 2;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            length += key.size() + 4 + printedLengthHint(member);
        }
    } else if (value.is_array()) {
        for (const Json& element : value) {
            length += 1 + printedLengthHint(element);
        }
    }
    return length;
}

// Strings are where large values are: printable ASCII, the common case, is copied in runs rather than
// decoded character by character. Anything else is printed by the library, which replaces invalid UTF-8.
void appendString(std::string& text, const std::string& string) {
    const std::size_t start = text.size();
    text += '"';
    for (std::size_t i = 0; i < string.size();) {
        std::size_t end = i;
        while (end < string.size() && isPlain(static_cast<unsigned char>(string[end]))) {
            ++end;
        }
        text.append(string, i, end - i);
        if (end == string.size()) {
            break;
        }
        const char c = string[end];
        if (c != '"' && c != '\\') {
            text.resize(start);
            text += Json(string).dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
        }
        text += '\\';
        text += c;
        i = end + 1;
    }
    text += '"';
}

void append(std::string& text, const Json& value) {
    if (value.is_string()) {
        appendString(text, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        text += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            text += first ? "" : ",";
            first = false;
            appendString(text, key);
            text += ':';
            append(text, member);
        }
        text += '}';
    } else if (value.is_array()) {
        text += '[';
        bool first = true;
        for (const Json& element : value) {
            text += first ? "" : ",";
            first = false;
            append(text, element);
        }
        text += ']';
    } else {
        text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string printed(const Json& value) {
    std::string text;
    text.reserve(printedLengthHint(value));
    append(text, value);
    return text;
}

}  // namespace quillorchard
