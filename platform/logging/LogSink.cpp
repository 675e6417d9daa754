/*
 * Implements the three sinks and the process-wide choice between them. StreamSink and JournalSink
 * render with renderMessage, showing private texts only when QUILLORCHARD_LOG_PRIVATE is exactly
 * "1". CapturingSink stores records as they come. currentLogSink makes the default on first use:
 * the journal when its socket path exists, stderr otherwise. A mutex shared with setLogSink guards
 * that choice.
 */
#include "platform/logging/LogSink.hpp"

#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/io/Descriptor.hpp"

namespace quillorchard {

StreamSink::StreamSink(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}

void StreamSink::write(const LogRecord& record) {
    const std::string_view level = logLevelName(record.level);
    std::string lead;
    // Room for the line as most are, so that it is not copied as it grows.
    lead.reserve(level.size() + record.subsystem.size() + record.category.size() + record.format.size() + 64);
    lead.append(level).append(" ").append(record.subsystem).append(" ").append(record.category).append(": ");
    // The line is rendered before locking, so only the write is serialised; the lock keeps lines
    // from different threads whole even when writeAll needs several writes.
    std::string line = renderMessage(record, privateLoggingEnabled(), std::move(lead));
    line += '\n';
    std::lock_guard lock(mutex_);
    writeAll(fileDescriptor_, line);
}

bool StreamSink::keepsPrivateArguments() const {
    return privateLoggingEnabled();
}

namespace {

// Syslog levels, as the journal's PRIORITY field takes them: 7 debug, 6 informational, 3 error.
int journalPriority(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return 7;
        case LogLevel::info:
            return 6;
        case LogLevel::error:
            return 3;
    }
    return 6;
}

}  // namespace

void JournalSink::write(const LogRecord& record) {
    const std::string fields[] = {
        renderMessage(record, privateLoggingEnabled(), "MESSAGE="),
        "PRIORITY=" + std::to_string(journalPriority(record.level)),
        "SUBSYSTEM=" + record.subsystem,
        "CATEGORY=" + record.category,
    };
    // Each iovec points into a string of fields, which stays alive until sd_journal_sendv returns.
    iovec vectors[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        vectors[i].iov_base = const_cast<char*>(fields[i].data());
        vectors[i].iov_len = fields[i].size();
    }
    sd_journal_sendv(vectors, static_cast<int>(std::size(fields)));
}

bool JournalSink::keepsPrivateArguments() const {
    return privateLoggingEnabled();
}

bool JournalSink::isAvailable() {
    std::error_code error;
    // Only the socket's presence is checked; an error while checking counts as absent.
    return std::filesystem::exists("/run/systemd/journal/socket", error);
}

void CapturingSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

bool CapturingSink::keepsPrivateArguments() const {
    return true;
}

std::vector<LogRecord> CapturingSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void CapturingSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool privateLoggingEnabled() {
    // Evaluated once, on the first call, so later changes to the environment are not seen.
    static const bool enabled = [] {
        const char* value = std::getenv("QUILLORCHARD_LOG_PRIVATE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return enabled;
}

namespace {

std::mutex sinkMutex;
std::shared_ptr<LogSink> installedSink;

std::shared_ptr<LogSink> defaultSink() {
    if (JournalSink::isAvailable()) {
        return std::make_shared<JournalSink>();
    }
    return std::make_shared<StreamSink>(STDERR_FILENO);
}

}  // namespace

std::shared_ptr<LogSink> currentLogSink() {
    std::lock_guard lock(sinkMutex);
    // A null sink, at start or after setLogSink(nullptr), is replaced here by a new default, so
    // callers never get null.
    if (!installedSink) {
        installedSink = defaultSink();
    }
    return installedSink;
}

void setLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex);
    installedSink = std::move(sink);
}

}  // namespace quillorchard
