#pragma once

#include <concepts>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/logging/LogRecord.hpp"

namespace quillorchard {

// A logger for one subsystem and category. Format strings are kept as written ("%s", "%@", "%ld",
// "%{public}s"). Arguments are passed as values (text, whole numbers, JSON values) and turned into text
// only when the sink will keep or show them: a private argument that would be written as "<private>"
// is never printed, which matters for large values.
class Logger {
  public:
    Logger(std::string subsystem, std::string category);

    template <typename... Arguments>
    void debug(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::debug, format, {Argument(arguments)...});
    }
    template <typename... Arguments>
    void info(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::info, format, {Argument(arguments)...});
    }
    template <typename... Arguments>
    void error(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::error, format, {Argument(arguments)...});
    }

  private:
    static std::string text(std::string_view value) { return std::string(value); }
    static std::string text(std::integral auto value) { return std::to_string(value); }
    // Exactly a JSON value: text converts to one, and must stay text.
    static std::string text(const std::same_as<nlohmann::ordered_json> auto& value) {
        return printedValue(value);
    }
    static std::string printedValue(const nlohmann::ordered_json& value);

    // A reference to one argument of the call, with the way to print it.
    class Argument {
      public:
        template <typename Value>
        requires requires(const Value& value) { Logger::text(value); }
        explicit Argument(const Value& value)
            : value_(&value),
              print_([](const void* held) { return Logger::text(*static_cast<const Value*>(held)); }) {}
        std::string text() const { return print_(value_); }

      private:
        const void* value_;
        std::string (*print_)(const void*);
    };

    void log(LogLevel level, std::string_view format, std::initializer_list<Argument> arguments) const;

    std::string subsystem_;
    std::string category_;
};

// Holds the log records that this thread makes while it lives and writes them, in order, when it ends:
// a reply written meanwhile is not kept waiting by the writing of its lines. A hold made inside another
// joins it. Records of other threads are not held.
class LogRecordsHeld {
  public:
    LogRecordsHeld();
    ~LogRecordsHeld();
    LogRecordsHeld(const LogRecordsHeld&) = delete;
    LogRecordsHeld& operator=(const LogRecordsHeld&) = delete;

  private:
    bool outermost_;
};

}  // namespace quillorchard
