#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/InMemoryCookieStorage.hpp"
#include "platform/url/URLSession.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// One HTTP request of the extension's scripts, built from its details and reported step by step as XHR
// payloads. It runs on its own private session and cookie store; the session holds it as its delegate
// until the last payload, after which it lets go of session, store and itself. Everything it does and
// keeps happens on the main queue, its session's delegate queue: the callbacks, the timer, the cookie
// history and every payload, so that nothing can follow the payload that ends the request.
class XmlHttpRequest final : public URLSessionDelegate, public std::enable_shared_from_this<XmlHttpRequest> {
  public:
    using Callback = std::function<void(std::optional<Json> payload)>;

    // init(details:): an idle request; nothing starts.
    explicit XmlHttpRequest(Json details);

    // Any thread: keeps the callback for every payload and starts the request on the main queue.
    void load(Callback callback);
    void httpLoad();
    // The request for the URL with the details' method, body and header fields (the body of `old` when
    // given); none, after the error payload, when the details' body cannot be decoded.
    std::optional<URLRequest> createRequest(const URL& url, const std::optional<URLRequest>& old);

    void didReceiveResponse(URLSession& session, URLSessionDataTask& task, const HTTPURLResponse& response,
                            std::function<void(URLSessionResponseDisposition)> completion) override;
    void didReceiveData(URLSession& session, URLSessionDataTask& task, std::string data) override;
    void didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                         std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) override;
    void didCompleteWithError(URLSession& session, URLSessionTask& task,
                              std::optional<URLError> error) override;
    void willPerformHTTPRedirection(URLSession& session, URLSessionTask& task,
                                    const HTTPURLResponse& response, URLRequest newRequest,
                                    std::function<void(std::optional<URLRequest>)> completion) override;

    // Once the details' timeout has passed: cancels and reports an unfinished request.
    void timeoutCheck(URLSessionTask& task);

  private:
    void send(Json payload) const { callback(std::move(payload)); }
    Json failurePayload(const std::string& statusText) const;
    void release();

    std::shared_ptr<InMemoryCookieStorage> cookies;
    // The response body as it arrives. The done payload holds it as a binary value, whose Base64 text is
    // made only while the payload is written, so the body is never held as text.
    std::vector<std::uint8_t> responseBody;
    std::shared_ptr<URLSession> aSession;
    std::int64_t expectedContentLength = 0;
    std::optional<HTTPURLResponse> response;
    Callback callback = [](std::optional<Json>) {};
    std::string requestURL;
    Json details;
    Json responseHeaders = Json::object();
    std::vector<std::array<std::string, 2>> cookieHistory;
    // Set once the timeout has cancelled the request; later transfer callbacks are ignored.
    bool canceled = false;
    // Set by whichever ends the request first, the completion or the timeout, so that the script never
    // gets both.
    bool finished = false;
};

}  // namespace quillorchard
