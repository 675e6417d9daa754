/*
 * Tests a download end to end over the loopback interface: a download is started into a folder
 * chosen through a bookmark, the main queue is run until its single completion event arrives, and
 * then the saved file, the event's JSON, the log and the session's temporary folder are checked.
 * The fixture points TMPDIR at a folder of its own, so a temporary file left behind by a download
 * shows up there. It also drops events queued by earlier tests, so only this test's events are
 * counted. Local helpers provide a listener that replies with non-HTTP bytes, a port with no
 * listener and a tiny tmpfs to fill up.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "extension/ExtensionUtilities.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/values/Base64.hpp"
#include "shared/SharedUtilities.hpp"
#include "support/LoopbackServer.hpp"
#include "tests/unit/support/Fixtures.hpp"
#include "tests/unit/support/OtherFileSystem.hpp"
#include "tests/unit/support/QueuedEvents.hpp"
#include "tests/unit/support/ScopedEnvironment.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"
#include "tests/unit/support/TestFiles.hpp"

namespace quillorchard {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::temporaryFolder;
using namespace std::chrono_literals;
using testing::LoopbackServer;

// A loopback listener that answers every connection with bytes that are no HTTP response.
class NotHTTPServer {
  public:
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads the
    // chosen port back into address. Any failure in bind, listen or getsockname throws before the
    // thread starts.
    NotHTTPServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(socket_, 4) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        // Accepts until accept fails, which happens once the destructor shuts the socket down.
        // Each connection gets the same bytes and is closed straight away.
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = accept(socket_, nullptr, nullptr);
                if (connection < 0) {
                    return;
                }
                // The reply does not begin with an HTTP status line, so the client cannot parse
                // it; the test expects the unsupported-URL error for it.
                static constexpr std::string_view garbage = "SSH-2.0-OpenSSH\r\n\r\nnot a status line\r\n";
                [[maybe_unused]] const auto written = write(connection, garbage.data(), garbage.size());
                close(connection);
            }
        });
    }
    // shutdown wakes the accept blocked in the thread so it returns an error and the loop ends.
    // The join must come after that, or it would wait forever.
    ~NotHTTPServer() {
        shutdown(socket_, SHUT_RDWR);
        close(socket_);
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int socket_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port that nothing listens on.
int closedPort() {
    // Binds to port 0 so the kernel assigns a free port, then closes the socket without listening.
    // A connection to that port is therefore refused.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class NetworkDownloadTest : public testing::LogCapture {
  protected:
    // TMPDIR is set before anything can create a session temporary file. Taking the queued events
    // empties the queue, so events() counts only what this test causes.
    void SetUp() override {
        LogCapture::SetUp();
        // The session's temporary files go here, so the test can see that none is left.
        temporaryVariable.emplace("TMPDIR", sessionTemporary.string());
        chooseFolder(downloads);
        testing::takeQueuedEvents();
    }
    // The environment is restored before the folders are removed.
    void TearDown() override {
        temporaryVariable.reset();
        fs::remove_all(downloads);
        fs::remove_all(sessionTemporary);
        LogCapture::TearDown();
    }

    // The download folder is chosen by writing a bookmark for it to "preferences/downloads.pref"
    // in the app's sandbox. A failed ASSERT here returns only from this helper.
    static void chooseFolder(const fs::path& folder) {
        ensureFolderInAppSandboxDirectoryExists("preferences");
        ASSERT_TRUE(createBookmark(URL::fileURL(folder), "preferences/downloads.pref"));
    }

    // Every download uses the id "n1" and passes the URL text along, which is why each expected
    // event carries that id and URL.
    static void start(const std::string& url, std::optional<std::string> filename) {
        downloadFile(*URL::parse(url), filename, "n1", url);
    }

    // Runs the main queue until the given number of events arrived.
    static std::vector<Json> events(std::size_t count) {
        // Runs the queue in 10 ms slices for at most 30 s. One take can bring several events, so
        // more than count may be collected, and EXPECT_EQ flags too many as well as too few.
        std::vector<Json> arrived;
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (arrived.size() < count && std::chrono::steady_clock::now() < giveUp) {
            MainQueue::shared().runFor(10ms);
            for (Json& event : testing::takeQueuedEvents()) {
                arrived.push_back(std::move(event));
            }
        }
        EXPECT_EQ(arrived.size(), count);
        return arrived;
    }

    static Json download(const std::string& url, std::optional<std::string> filename = std::nullopt) {
        start(url, std::move(filename));
        const auto arrived = events(1);
        // On a timeout the empty Json is returned, so the later comparisons fail instead of
        // indexing an empty vector.
        return arrived.empty() ? Json() : arrived.front();
    }

    testing::TemporaryContainer container;
    // Members are initialised before SetUp changes TMPDIR, so both folders are created under the
    // original temporary directory.
    fs::path downloads = temporaryFolder(fs::temp_directory_path());
    fs::path sessionTemporary = temporaryFolder(fs::temp_directory_path());
    std::optional<testing::ScopedEnvironment> temporaryVariable;
};

TEST_F(NetworkDownloadTest, OnlyAWholeResponseWithStatus200IsSaved) {
    const LoopbackServer server = testing::testServer();
    const NotHTTPServer notHTTP;
    struct Case {
        std::string url;
        std::optional<std::string> error;
        std::string body;
    };
    // Only a final 200 saves a file, including one reached through a redirect. A 206 partial body
    // and a 204 are errors, as are a cut connection, a refused port, a non-HTTP reply and a
    // non-HTTP scheme.
    const Case cases[] = {
        {server.url("/status/200?body=hello"), std::nullopt, "hello"},
        {server.url("/redirect?to=%2Fstatus%2F200%3Fbody%3Dmoved"), std::nullopt, "moved"},
        {server.url("/status/404?body=missing"), "saveFile: error with the url response: 404", ""},
        {server.url("/status/206?body=part"), "saveFile: error with the url response: 206", ""},
        {server.url("/status/204"), "saveFile: error with the url response: 204", ""},
        {server.url("/cut"), "The network connection was lost.", ""},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/file", "Could not connect to the server.",
         ""},
        {notHTTP.url("/file"), URLError{URLError::Code::unsupportedURL}.localizedDescription(), ""},
        {"ftp://127.0.0.1/file", "unsupported URL", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Json event = download(c.url, "file.bin");
        Json expected = {{"eventName", "download"}, {"id", "n1"}, {"url", c.url}};
        if (c.error) {
            expected["error"] = *c.error;
            EXPECT_FALSE(fs::exists(downloads / "file.bin"));
        } else {
            expected["filename"] = "file.bin";
            EXPECT_EQ(contents(downloads / "file.bin"), c.body);
        }
        // A failed case must leave the folder empty and a successful one exactly one file.
        EXPECT_EQ(std::distance(fs::directory_iterator(downloads), {}), c.error ? 0 : 1)
            << "nothing else is left";
        EXPECT_EQ(event, expected);
        EXPECT_TRUE(fs::is_empty(sessionTemporary)) << "the temporary file is removed after the completion";
        // Removing the file keeps "file.bin" free for the next case; otherwise that case would get
        // a numbered name.
        fs::remove(downloads / "file.bin");
    }
    // Only the two successful cases, plain 200 and redirect, log a saved file.
    const auto saved = recordsWithFormat("saveFile: new file saved: %s");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.front().level, LogLevel::debug);
    EXPECT_EQ(saved.front().category, "Quillorchard_Extension/ExtensionUtilities");
}

TEST_F(NetworkDownloadTest, WithoutAFileNameTheURLsLastComponentNamesTheFile) {
    const LoopbackServer server = testing::testServer();
    const Json event = download(server.url("/big/report.bin?size=5000"));
    EXPECT_EQ(event["filename"], "report.bin") << event;
    EXPECT_EQ(contents(downloads / "report.bin").size(), 5000u);
    // A taken name: the event tells the numbered one.
    EXPECT_EQ(download(server.url("/big/report.bin?size=5"))["filename"], "report (1).bin");
    EXPECT_EQ(contents(downloads / "report (1).bin").size(), 5u);
}

// A tmpfs of 256 KiB mounted for the test in the parent, where the machine allows it; unmounted with
// the object.
class SmallFileSystem {
  public:
    // The mount needs privilege; without it mounted_ stays false, but the folder is still created
    // and is removed by the destructor.
    explicit SmallFileSystem(const fs::path& parent) : path_(temporaryFolder(parent)) {
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount(path_.c_str());
        }
        fs::remove_all(path_);
    }
    // Copying is deleted so that two objects cannot each unmount and remove the same folder.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    bool mounted_ = false;
};

TEST_F(NetworkDownloadTest, ADiskThatFillsUpSaysSoAndKeepsNothing) {
    const SmallFileSystem small(downloads.parent_path());
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here, so no disk can be filled";
    }
    chooseFolder(small.path());
    const LoopbackServer server = testing::testServer();
    struct Case {
        std::string url;
        std::string prefix;
    };
    // Both payloads exceed the 256 KiB tmpfs: 2,000,000 bytes over HTTP, and 600 KiB of a data
    // URL. The data URL takes a separate write path, which the error prefix tells apart.
    const Case cases[] = {
        {server.url("/big?size=2000000"), "saveFile: error writing file: "},
        {"data:application/octet-stream;base64," + base64Encoded(std::string(600 * 1024, 'x')),
         "loadFileAsync: error writing file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const Json event = download(c.url, "full.bin");
        ASSERT_TRUE(event.contains("error")) << event;
        const std::string error = event["error"];
        EXPECT_TRUE(error.starts_with(c.prefix)) << error;
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_empty(small.path()));
        EXPECT_TRUE(fs::is_empty(sessionTemporary));
    }
    // The space is given back: a download that fits goes through.
    EXPECT_EQ(download(server.url("/big?size=1000"), "fits.bin")["filename"], "fits.bin");
}

TEST_F(NetworkDownloadTest, OfTwoDownloadsThatPickedTheSameNameTheSecondFailsAndTheFirstStays) {
    const LoopbackServer server = testing::testServer();
    // Both downloads target "same.txt". By their query parameters, the first ends after about 0.2
    // s and the second streams three chunks 0.4 s apart. The first to finish keeps the name, and
    // the second's move onto it fails.
    start(server.url("/slow?delay=0.2"), "same.txt");
    start(server.url("/chunks?n=3&size=5&delay=0.4"), "same.txt");
    const auto arrived = events(2);
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_FALSE(arrived[0].contains("error")) << arrived[0];
    ASSERT_TRUE(arrived[1].contains("error")) << arrived[1];
    EXPECT_TRUE(arrived[1]["error"].get<std::string>().starts_with("saveFile: error writing file: "))
        << arrived[1];
    EXPECT_EQ(contents(downloads / "same.txt"), "late");
    EXPECT_TRUE(fs::is_empty(sessionTemporary));
}

TEST_F(NetworkDownloadTest, ADownloadOntoAnotherFileSystemArrivesWhole) {
    const testing::OtherFileSystemFolder other;
    if (!other.path()) {
        GTEST_SKIP() << "no second file system on this machine";
    }
    chooseFolder(*other.path());
    const LoopbackServer server = testing::testServer();
    const Json event = download(server.url("/big?size=3000000"), "big.bin");
    EXPECT_FALSE(event.contains("error")) << event;
    const std::string body = contents(*other.path() / "big.bin");
    ASSERT_EQ(body.size(), 3000000u);
    // Samples every 4099th byte, a stride that is not a multiple of 256, so the samples hit varied
    // values of the i % 256 pattern; for example, byte 4099 must be 3.
    for (std::size_t i = 0; i < body.size(); i += 4099) {
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 256);
    }
    EXPECT_TRUE(fs::is_empty(sessionTemporary));
}

}  // namespace
}  // namespace quillorchard
