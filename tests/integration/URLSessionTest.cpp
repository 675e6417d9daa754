/*
 * Drives URLSession data tasks against a loopback test server and checks what the delegate hears,
 * and in what order. RecordingDelegate applies every callback to one Outcome under a mutex,
 * merging back-to-back repeats so many chunks read as one data step; wait blocks until
 * didCompleteWithError marks the task done. The fixture's load makes a fresh session per request,
 * resumes one data task, takes the outcome and only then invalidates the session.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/URLSession.hpp"
#include "platform/values/Json.hpp"
#include "support/LoopbackServer.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Everything one task reported: callback names in order with repeats merged (redirect excepted),
// each redirect response, the error if any, and the last total of bytes sent.
struct Outcome {
    std::vector<std::string> calls;
    std::vector<HTTPURLResponse> redirects;
    std::optional<HTTPURLResponse> response;
    std::string body;
    std::optional<URLError> error;
    std::int64_t uploaded = 0;
};

// Records what the session tells, and follows redirects only while told to.
class RecordingDelegate final : public URLSessionDelegate {
  public:
    explicit RecordingDelegate(bool followRedirects = true) : followRedirects_(followRedirects) {}

    // Always allows the task to continue, so data and completion can follow the response.
    void didReceiveResponse(URLSession&, URLSessionDataTask&, const HTTPURLResponse& response,
                            std::function<void(URLSessionResponseDisposition)> completion) override {
        record("response", [&](Outcome& outcome) { outcome.response = response; });
        completion(URLSessionResponseDisposition::allow);
    }
    // Chunks are appended in arrival order; because record merges repeats, any number of data
    // callbacks leaves a single data entry in calls.
    void didReceiveData(URLSession&, URLSessionDataTask&, std::string data) override {
        record("data", [&](Outcome& outcome) { outcome.body += data; });
    }
    // Keeps only the count passed as total and ignores the other two, so after the last call
    // uploaded is the last total the session reported.
    void didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t total,
                         std::int64_t) override {
        record("sent", [&](Outcome& outcome) { outcome.uploaded = total; });
    }
    // The only callback that sets done_, so it alone releases wait; error is empty when the task
    // succeeded.
    void didCompleteWithError(URLSession&, URLSessionTask&, std::optional<URLError> error) override {
        record("complete", [&](Outcome& outcome) { outcome.error = error; });
        // done_ changes under the mutex wait uses, so the waiter cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void willPerformHTTPRedirection(URLSession&, URLSessionTask&, const HTTPURLResponse& response,
                                    URLRequest newRequest,
                                    std::function<void(std::optional<URLRequest>)> completion) override {
        // Kept for every hop; record never merges redirect entries, so calls shows one per hop.
        record("redirect", [&](Outcome& outcome) { outcome.redirects.push_back(response); });
        // Passing nullopt declines the redirect; the session then delivers the redirect response
        // itself as the final response.
        completion(followRedirects_ ? std::optional(std::move(newRequest)) : std::nullopt);
    }

    // Waits at most 20 seconds; on expiry it records a failure but still returns what was
    // gathered, so later assertions show what is missing.
    Outcome wait() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 20s, [this] { return done_; }));
        return outcome_;
    }

  private:
    // Appends call only if it differs from the last name, redirect excepted. Example: response,
    // data, data, data, complete leaves calls as response, data, complete.
    template <typename Change>
    void record(const char* call, Change change) {
        std::lock_guard lock(mutex_);
        if (outcome_.calls.empty() || outcome_.calls.back() != call || std::string(call) == "redirect") {
            outcome_.calls.emplace_back(call);
        }
        change(outcome_);
    }

    const bool followRedirects_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Outcome outcome_;
    bool done_ = false;
};

class URLSessionTest : public ::testing::Test {
  protected:
    // Runs one request on its own session, with the default configuration unless a test passes
    // one; the session is invalidated only after wait returns.
    Outcome load(
        URLRequest request, bool followRedirects = true,
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultSessionConfiguration()) {
        auto delegate = std::make_shared<RecordingDelegate>(followRedirects);
        const auto session = URLSession::create(std::move(configuration), delegate, makeSerialQueue());
        session->dataTask(std::move(request))->resume();
        Outcome outcome = delegate->wait();
        session->finishTasksAndInvalidate();
        return outcome;
    }
    Outcome load(const std::string& url) { return load(URLRequest(*URL::parse(url))); }

    static URLRequest post(const std::string& url, std::string method, std::string body) {
        URLRequest request(*URL::parse(url));
        request.setHTTPMethod(std::move(method));
        request.setHTTPBody(std::make_shared<const std::string>(std::move(body)));
        return request;
    }

    LoopbackServer server = testing::testServer();
};

// Three 4-byte chunks arrive 0.05 s apart, yet calls holds one data entry; with no length known in
// advance, expectedContentLength is -1.
TEST_F(URLSessionTest, DeliversResponseThenBodyThenCompletionInOrder) {
    const Outcome outcome = load(server.url("/chunks?n=3&size=4&delay=0.05"));
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"response", "data", "complete"}));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(outcome.response->expectedContentLength, -1);
    EXPECT_EQ(outcome.body, "aaaabbbbcccc");
    EXPECT_FALSE(outcome.error);
}

// The /headers route sends one name twice in different letter case; both fields survive in arrival
// order with their own spelling.
TEST_F(URLSessionTest, KeepsHeaderFieldsInArrivalOrderWithTheirOwnNames) {
    const Outcome outcome = load(server.url("/headers"));
    ASSERT_TRUE(outcome.response);
    HeaderFields twice;
    for (const auto& field : outcome.response->allHeaderFields) {
        if (equalsIgnoringCase(field.first, "x-twice")) {
            twice.push_back(field);
        }
    }
    EXPECT_EQ(twice, (HeaderFields{{"X-Twice", "one"}, {"x-twice", "two"}}));
    EXPECT_EQ(outcome.response->expectedContentLength, 2);
}

// Each case sends a body through one redirect to /echo, which reports the method and encoded body
// it received. 303 always becomes GET without a body; 301 and 302 turn POST, in any letter case,
// into GET; other pairs keep method and body.
TEST_F(URLSessionTest, RedirectsChangeMethodAndBodyAsBrowsersDo) {
    struct Case {
        int code;
        const char* method;
        const char* expectedMethod;
        const char* expectedBody;
    };
    const Case cases[] = {
        {303, "POST", "GET", ""},
        {303, "PUT", "GET", ""},
        {301, "POST", "GET", ""},
        {302, "post", "GET", ""},
        {302, "PUT", "PUT", "Ym9keQ=="},
        {307, "POST", "POST", "Ym9keQ=="},
        {308, "PATCH", "PATCH", "Ym9keQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.method);
        URLRequest request =
            post(server.url("/redirect?code=" + std::to_string(c.code) + "&to=/echo"), c.method, "body");
        request.setValue("text/plain", "Content-Type");
        const Outcome outcome = load(std::move(request));
        ASSERT_FALSE(outcome.error);
        ASSERT_EQ(outcome.redirects.size(), 1u);
        EXPECT_EQ(outcome.redirects.front().statusCode, c.code);
        const Json echo = Json::parse(outcome.body);
        EXPECT_EQ(echo["method"], c.expectedMethod);
        EXPECT_EQ(echo["body"], c.expectedBody);
        EXPECT_EQ(outcome.response->url.absoluteString(), server.url("/echo"));
    }
}

// Declining the redirect makes the 302 and its own body the outcome, reported after the redirect
// callback.
TEST_F(URLSessionTest, ARedirectTheDelegateDeclinesIsTheFinalResponse) {
    const Outcome outcome = load(URLRequest(*URL::parse(server.url("/redirect?code=302&to=/echo"))), false);
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"redirect", "response", "data", "complete"}));
    EXPECT_EQ(outcome.response->statusCode, 302);
    EXPECT_EQ(outcome.body, "moved");
}

TEST_F(URLSessionTest, StopsAfterTwentyRedirects) {
    const Outcome outcome = load(server.url("/loop"));
    // The delegate hears of twenty; the twenty-first redirect response ends the task.
    EXPECT_EQ(outcome.redirects.size(), 20u);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(outcome.error->localizedDescription(), "too many HTTP redirects");
}

TEST_F(URLSessionTest, CredentialsStayWithTheirHost) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const std::string target =
            "http://" + std::string(host) + ":" + std::to_string(server.port()) + "/echo";
        URLRequest request(*URL::parse(server.url("/redirect?code=302&to=" + target)));
        request.setValue("Basic c2VjcmV0", "Authorization");
        request.setValue("kept", "X-Other");
        const Outcome outcome = load(std::move(request));
        ASSERT_FALSE(outcome.error);
        std::map<std::string, std::string> headers;
        const Json echo = Json::parse(outcome.body);
        for (const auto& field : echo["headers"]) {
            headers[lowercased(field[0].get<std::string>())] = field[1];
        }
        EXPECT_EQ(headers.contains("authorization"), std::string(host) == "127.0.0.1");
        EXPECT_EQ(headers["x-other"], "kept");
    }
}

// Schemes other than http and https are refused with unsupportedURL, whether asked for directly or
// reached by a redirect, and no body is delivered.
TEST_F(URLSessionTest, LoadsOnlyHttpAndHttpsAlsoAfterARedirect) {
    for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                   server.url("/redirect?code=302&to=file:///etc/passwd"),
                                   server.url("/redirect?code=301&to=ftp://127.0.0.1:1/x")}) {
        SCOPED_TRACE(url);
        const Outcome outcome = load(url);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, URLError::Code::unsupportedURL);
        EXPECT_EQ(outcome.body, "");
    }
}

// setValue returns false and stores nothing for a value holding CR LF or a name holding a space,
// so only the valid field remains.
TEST_F(URLSessionTest, RefusesHeaderFieldsThatWouldSmuggleLines) {
    URLRequest request(*URL::parse(server.url("/echo")));
    EXPECT_FALSE(request.setValue("a\r\nX-Injected: 1", "X-Field"));
    EXPECT_FALSE(request.setValue("a", "Bad Name"));
    EXPECT_TRUE(request.setValue("fine", "X-Field"));
    EXPECT_EQ(request.allHTTPHeaderFields(), (HeaderFields{{"X-Field", "fine"}}));
}

// Each case sets both limits and a target that fails in one way, then checks code, description and
// whether a response came first. The 1 s idle limit trips on a reply held back 3 s; the 500 ms
// task limit trips on 20 chunks 0.1 s apart, after the response.
TEST_F(URLSessionTest, ReportsEachFailureClassWithItsOwnDescription) {
    testing::SelfSignedServer tls;
    const auto standard = URLSessionConfiguration::defaultSessionConfiguration();
    struct Case {
        std::string url;
        std::chrono::milliseconds idleLimit;
        std::chrono::milliseconds taskLimit;
        URLError::Code code;
        std::string description;
        bool hadResponse;
    };
    const auto idle = standard.timeoutIntervalForRequest;
    const auto whole = standard.timeoutIntervalForResource;
    const Case cases[] = {
        {"http://127.0.0.1:1/", idle, whole, URLError::Code::cannotConnectToHost,
         "Could not connect to the server.", false},
        {tls.server().url("/echo"), idle, whole, URLError::Code::secureConnectionFailed,
         "An SSL error has occurred and a secure connection to the server cannot be made.", false},
        {server.url("/cut"), idle, whole, URLError::Code::networkConnectionLost,
         "The network connection was lost.", true},
        {server.url("/slow?delay=3"), 1s, whole, URLError::Code::timedOut, "The request timed out.", false},
        {server.url("/chunks?n=20&delay=0.1"), idle, 500ms, URLError::Code::timedOut,
         "The request timed out.", true},
        {"http://no-such-host.invalid/", idle, whole, URLError::Code::cannotFindHost,
         "A server with the specified hostname could not be found.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        URLSessionConfiguration configuration = standard;
        configuration.timeoutIntervalForRequest = c.idleLimit;
        configuration.timeoutIntervalForResource = c.taskLimit;
        const Outcome outcome = load(URLRequest(*URL::parse(c.url)), true, configuration);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->localizedDescription(), c.description);
        EXPECT_EQ(outcome.response.has_value(), c.hadResponse);
    }
    // A method longer than libcurl takes any text option: the transfer cannot be set up, and says so
    // rather than going out as a GET.
    URLRequest huge(*URL::parse(server.url("/echo")));
    huge.setHTTPMethod(std::string(8'000'001, 'A'));
    const Outcome refused = load(huge, true, standard);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLError::Code::unknown);
    EXPECT_FALSE(refused.response.has_value());
}

// A 3 MiB POST: the first recorded call is sent, so upload progress comes before the response, and
// the last total equals the body size.
TEST_F(URLSessionTest, ReportsUploadProgressUpToTheWholeBody) {
    const std::string body(3 * 1024 * 1024, 'u');
    const Outcome outcome = load(post(server.url("/echo"), "POST", body));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.calls.front(), "sent");
    EXPECT_EQ(outcome.uploaded, static_cast<std::int64_t>(body.size()));
}

// Builds the session by hand so the test holds the task; the 100 ms sleep lets the transfer start
// before cancel.
TEST_F(URLSessionTest, CancelEndsARunningTaskWithTheCancelledError) {
    auto delegate = std::make_shared<RecordingDelegate>();
    const auto session = URLSession::create({}, delegate, makeSerialQueue());
    const auto task = session->dataTask(URLRequest(*URL::parse(server.url("/slow?delay=5"))));
    task->resume();
    std::this_thread::sleep_for(100ms);
    task->cancel();
    const Outcome outcome = delegate->wait();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::cancelled);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    session->invalidateAndCancel();
}

}  // namespace
}  // namespace quillorchard
