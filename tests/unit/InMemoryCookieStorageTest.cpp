/*
 * Tests the in-memory cookie store, which keeps one cookie list per exact host. Writes come
 * through setCookies with a URL or storeCookies with a task, and each write replaces that host's
 * list and reports a change with a place string. Reads go through getCookiesForTask, which answers
 * through a callback with nullopt for an unknown host. The fixture records changes under a mutex
 * because the change callback may run on another thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "extension/InMemoryCookieStorage.hpp"
#include "platform/url/URLSession.hpp"

namespace quillorchard {
namespace {

using Cookies = std::optional<std::vector<HTTPCookie>>;

HTTPCookie cookie(const std::string& name, const std::string& value) {
    return *HTTPCookie::parseSetCookie(name + "=" + value, *URL::parse("http://example.com/"));
}

class InMemoryCookieStorageTest : public ::testing::Test {
  protected:
    // Each change is kept as its place and its cookies joined into a request value, so an empty
    // list is recorded as "".
    void SetUp() override {
        storage->setCookieSetCallback(
            [this](const std::string& place, const std::vector<HTTPCookie>& cookies) {
                std::lock_guard lock(mutex);
                changes.emplace_back(place, HTTPCookie::requestHeaderValue(cookies));
            });
    }

    // A task that was never started: its current request is its original one.
    std::shared_ptr<URLSessionTask> taskFor(const std::string& url) {
        return session->dataTask(URLRequest(*URL::parse(url)));
    }
    // Starts from a marker list, so a callback that did not run before getCookiesForTask returned
    // leaves the marker in place and the comparison fails.
    Cookies read(const std::string& url) {
        Cookies found = std::vector<HTTPCookie>{cookie("marker", "unset")};
        storage->getCookiesForTask(*taskFor(url), [&](Cookies cookies) { found = std::move(cookies); });
        return found;
    }
    // Reads an unused host first, then copies the changes under the lock. The expectations rely on
    // every earlier write's callback having been recorded by then.
    std::vector<std::pair<std::string, std::string>> recordedChanges() {
        read("http://flush.invalid/");
        std::lock_guard lock(mutex);
        return changes;
    }

    std::shared_ptr<InMemoryCookieStorage> storage = std::make_shared<InMemoryCookieStorage>();
    // A session on a serial queue with no delegate; its tasks are only built to carry a URL and
    // are never resumed.
    std::shared_ptr<URLSession> session = URLSession::create(
        URLSessionConfiguration::defaultSessionConfiguration(), nullptr, makeSerialQueue());
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> changes;
};

// The host matches regardless of case, scheme, port and path, but a subdomain or a parent domain
// finds nothing.
TEST_F(InMemoryCookieStorageTest, MatchesTheExactHostOnly) {
    storage->setCookies({cookie("a", "1")}, URL::parse("http://example.com/path"), std::nullopt);
    EXPECT_EQ(read("https://EXAMPLE.com:8443/other"), (std::vector<HTTPCookie>{cookie("a", "1")}));
    EXPECT_EQ(read("http://sub.example.com/"), std::nullopt);
    EXPECT_EQ(read("http://com/"), std::nullopt);
    EXPECT_EQ(read("http://never.example/"), std::nullopt);
}

// An empty list is stored and read back as an empty vector rather than nullopt, and it is reported
// as a change like any other write.
TEST_F(InMemoryCookieStorageTest, TheLastChangeReplacesAndAnEmptyListIsNotNoList) {
    storage->setCookies({cookie("a", "1")}, URL::parse("http://example.com/"), std::nullopt);
    storage->setCookies({cookie("b", "2")}, URL::parse("http://example.com/"), std::nullopt);
    EXPECT_EQ(read("http://example.com/"), (std::vector<HTTPCookie>{cookie("b", "2")}));
    storage->setCookies({}, URL::parse("http://example.com/"), std::nullopt);
    EXPECT_EQ(read("http://example.com/"), std::vector<HTTPCookie>{});
    EXPECT_EQ(recordedChanges(), (std::vector<std::pair<std::string, std::string>>{
                                     {"example.com", "a=1"}, {"example.com", "b=2"}, {"example.com", ""}}));
}

// setCookies reports only the host, without path or query. storeCookies reports the task URL with
// its port and query.
TEST_F(InMemoryCookieStorageTest, ReportsTheHostOrTheTasksWholeURLAsThePlace) {
    storage->setCookies({cookie("a", "1")}, URL::parse("http://example.com/x?y"), std::nullopt);
    storage->storeCookies({cookie("b", "2"), cookie("c", "3")}, *taskFor("http://example.com:81/r?q=1"));
    EXPECT_EQ(recordedChanges(), (std::vector<std::pair<std::string, std::string>>{
                                     {"example.com", "a=1"}, {"http://example.com:81/r?q=1", "b=2; c=3"}}));
}

// A file URL, a missing URL and a task without a host are all ignored: nothing is stored and no
// change is reported.
TEST_F(InMemoryCookieStorageTest, IgnoresPlacesWithoutAHost) {
    storage->setCookies({cookie("a", "1")}, URL::parse("file:///tmp/x"), std::nullopt);
    storage->setCookies({cookie("a", "1")}, std::nullopt, std::nullopt);
    storage->storeCookies({cookie("a", "1")}, *taskFor("file:///tmp/x"));
    EXPECT_EQ(read("file:///tmp/x"), std::nullopt);
    EXPECT_TRUE(recordedChanges().empty());
}

// Each write and each read runs on its own thread, joined before the next step, 50 times with a
// different value each time.
TEST_F(InMemoryCookieStorageTest, AReadAfterAWriteOnAnotherThreadSeesIt) {
    for (int i = 0; i < 50; ++i) {
        const std::string value = std::to_string(i);
        std::thread([&] {
            storage->setCookies({cookie("n", value)}, URL::parse("http://example.com/"), std::nullopt);
        }).join();
        Cookies seen;
        std::thread([&] { seen = read("http://example.com/"); }).join();
        ASSERT_EQ(seen, (std::vector<HTTPCookie>{cookie("n", value)}));
    }
}

}  // namespace
}  // namespace quillorchard
