#include "platform/logging/Logger.hpp"

#include "platform/logging/LogSink.hpp"

namespace quillorchard {

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view format, std::vector<std::string> arguments) const {
    currentLogSink()->write(
        LogRecord{level, subsystem_, category_, std::string(format), std::move(arguments)});
}

}  // namespace quillorchard
