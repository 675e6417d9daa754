/*
 * Runs XmlHttpRequest objects against loopback servers and checks the JSON payloads each hands to
 * its load callback. The fixture's run builds a request from a details object, drops its only
 * reference at once, then turns the main queue until a payload carries readyState 4 or a timeout,
 * and keeps turning for a quiet spell and until the request has been released. readyStates turns
 * payloads into a list of states with -1 for a timeout; body and echoOf decode the Base64
 * responseData and the echo route's report. Tests cover progress steps, headers, redirects and
 * cookies, timeouts, failures, request framing and compression.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "extension/XmlHttpRequest.hpp"
#include "platform/bundle/Version.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/values/Base64.hpp"
#include "platform/values/TypedReads.hpp"
#include "support/LoopbackServer.hpp"

namespace quillorchard {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// A request has ended once a payload carries readyState 4 or a timeout key; a payload without
// readyState counts as state 0.
bool endsTheRequest(const Json& payload) {
    return payload.value("readyState", 0) == 4 || payload.contains("timeout");
}

// The body as a script reads it: the Base64 text in the payload's printed form, decoded.
std::string body(const Json& done) {
    // Printing and parsing again checks the payload as it would be handed over in text, not just
    // the object in memory.
    const Json delivered = Json::parse(printed(done));
    // Text that is not Base64 becomes a marker no expected body equals, so the comparison fails
    // readably.
    return base64Decoded(delivered.at("responseData").get<std::string>()).value_or("<not Base64>");
}

class XmlHttpRequestTest : public ::testing::Test {
  protected:
    // Runs the request, with the main queue turning, until its last payload and then `quiet` more, to
    // catch anything that should not come. Checks that the request let go of itself. A slow receiver
    // takes `receiving` over each payload of the transfer (all but the timeout's) before it has it.
    std::vector<Json> run(Json details, std::chrono::milliseconds quiet = 200ms,
                          std::chrono::microseconds receiving = 0us) {
        // The callback may run after run returns and while the loops read, so the payloads and
        // their mutex sit in a shared pair the callback also holds.
        auto payloads = std::make_shared<std::pair<std::mutex, std::vector<Json>>>();
        // Watches the request without keeping it alive; once the block below ends, only references
        // the request holds itself can keep it.
        std::weak_ptr<XmlHttpRequest> released;
        {
            auto request = std::make_shared<XmlHttpRequest>(std::move(details));
            released = request;
            request->load([payloads, receiving](std::optional<Json> payload) {
                // Only readyState payloads are slowed, so the timeout payload is never delayed; an
                // empty optional is stored as null.
                if (payload && payload->contains("readyState")) {
                    std::this_thread::sleep_for(receiving);
                }
                std::lock_guard lock(payloads->first);
                payloads->second.push_back(payload.value_or(nullptr));
            });
        }
        const auto ended = [&] {
            std::lock_guard lock(payloads->first);
            return std::any_of(payloads->second.begin(), payloads->second.end(), endsTheRequest);
        };
        // One 20 s deadline bounds both loops: waiting for the end, then waiting for quiet and
        // release.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!ended() && std::chrono::steady_clock::now() < limit) {
            MainQueue::shared().runFor(10ms);
        }
        // Runs until quiet has passed since the end and the request has been freed, whichever
        // comes later; past the deadline it fails the test instead of looping on.
        for (const auto until = std::chrono::steady_clock::now() + quiet;
             std::chrono::steady_clock::now() < until || !released.expired();) {
            MainQueue::shared().runFor(10ms);
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the request was not released";
                break;
            }
        }
        std::lock_guard lock(payloads->first);
        return payloads->second;
    }

    static std::vector<int> readyStates(const std::vector<Json>& payloads) {
        std::vector<int> states;
        for (const Json& payload : payloads) {
            states.push_back(payload.contains("timeout") ? -1 : payload.value("readyState", 0));
        }
        return states;
    }

    LoopbackServer server = testing::testServer();
};

// One loading payload per 4-byte chunk, with 0.2 s pauses between chunks, loaded counting 4, 8,
// 12. The headers payload has total -1 and lowercased field names; success carries no statusText.
TEST_F(XmlHttpRequestTest, ReportsAChunkedResponseStepByStep) {
    const auto payloads = run({{"url", server.url("/chunks?n=3&size=4&delay=0.2")}});
    ASSERT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 3, 3, 3, 4}));
    EXPECT_EQ(payloads[0], Json({{"readyState", 1}}));
    const Json& headers = payloads[1];
    EXPECT_EQ(headers["status"], 200);
    EXPECT_EQ(headers["loaded"], 0);
    EXPECT_EQ(headers["total"], -1);
    EXPECT_EQ(headers["responseURL"], server.url("/chunks?n=3&size=4&delay=0.2"));
    EXPECT_EQ(headers["headers"]["transfer-encoding"], "chunked");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(payloads[2 + i]["loaded"], 4 * (i + 1));
        EXPECT_EQ(payloads[2 + i]["status"], 200);
    }
    EXPECT_EQ(body(payloads[5]), "aaaabbbbcccc");
    EXPECT_FALSE(payloads[5].contains("statusText"));
}

TEST_F(XmlHttpRequestTest, ReportsStatusLengthAndBodyOfPlainResponses) {
    struct Case {
        std::string path;
        int status;
        std::int64_t total;
        std::string body;
        std::vector<int> states;
    };
    // Empty states skip the sequence check, so /nolength may arrive in any number of loading
    // payloads; without a length total is -1. A 204 goes straight from headers to done, while the
    // 404's 7-byte body gives total 7 and one loading payload.
    const Case cases[] = {
        {"/nolength?size=1000", 200, -1, std::string(1000, 'n'), {}},
        {"/status/204", 204, -1, "", {1, 2, 4}},
        {"/status/404?body=missing", 404, 7, "missing", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto payloads = run({{"url", server.url(c.path)}});
        const auto states = readyStates(payloads);
        if (!c.states.empty()) {
            EXPECT_EQ(states, c.states);
        }
        ASSERT_GE(payloads.size(), 3u);
        for (const Json& payload : payloads) {
            // Headers and loading payloads must show the case's status and total.
            if (payload["readyState"] == 2 || payload["readyState"] == 3) {
                EXPECT_EQ(payload["total"], c.total);
                EXPECT_EQ(payload["status"], c.status);
            }
        }
        EXPECT_EQ(payloads.back()["status"], c.status);
        EXPECT_FALSE(payloads.back().contains("statusText"));
        EXPECT_EQ(body(payloads.back()), c.body);
    }
}

// Unlike URLSession's fields, names differing only in letter case are joined with a comma and
// space in arrival order under the lowercased name, and the mixed-case spelling is not kept.
TEST_F(XmlHttpRequestTest, MergesHeaderFieldsThatDifferOnlyInLetterCase) {
    const auto payloads = run({{"url", server.url("/headers")}});
    const Json& headers = payloads.back()["headers"];
    EXPECT_EQ(headers["x-twice"], "one, two");
    EXPECT_EQ(headers["x-once"], "only");
    EXPECT_FALSE(headers.contains("X-Once"));
}

// Without a redirect responseURL repeats the given text, upper-case scheme and all; after one it
// is the absolute target, already on the headers payload.
TEST_F(XmlHttpRequestTest, ResponseURLIsTheGivenTextOrTheAbsoluteRedirectTarget) {
    const std::string asGiven = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/echo";
    EXPECT_EQ(run({{"url", asGiven}}).back()["responseURL"], asGiven);

    const auto redirected = run({{"url", server.url("/redirect?code=302&to=/status/200")}});
    EXPECT_EQ(readyStates(redirected), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(redirected[1]["responseURL"], server.url("/status/200"));
    EXPECT_EQ(redirected.back()["responseURL"], server.url("/status/200"));
}

// The details carry a Cookie field and the URL passes two cookie-setting redirects before /cookie
// sets one more and echoes the Cookie it got. Before the real headers payload come three synthetic
// ones with status 301: the first, addressed to the host, carries the details' cookies; each other
// carries a redirecting URL and the cookie it set.
TEST_F(XmlHttpRequestTest, CookiesSetAlongRedirectsBecomeSyntheticRedirectPayloads) {
    const std::string final = "/cookie?set=f%3D3";
    const std::string second =
        server.url("/redirect?code=302&cookie=r2%3D2&to=" + std::string("%2Fcookie%3Fset%3Df%253D3"));
    const std::string first = server.url(
        "/redirect?code=302&cookie=r1%3D1&to=%2Fredirect%3Fcode%3D302%26cookie%3Dr2%253D2%26to%3D%252Fcookie%"
        "253Fset%253Df%25253D3");
    const auto payloads = run({{"url", first}, {"headers", {{"Cookie", "a=1; b=2"}}}});
    ASSERT_EQ(readyStates(payloads), (std::vector<int>{1, 2, 2, 2, 2, 3, 4}));
    const Json expectedSynthetic[] = {
        {{"readyState", 2},
         {"status", 301},
         {"responseURL", "127.0.0.1"},
         {"headers", {{"location", "127.0.0.1"}, {"set-cookie", "a=1; b=2"}}},
         {"total", 0},
         {"loaded", 0}},
        {{"readyState", 2},
         {"status", 301},
         {"responseURL", first},
         {"headers", {{"location", first}, {"set-cookie", "r1=1"}}},
         {"total", 0},
         {"loaded", 0}},
        {{"readyState", 2},
         {"status", 301},
         {"responseURL", second},
         {"headers", {{"location", second}, {"set-cookie", "r2=2"}}},
         {"total", 0},
         {"loaded", 0}},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(payloads[1 + i], expectedSynthetic[i]);
    }
    EXPECT_EQ(payloads[4]["responseURL"], server.url(final));
    EXPECT_EQ(payloads[4]["status"], 200);
    // The store keeps the last list set for the host: the second redirect's.
    EXPECT_EQ(body(payloads.back()), "r2=2");

    // One cookie-setting redirect and no Cookie field: no synthetic payload appears, and the body
    // shows the redirect's cookie was sent on.
    const auto twoEntries =
        run({{"url", server.url("/redirect?code=301&cookie=r1%3D1&to=%2Fcookie%3Fset%3Df%253D3")}});
    EXPECT_EQ(readyStates(twoEntries), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(body(twoEntries.back()), "r1=1");
}

// A 300 ms timeout against a reply held 1.5 s yields only the opened and timeout payloads; the 2 s
// quiet spell outlasts the delayed reply, so nothing arrives after. A quick reply finishes first
// and the timer then sends nothing in the 600 ms after.
TEST_F(XmlHttpRequestTest, TimeoutEndsAnUnfinishedRequestAndNothingFollows) {
    const std::string slow = server.url("/slow?delay=1.5");
    const auto timedOut = run({{"url", slow}, {"timeout", 300}}, 2s);
    EXPECT_EQ(timedOut, (std::vector<Json>{{{"readyState", 1}}, {{"timeout", true}, {"responseURL", slow}}}));

    const auto finishedFirst = run({{"url", server.url("/status/200")}, {"timeout", 300}}, 600ms);
    EXPECT_EQ(readyStates(finishedFirst), (std::vector<int>{1, 2, 4}));
}

TEST_F(XmlHttpRequestTest, NothingFollowsATimeoutThatFiresWhileTheBodyStreams) {
    // The body never pauses and the receiver is slow, so the timer fires while loading payloads are being
    // handed over, at varied points.
    const std::string endless = server.url("/chunks?n=1000000&size=512&delay=0.0005");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Timeouts step 7 ms per round from 40 ms and each loading payload is held 2 ms, so the
        // timer fires at varied points; the timeout payload must come last, exactly once, with no
        // done payload.
        const auto payloads = run({{"url", endless}, {"timeout", 40 + 7 * round}}, 100ms, 2ms);
        const auto states = readyStates(payloads);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), -1);
        EXPECT_EQ(std::count(states.begin(), states.end(), -1), 1);
        EXPECT_EQ(std::count(states.begin(), states.end(), 4), 0);
        EXPECT_EQ(payloads.back(), Json({{"timeout", true}, {"responseURL", endless}}));
    }
}

// Failed connections, a TLS failure against the self-signed server, refused schemes (direct or via
// redirect) and oversized response headers all give opened then done, status 0, the error text in
// statusText, empty headers and no responseData.
TEST_F(XmlHttpRequestTest, TransportFailuresArriveAsErrorPayloads) {
    testing::SelfSignedServer tls;
    struct Case {
        std::string url;
        std::string statusText;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/", "Could not connect to the server."},
        {tls.server().url("/echo"),
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {"file:///etc/passwd", "unsupported URL"},
        {"ftp://127.0.0.1:1/file", "unsupported URL"},
        {server.url("/redirect?code=302&to=file:///etc/passwd"), "unsupported URL"},
        {server.url("/redirect?code=307&to=ftp://127.0.0.1:1/file"), "unsupported URL"},
        {server.url("/many_headers?size=400000"), "The server's response headers are too large"},
        {server.url("/many_headers?size=110000&line=110000"), "The server's response headers are too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto payloads = run({{"url", c.url}});
        ASSERT_EQ(readyStates(payloads), (std::vector<int>{1, 4}));
        EXPECT_EQ(payloads[1]["status"], 0);
        EXPECT_EQ(payloads[1]["statusText"], c.statusText);
        EXPECT_EQ(payloads[1]["headers"], Json::object());
        EXPECT_FALSE(payloads[1].contains("responseData"));
    }
    // A connection cut after the headers ends with the lost-connection text but keeps the headers
    // already received.
    const auto cut = run({{"url", server.url("/cut")}});
    EXPECT_EQ(cut.back()["statusText"], "The network connection was lost.");
    EXPECT_EQ(cut.back()["headers"]["content-length"], "100");
}

// Details that cannot start a transfer give one payload, readyState 4 with no opened payload
// before it. An unparsable URL reports headers as an empty array, the other refusals an empty
// object.
TEST_F(XmlHttpRequestTest, DetailsThatCannotStartARequestSendOnePayload) {
    struct Case {
        Json details;
        std::string statusText;
        Json headers;
    };
    const Case cases[] = {
        {{{"url", ""}}, "Unable to parse URL", Json::array()},
        {{{"url", "not a url"}}, "Unable to parse URL", Json::array()},
        {Json::object(), "Unable to parse URL", Json::array()},
        {{{"url", 5}}, "Unable to parse URL", Json::array()},
        {{{"url", server.url("/echo")}, {"method", "POST"}, {"data", "abc"}},
         "Unable to decode request body",
         Json::object()},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Anything but a token would reach the request line as it is.
    for (const std::string method :
         {"", "GET /smuggle HTTP/1.1\r\nHost: x\r\n\r\nPOST", "GE T", "GET\n", "a/b", "G\u00c9T"}) {
        all.push_back(
            {{{"url", server.url("/echo")}, {"method", method}}, "Invalid HTTP method", Json::object()});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.details.dump());
        const auto payloads = run(c.details);
        ASSERT_EQ(payloads.size(), 1u);
        EXPECT_EQ(payloads[0]["readyState"], 4);
        EXPECT_EQ(payloads[0]["status"], 0);
        EXPECT_EQ(payloads[0]["statusText"], c.statusText);
        // readText yields nothing for a missing or numeric url, so those cases expect an empty
        // responseURL.
        EXPECT_EQ(payloads[0]["responseURL"], readText(c.details, "url").value_or(""));
        EXPECT_EQ(payloads[0]["headers"], c.headers);
    }
}

// 2 MiB plus 5 bytes is sent as Base64 with a line break after the eighth character. Progress
// payloads reuse readyState 1 after the opened one, with status 0, total the decoded size and
// loaded rising strictly until it reaches that size.
TEST_F(XmlHttpRequestTest, PostReportsUploadProgressAndSendsTheDecodedBody) {
    const std::string sent(2 * 1024 * 1024 + 5, 'p');
    // Line breaks in the Base64 text are skipped.
    const std::string data = base64Encoded(sent).insert(8, "\n");
    const auto payloads = run({{"url", server.url("/echo")}, {"method", "POST"}, {"data", data}});
    std::int64_t lastLoaded = 0;
    std::size_t progress = 0;
    // Index 0 is the opened payload, so counting starts at 1 and stops at the first payload whose
    // state is not 1.
    for (; progress + 1 < payloads.size() && payloads[progress + 1]["readyState"] == 1; ++progress) {
        const Json& payload = payloads[progress + 1];
        EXPECT_EQ(payload["status"], 0);
        EXPECT_EQ(payload["total"], sent.size());
        EXPECT_GT(payload["loaded"].get<std::int64_t>(), lastLoaded);
        lastLoaded = payload["loaded"];
    }
    EXPECT_GE(progress, 1u);
    EXPECT_EQ(lastLoaded, static_cast<std::int64_t>(sent.size()));
    const Json echo = Json::parse(body(payloads.back()));
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(base64Decoded(echo["body"].get<std::string>()), sent);
}

// Lowercase post still sends its body; get drops it along with any length; PUT with empty data
// still sends a length; after a 303 the body and length are gone, after a 307 both are kept.
TEST_F(XmlHttpRequestTest, MethodDecidesWhetherTheBodyIsSent) {
    struct Case {
        std::string path;
        std::string method;
        std::string data;
        std::string echoedMethod;
        std::string echoedBody;
        bool hasLength;
    };
    const Case cases[] = {
        {"/echo", "post", base64Encoded("lower"), "post", "lower", true},
        {"/echo", "get", base64Encoded("ignored"), "get", "", false},
        {"/echo", "PUT", "", "PUT", "", true},
        {"/redirect?code=303&to=/echo", "POST", base64Encoded("dropped"), "GET", "", false},
        {"/redirect?code=307&to=/echo", "POST", base64Encoded("kept"), "POST", "kept", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const auto payloads = run({{"url", server.url(c.path)}, {"method", c.method}, {"data", c.data}});
        const Json echo = Json::parse(body(payloads.back()));
        EXPECT_EQ(echo["method"], c.echoedMethod);
        EXPECT_EQ(base64Decoded(echo["body"].get<std::string>()), c.echoedBody);
        EXPECT_EQ(echo["hasLength"], c.hasLength);
    }
}

// What the echo route saw: method, fields by lowercased name, body.
struct Echo {
    std::string method;
    std::map<std::string, std::vector<std::string>> fields;
    std::string body;
};

// Missing method or body become empty text, as does a body that is not Base64; values of a
// repeated name collect in order, so a field sent twice shows both.
Echo echoOf(const Json& done) {
    const Json echo = Json::parse(body(done));
    Echo result{echo.value("method", ""), {}, base64Decoded(echo.value("body", "")).value_or("")};
    for (const auto& field : echo["headers"]) {
        result.fields[lowercased(field[0].get<std::string>())].push_back(field[1]);
    }
    return result;
}

// Whatever the script sets, the framing fields are the transport's: Content-Length follows the
// real body, 0 for POST, PUT and PATCH without data and absent for GET, DELETE and OPTIONS without
// data; the form Content-Type appears when a body goes without a type. Script values for
// Content-Length, Transfer-Encoding, Host and Connection are dropped, and Host is the server's
// address in every case.
TEST_F(XmlHttpRequestTest, OnlyTheTransportFramesTheRequest) {
    using Fields = std::map<std::string, std::vector<std::string>>;
    struct Case {
        std::string method;
        std::optional<std::string> data;
        Json headers;
        // The fields below as the server saw them; absent when not sent.
        Fields expected;
        std::string body;
    };
    const std::string form = "application/x-www-form-urlencoded";
    const Case cases[] = {
        {"GET", std::nullopt, Json::object(), {}, ""},
        {"DELETE", std::nullopt, Json::object(), {}, ""},
        {"OPTIONS", std::nullopt, Json::object(), {}, ""},
        {"POST", std::nullopt, Json::object(), {{"content-length", {"0"}}}, ""},
        {"PUT", std::nullopt, Json::object(), {{"content-length", {"0"}}}, ""},
        {"PATCH", std::nullopt, Json::object(), {{"content-length", {"0"}}}, ""},
        {"POST",
         std::nullopt,
         {{"Content-Type", "text/plain"}},
         {{"content-length", {"0"}}, {"content-type", {"text/plain"}}},
         ""},
        {"DELETE",
         base64Encoded("gone"),
         Json::object(),
         {{"content-length", {"4"}}, {"content-type", {form}}},
         "gone"},
        {"POST",
         base64Encoded("short"),
         {{"Content-Length", "100"},
          {"Transfer-Encoding", "chunked"},
          {"Host", "elsewhere.example"},
          {"Connection", "close"}},
         {{"content-length", {"5"}}, {"content-type", {form}}},
         "short"},
    };
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.headers.dump());
        Json details = {{"url", server.url("/echo")}, {"method", c.method}, {"headers", c.headers}};
        if (c.data) {
            details["data"] = *c.data;
        }
        const Echo echo = echoOf(run(details).back());
        EXPECT_EQ(echo.method, c.method);
        EXPECT_EQ(echo.body, c.body);
        // Absent fields compare as empty lists on both sides, so a field sent when not expected
        // fails too.
        for (const char* name : {"content-length", "content-type", "transfer-encoding"}) {
            const auto expected = c.expected.find(name);
            const auto seen = echo.fields.find(name);
            EXPECT_EQ(seen == echo.fields.end() ? Fields::mapped_type{} : seen->second,
                      expected == c.expected.end() ? Fields::mapped_type{} : expected->second)
                << name;
        }
        EXPECT_EQ(echo.fields.at("host"), std::vector<std::string>{host});
        EXPECT_FALSE(echo.fields.contains("connection"));
    }
}

// Without a script User-Agent the request names the project and its version; a script's own value
// replaces it instead of adding a second.
TEST_F(XmlHttpRequestTest, RequestsNameThemselvesUnlessTheScriptDoes) {
    const Echo ours = echoOf(run({{"url", server.url("/echo")}}).back());
    EXPECT_EQ(ours.fields.at("user-agent"),
              std::vector<std::string>{"Quillorchard/" + std::string(projectVersion())});
    const Echo theirs =
        echoOf(run({{"url", server.url("/echo")}, {"headers", {{"User-Agent", "Theirs/2"}}}}).back());
    EXPECT_EQ(theirs.fields.at("user-agent"), std::vector<std::string>{"Theirs/2"});
}

// gzip, deflate and brotli bodies arrive decoded while content-encoding is still reported; the
// last case shows a script Accept-Encoding does not stop decoding.
TEST_F(XmlHttpRequestTest, CompressedBodiesArriveDecoded) {
    struct Case {
        std::string encoding;
        Json headers;
    };
    const Case cases[] = {
        {"gzip", Json::object()},
        {"deflate", Json::object()},
        {"br", Json::object()},
        {"gzip", {{"Accept-Encoding", "gzip"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding + " " + c.headers.dump());
        const auto payloads = run(
            {{"url", server.url("/compressed?size=100000&encoding=" + c.encoding)}, {"headers", c.headers}});
        ASSERT_EQ(payloads.back()["status"], 200) << payloads.back().dump();
        EXPECT_EQ(payloads.back()["headers"]["content-encoding"], c.encoding);
        EXPECT_EQ(body(payloads.back()), std::string(100000, 'z'));
    }
}

// The headers object applies all or nothing: one non-text value, X-Two as a number, drops every
// field, Cookie included.
TEST_F(XmlHttpRequestTest, HeaderFieldsApplyOnlyWhenAllAreText) {
    const auto echoedHeaders = [&](Json headers) {
        const Json echo = Json::parse(body(run({{"url", server.url("/echo")}, {"headers", headers}}).back()));
        std::map<std::string, std::string> fields;
        for (const auto& field : echo["headers"]) {
            fields[lowercased(field[0].get<std::string>())] = field[1];
        }
        return fields;
    };
    const auto applied = echoedHeaders({{"X-One", "1"}, {"Cookie", "a=1; b=2"}});
    EXPECT_EQ(applied.at("x-one"), "1");
    EXPECT_EQ(applied.at("cookie"), "a=1; b=2");
    const auto refused = echoedHeaders({{"X-One", "1"}, {"X-Two", 2}, {"Cookie", "a=1"}});
    EXPECT_FALSE(refused.contains("x-one"));
    EXPECT_FALSE(refused.contains("cookie"));
}

// A separate server run from httpbin_server.py: setting a cookie redirects to /cookies, which
// reports it back, with states 1, 2, 3, 4 and so no synthetic redirect payload; a PUT with a text
// body and custom fields is echoed as sent.
TEST_F(XmlHttpRequestTest, CookiesAndBodiesReachAnIndependentServer) {
    LoopbackServer httpbin("httpbin_server.py");
    const auto cookies = run({{"url", httpbin.url("/cookies/set?flavour=oat")}});
    EXPECT_EQ(readyStates(cookies), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(cookies.back()["responseURL"], httpbin.url("/cookies"));
    EXPECT_EQ(Json::parse(body(cookies.back()))["cookies"], Json({{"flavour", "oat"}}));

    const auto posted = run({{"url", httpbin.url("/anything")},
                             {"method", "PUT"},
                             {"data", base64Encoded("sent as is")},
                             {"headers", {{"Content-Type", "text/plain"}, {"X-Custom", "yes"}}}});
    const Json echo = Json::parse(body(posted.back()));
    EXPECT_EQ(posted.back()["status"], 200);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["data"], "sent as is");
    EXPECT_EQ(echo["headers"]["X-Custom"], "yes");
}

}  // namespace
}  // namespace quillorchard
