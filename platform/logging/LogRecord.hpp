#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillorchard {

enum class LogLevel { debug, info, error };

std::string_view logLevelName(LogLevel level);

// One log call as made: the format is kept as written so that tests and sinks see what the caller wrote.
struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string format;
    // The arguments' texts; a private one is the placeholder unless the sink keeps private values.
    std::vector<std::string> arguments;
};

// What a private argument is written as when private values are not shown.
inline constexpr std::string_view privatePlaceholder = "<private>";

// For each argument the format takes, in order, whether its specifier says "{public}".
std::vector<bool> publicArguments(std::string_view format);

// Substitutes the arguments into the format. Arguments are private unless their specifier says
// "{public}"; a private one is written as "<private>" unless showPrivate is set. The message follows
// the lead, so that a sink builds its whole line in one string.
std::string renderMessage(const LogRecord& record, bool showPrivate, std::string lead = {});

}  // namespace quillorchard
