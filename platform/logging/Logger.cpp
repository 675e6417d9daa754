/*
 * Turns a log call into a LogRecord for the sink that is current at the call. The record is
 * written at once, or queued with that sink while this thread holds records. Argument text is made
 * only for arguments the sink will keep: every argument when private ones are kept, otherwise
 * those the format marks {public}.
 */
#include "platform/logging/Logger.hpp"

#include <memory>
#include <vector>

#include "platform/logging/LogSink.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

namespace {

struct HeldRecord {
    std::shared_ptr<LogSink> sink;
    LogRecord record;
};

thread_local bool holding = false;
// Kept between holds, so that a hold does not allocate once its thread has logged.
thread_local std::vector<HeldRecord> heldRecords;

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string Logger::printedValue(const Json& value) {
    return printed(value);
}

void Logger::log(LogLevel level, std::string_view format, std::initializer_list<Argument> arguments) const {
    const std::shared_ptr<LogSink> sink = currentLogSink();
    const bool showPrivate = sink->keepsPrivateArguments();
    // Most formats mark no argument public, and need no walk to tell which are.
    const bool anyPublic = !showPrivate && format.find("{public}") != std::string_view::npos;
    const std::vector<bool> isPublic = anyPublic ? publicArguments(format) : std::vector<bool>();
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const Argument& argument : arguments) {
        const std::size_t index = texts.size();
        // Arguments past the format's specifiers have no entry in isPublic, so they stay private.
        const bool kept = showPrivate || (index < isPublic.size() && isPublic[index]);
        texts.push_back(kept ? argument.text() : std::string(privatePlaceholder));
    }
    LogRecord record{level, subsystem_, category_, std::string(format), std::move(texts)};
    if (holding) {
        // The sink is stored with the record, so one installed meanwhile does not receive it.
        heldRecords.push_back(HeldRecord{sink, std::move(record)});
        return;
    }
    sink->write(record);
}

LogRecordsHeld::LogRecordsHeld() : outermost_(!holding) {
    holding = true;
}

LogRecordsHeld::~LogRecordsHeld() {
    if (!outermost_) {
        return;
    }
    holding = false;
    // holding is cleared first: a sink that logs while being written to sends its record straight
    // out instead of appending to the vector being walked.
    for (const HeldRecord& held : heldRecords) {
        held.sink->write(held.record);
    }
    heldRecords.clear();
}

}  // namespace quillorchard
