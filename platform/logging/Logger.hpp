#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/LogRecord.hpp"

namespace quillorchard {

// A logger for one subsystem and category. Format strings are kept as written ("%s", "%@", "%ld",
// "%{public}s"); arguments are turned into text at the call.
class Logger {
  public:
    Logger(std::string subsystem, std::string category);

    template <typename... Arguments>
    void debug(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::debug, format, {text(arguments)...});
    }
    template <typename... Arguments>
    void info(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::info, format, {text(arguments)...});
    }
    template <typename... Arguments>
    void error(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::error, format, {text(arguments)...});
    }

  private:
    void log(LogLevel level, std::string_view format, std::vector<std::string> arguments) const;

    static std::string text(std::string_view value) { return std::string(value); }
    static std::string text(std::integral auto value) { return std::to_string(value); }

    std::string subsystem_;
    std::string category_;
};

}  // namespace quillorchard
