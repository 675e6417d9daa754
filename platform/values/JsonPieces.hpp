#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The same text as printed(value), handed over in consecutive pieces as take(piece, plain) (a binary
// value's text as take(Base64Run), below), for a large value that should not be held as text whole. A piece
// never ends inside a character. A run of a string's plain characters (plainJsonRun) comes as one piece
// marked plain, so that a reader need not scan it again. A template, since every reply is printed this way
// and a call per piece through a function object cost more than the printing.
//
// Plain runs are found by scan, plainJsonRun unless the caller already knows what it would find: a caller
// that prints the same value twice need scan its long strings only once.
using PlainScan = std::size_t (*)(std::string_view);
template <typename Take, typename Scan = PlainScan>
void printInPieces(const Json& value, Take&& take, Scan&& scan = plainJsonRun);

// The library's text of a string, quotes included: invalid UTF-8 is replaced rather than thrown on.
std::string quotedString(std::string_view string);

// Appends how the library writes an ASCII character that is not plain inside a string: a control
// character, the quote or the backslash.
void appendEscapedCharacter(std::string& text, char c);

// The longest text appendEscapedCharacter makes of one character.
inline constexpr std::size_t longestEscape = 6;

// Appends text that is UTF-8 as the library writes it inside a string, quotes not included.
void appendEscapedText(std::string& text, std::string_view utf8);

// How much of a string is scanned before its plain part is handed on: a large string's first pieces go
// out while the rest is still to be scanned.
inline constexpr std::size_t printScanWindow = 256 * 1024;

// A binary value's Base64 text, which is all plain characters, handed over between its quotes as
// take(Base64Run): the take makes as much of the text as it needs, where it needs it (appendBase64,
// appendBase64Range), or only counts it.
struct Base64Run {
    std::string_view bytes;
};

// A take made of one lambda for each kind of piece.
template <typename... Lambdas>
struct Overloaded : Lambdas... {
    using Lambdas::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments.
template <typename... Lambdas>
Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

// Strings are where large values are: printable ASCII, the common case, goes out in runs rather than
// decoded character by character. From the first control or non-ASCII character on, the rest goes out
// as one piece, as the library prints it (quotedString).
template <typename Take, typename Scan = PlainScan>
void printStringInPieces(std::string_view string, Take&& take, Scan&& scan = plainJsonRun) {
    take("\"", false);
    while (!string.empty()) {
        const std::size_t scanned = std::min(string.size(), printScanWindow);
        const std::size_t run = scan(string.substr(0, scanned));
        if (run > 0) {
            take(string.substr(0, run), true);
            string.remove_prefix(run);
        }
        if (string.empty() || run == scanned) {
            continue;
        }
        if (string.front() != '"' && string.front() != '\\') {
            const std::string rest = quotedString(string);
            take(std::string_view(rest).substr(1, rest.size() - 2), false);
            break;
        }
        take(string.front() == '"' ? "\\\"" : "\\\\", false);
        string.remove_prefix(1);
    }
    take("\"", false);
}

// Strings no longer than this that are plain go out as one piece with the marks around them: most of a
// reply's pieces would otherwise be single quotes, colons and commas.
inline constexpr std::size_t joinedStringLength = 64;

// Takes lead, string and trail as one piece when the string is short and plain; false otherwise.
template <typename Take, typename Scan>
bool takeJoined(std::string_view lead, std::string_view string, std::string_view trail, Take& take,
                Scan& scan) {
    if (string.size() > joinedStringLength || scan(string) != string.size()) {
        return false;
    }
    char joined[joinedStringLength + 4];
    std::size_t length = 0;
    for (const char mark : lead) {
        joined[length++] = mark;
    }
    std::memcpy(joined + length, string.data(), string.size());
    length += string.size();
    for (const char mark : trail) {
        joined[length++] = mark;
    }
    take(std::string_view(joined, length), false);
    return true;
}

template <typename Take, typename Scan>
void printInPieces(const Json& value, Take&& take, Scan&& scan) {
    if (value.is_string()) {
        const std::string& string = value.get_ref<const std::string&>();
        if (!takeJoined("\"", string, "\"", take, scan)) {
            printStringInPieces(string, take, scan);
        }
    } else if (value.is_object()) {
        take("{", false);
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!takeJoined(first ? "\"" : ",\"", key, "\":", take, scan)) {
                if (!first) {
                    take(",", false);
                }
                printStringInPieces(key, take, scan);
                take(":", false);
            }
            first = false;
            printInPieces(member, take, scan);
        }
        take("}", false);
    } else if (value.is_array()) {
        take("[", false);
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                take(",", false);
            }
            first = false;
            printInPieces(element, take, scan);
        }
        take("]", false);
    } else if (value.is_number_integer()) {
        // As the library prints them, without a string made for each.
        char digits[24];
        const auto printedTo = value.is_number_unsigned()
                                   ? std::to_chars(digits, std::end(digits), value.get<std::uint64_t>())
                                   : std::to_chars(digits, std::end(digits), value.get<std::int64_t>());
        take(std::string_view(digits, static_cast<std::size_t>(printedTo.ptr - digits)), false);
    } else if (value.is_boolean()) {
        take(value.get<bool>() ? "true" : "false", false);
    } else if (value.is_binary()) {
        const Json::binary_t& bytes = value.get_binary();
        take("\"", false);
        take(Base64Run{std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
        take("\"", false);
    } else {
        take(std::string_view(value.dump(-1, ' ', false, Json::error_handler_t::replace)), false);
    }
}

}  // namespace quillorchard
