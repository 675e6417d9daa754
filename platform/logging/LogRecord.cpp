#include "platform/logging/LogRecord.hpp"

#include <cctype>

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
    return "INFO";
}

namespace {

constexpr std::string_view publicMarker = "{public}";
constexpr std::string_view privateMarker = "{private}";

bool isLengthModifier(char c) {
    return c == 'l' || c == 'h' || c == 'z' || c == 'j' || c == 't' || c == 'q';
}

}  // namespace

std::string renderMessage(const LogRecord& record, bool showPrivate) {
    const std::string_view format = record.format;
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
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
        if (j == format.size() ||
            !(std::isalpha(static_cast<unsigned char>(format[j])) || format[j] == '@')) {
            out += format.substr(i, j - i);
            i = j - 1;
            continue;
        }
        if (nextArgument >= record.arguments.size()) {
            out += "<missing>";
        } else if (isPublic || showPrivate) {
            out += record.arguments[nextArgument];
        } else {
            out += "<private>";
        }
        ++nextArgument;
        i = j;
    }
    return out;
}

}  // namespace quillorchard
