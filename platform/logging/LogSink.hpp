#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/logging/LogRecord.hpp"

namespace quillorchard {

// Where log records go. Sinks may be called from any thread at once.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    // Whether records should carry the texts of private arguments: loggers print those only then.
    virtual bool keepsPrivateArguments() const = 0;
};

// "LEVEL subsystem category: message" lines on a file descriptor (stderr in the programs).
class StreamSink final : public LogSink {
  public:
    explicit StreamSink(int fileDescriptor);
    void write(const LogRecord& record) override;
    bool keepsPrivateArguments() const override;

  private:
    int fileDescriptor_;
    std::mutex mutex_;
};

// Structured records in the systemd journal (SUBSYSTEM, CATEGORY, PRIORITY, MESSAGE).
class JournalSink final : public LogSink {
  public:
    void write(const LogRecord& record) override;
    bool keepsPrivateArguments() const override;
    static bool isAvailable();
};

// Keeps every record, with every argument's text, for tests to inspect.
class CapturingSink final : public LogSink {
  public:
    void write(const LogRecord& record) override;
    bool keepsPrivateArguments() const override;
    std::vector<LogRecord> records() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Whether private arguments are shown: QUILLORCHARD_LOG_PRIVATE=1, read once.
bool privateLoggingEnabled();

// The process-wide sink: the journal when its socket exists, stderr otherwise. Never stdout, which
// carries the native messaging frames.
std::shared_ptr<LogSink> currentLogSink();
// Replaces the process-wide sink; nullptr restores the default one.
void setLogSink(std::shared_ptr<LogSink> sink);

}  // namespace quillorchard
