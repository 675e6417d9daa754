/*
 * Test helpers. RecordingContext builds an ExtensionContext whose completion callback stores every
 * reply, so a test can count completions and read the single reply's message. LogCapture installs
 * a capturing log sink in SetUp and removes it in TearDown. drainMainQueue runs the work waiting
 * on the shared main queue. The usual order is: build a context, hand context() to the code under
 * test, drain the main queue, then inspect completions() or reply().
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/MainQueue.hpp"
#include "platform/extension/ExtensionContext.hpp"
#include "platform/logging/LogSink.hpp"

namespace quillorchard::testing {

// A request context that keeps what it was completed with.
class RecordingContext {
  public:
    // The callback captures this. mutex_ and replies_ are declared before context_, so they are
    // constructed before the callback can run. Because the class holds a std::mutex it can be
    // neither copied nor moved, so the captured pointer keeps naming this object; withMessage
    // relies on guaranteed copy elision to return it.
    explicit RecordingContext(std::vector<ExtensionItem> inputItems = {})
        : context_(std::make_shared<ExtensionContext>(std::move(inputItems),
                                                      [this](std::vector<ExtensionItem> items) {
                                                          std::lock_guard lock(mutex_);
                                                          replies_.push_back(std::move(items));
                                                      })) {}

    // Wraps the message in the userInfo of a single input item, under the given key, which
    // defaults to ExtensionMessageKey.
    static RecordingContext withMessage(const Json& message, std::string_view key = ExtensionMessageKey) {
        Json userInfo = Json::object();
        userInfo[std::string(key)] = message;
        return RecordingContext({ExtensionItem{userInfo}});
    }

    std::shared_ptr<ExtensionContext> context() const { return context_; }

    std::size_t completions() const {
        std::lock_guard lock(mutex_);
        return replies_.size();
    }
    // The reply items of the one completion.
    std::vector<ExtensionItem> replyItems() const {
        std::lock_guard lock(mutex_);
        // Zero completions, or more than one, records a test failure. The test still continues,
        // with an empty list or the first reply.
        EXPECT_EQ(replies_.size(), 1u);
        return replies_.empty() ? std::vector<ExtensionItem>{} : replies_.front();
    }
    // The reply dictionary under the key, or empty when the reply has none there.
    std::optional<Json> reply(std::string_view key = ExtensionMessageKey) const {
        const auto items = replyItems();
        if (items.size() != 1) {
            return std::nullopt;
        }
        // Shared user info is preferred, but only when its key matches. Otherwise the reply falls
        // back to the plain userInfo dictionary, and gives none when that is missing or lacks the
        // key.
        if (const auto& shared = items.front().sharedUserInfo; shared && shared->key == key) {
            return *shared->value;
        }
        if (!items.front().userInfo || !items.front().userInfo->contains(key)) {
            return std::nullopt;
        }
        return items.front().userInfo->at(std::string(key));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<ExtensionItem>> replies_;
    std::shared_ptr<ExtensionContext> context_;
};

// Captures every log record for the duration of a test.
class LogCapture : public ::testing::Test {
  protected:
    // The sink is installed for each test and cleared afterwards, so records from one test never
    // reach the next.
    void SetUp() override { setLogSink(sink); }
    void TearDown() override { setLogSink(nullptr); }

    std::vector<LogRecord> records() const { return sink->records(); }
    // Matches the record's format string exactly, not any rendered message text.
    std::vector<LogRecord> recordsWithFormat(std::string_view format) const {
        std::vector<LogRecord> found;
        for (const LogRecord& record : sink->records()) {
            if (record.format == format) {
                found.push_back(record);
            }
        }
        return found;
    }

    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
};

inline std::size_t drainMainQueue() {
    // Returns whatever MainQueue::drain() returns.
    return MainQueue::shared().drain();
}

}  // namespace quillorchard::testing
