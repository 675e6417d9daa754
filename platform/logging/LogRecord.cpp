/*
 * Splits a printf-style format into pieces with pieceAt. publicArguments and renderMessage both
 * walk the format from its start, so they count argument specifiers the same way. A specifier is
 * "%", then an optional {public} or {private} marker, any run of length modifiers, and then a
 * letter or "@". Anything else is kept as literal text.
 */
#include "platform/logging/LogRecord.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace quillorchard {

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "DEBUG";
        case LogLevel::info:
            return "INFO";
        case LogLevel::error:
            return "ERROR";
    }
    // Only a value outside the enumerators reaches this line, and it is named INFO.
    return "INFO";
}

namespace {

constexpr std::string_view publicMarker = "{public}";
constexpr std::string_view privateMarker = "{private}";

bool isLengthModifier(char c) {
    return c == 'l' || c == 'h' || c == 'z' || c == 'j' || c == 't' || c == 'q';
}

// One piece of a format: text as written, an escaped "%", or an argument's specifier.
enum class Piece { text, percent, publicArgument, privateArgument };

// The piece that starts at `at`, and its length.
std::pair<Piece, std::size_t> pieceAt(std::string_view format, std::size_t at) {
    if (format[at] != '%') {
        // When there is no further "%", find gives npos and the min clamps the run to the end of
        // the format.
        return {Piece::text, std::min(format.find('%', at), format.size()) - at};
    }
    std::size_t j = at + 1;
    if (j == format.size()) {
        // A "%" at the very end has nothing to specify and is kept as text.
        return {Piece::text, 1};
    }
    if (format[j] == '%') {
        return {Piece::percent, 2};
    }
    bool isPublic = false;
    if (format.substr(j).starts_with(publicMarker)) {
        isPublic = true;
        j += publicMarker.size();
    } else if (format.substr(j).starts_with(privateMarker)) {
        j += privateMarker.size();
    }
    while (j < format.size() && isLengthModifier(format[j])) {
        ++j;
    }
    // Example: "%ld" is an argument piece of length 3; "%5d" is not, because '5' is no letter, so
    // "%" and then "5d" stay text.
    if (j == format.size() || !(std::isalpha(static_cast<unsigned char>(format[j])) || format[j] == '@')) {
        return {Piece::text, j - at};
    }
    // Only {public} matters: {private} and no marker both give a private argument.
    return {isPublic ? Piece::publicArgument : Piece::privateArgument, j + 1 - at};
}

}  // namespace

std::vector<bool> publicArguments(std::string_view format) {
    std::vector<bool> arguments;
    for (std::size_t i = 0; i < format.size();) {
        const auto [piece, length] = pieceAt(format, i);
        if (piece == Piece::publicArgument || piece == Piece::privateArgument) {
            arguments.push_back(piece == Piece::publicArgument);
        }
        i += length;
    }
    return arguments;
}

std::string renderMessage(const LogRecord& record, bool showPrivate, std::string lead) {
    const std::string_view format = record.format;
    std::string out = std::move(lead);
    out.reserve(out.size() + format.size() + 32);
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < format.size();) {
        const auto [piece, length] = pieceAt(format, i);
        if (piece == Piece::text) {
            out += format.substr(i, length);
        } else if (piece == Piece::percent) {
            out += '%';
        } else {
            // The counter still advances, so every later specifier is also "<missing>"; record
            // arguments beyond the format's specifiers are never written.
            if (nextArgument >= record.arguments.size()) {
                out += "<missing>";
            } else if (piece == Piece::publicArgument || showPrivate) {
                out += record.arguments[nextArgument];
            } else {
                out += privatePlaceholder;
            }
            ++nextArgument;
        }
        i += length;
    }
    return out;
}

}  // namespace quillorchard
