#include "platform/logging/Logger.hpp"

#include "platform/logging/LogSink.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string Logger::printedValue(const Json& value) {
    return printed(value);
}

void Logger::log(LogLevel level, std::string_view format, std::initializer_list<Argument> arguments) const {
    const std::shared_ptr<LogSink> sink = currentLogSink();
    const bool showPrivate = sink->keepsPrivateArguments();
    const std::vector<bool> isPublic = showPrivate ? std::vector<bool>() : publicArguments(format);
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const Argument& argument : arguments) {
        const std::size_t index = texts.size();
        const bool kept = showPrivate || (index < isPublic.size() && isPublic[index]);
        texts.push_back(kept ? argument.text() : std::string(privatePlaceholder));
    }
    sink->write(LogRecord{level, subsystem_, category_, std::string(format), std::move(texts)});
}

}  // namespace quillorchard
