#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extension/InMemoryCookieStorage.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/Base64.hpp"
#include "platform/url/URLSession.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// One HTTP request of the extension's scripts, built from its details and reported step by step as XHR
// payloads. It runs on its own private session and cookie store; the session holds it as its delegate
// until the last payload, after which it lets go of session, store and itself.
class XmlHttpRequest final : public URLSessionDelegate, public std::enable_shared_from_this<XmlHttpRequest> {
  public:
    using Callback = std::function<void(std::optional<Json> payload)>;

    // init(details:): an idle request; nothing starts.
    explicit XmlHttpRequest(Json details);

    // Keeps the callback for every payload and starts the request.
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

    // On workQueue once the details' timeout has passed: cancels and reports an unfinished request.
    void timeoutCheck(URLSessionTask& task);

  private:
    void send(Json payload) const { callback(std::move(payload)); }
    Json failurePayload(const std::string& statusText) const;
    std::string currentRequestURL() const;
    std::vector<std::array<std::string, 2>> currentCookieHistory() const;
    void recordCookies(const std::string& place, const std::vector<HTTPCookie>& cookies);
    void release();

    const DispatchQueue workQueue;
    std::shared_ptr<InMemoryCookieStorage> cookies;
    // The fields below up to `details` are touched on the delegate queue only, after httpLoad.
    // The body as it arrives, kept as the Base64 text it is delivered as: never as bytes and text at once.
    Base64Encoder buffer;
    std::shared_ptr<URLSession> aSession;
    std::int64_t expectedContentLength = 0;
    std::optional<HTTPURLResponse> response;
    Callback callback = [](std::optional<Json>) {};
    Json details;
    Json responseHeaders = Json::object();

    // requestURL is read by the timeout check too, cookieHistory written on the cookie queue.
    mutable std::mutex mutex_;
    std::string requestURL;
    std::vector<std::array<std::string, 2>> cookieHistory;

    // Set once the timeout has cancelled the request; later transfer callbacks are ignored.
    std::atomic<bool> canceled{false};
    // Set once by whichever ends the request first, the completion or the timeout, so that the script
    // never gets both.
    std::atomic<bool> finished{false};
};

}  // namespace quillorchard
