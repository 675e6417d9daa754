/*
 * Runs one script HTTP request on the main queue and reports its progress as XMLHttpRequest-like
 * payloads. readyState 1 is sent when the request opens and during upload, 2 with the headers, 3
 * for each chunk and 4 at the end or on failure; a timeout has its own payload. load queues
 * httpLoad, which builds a session with its own in-memory cookie store and this object as
 * delegate. The session's callbacks then fill the response, headers and body. canceled and
 * finished stop payloads after a timeout or completion, and release drops the session and the
 * store's callback.
 */
#include "extension/XmlHttpRequest.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/dispatch/MainQueue.hpp"
#include "platform/values/Base64.hpp"
#include "platform/values/TypedReads.hpp"

namespace quillorchard {

namespace {

// The same limit is used for each request and for the whole resource, so a transfer cannot exceed
// one minute.
constexpr auto sessionLimit = std::chrono::seconds(60);
// Longer than any request can run under the session's limits; keeps the timer's arithmetic in range.
constexpr std::int64_t longestTimeoutMilliseconds = 24LL * 3600 * 1000;

// A dictionary whose names and values are all text; none as soon as one is not.
std::optional<std::vector<std::pair<std::string, std::string>>> textFields(const Json& value) {
    // A value that is not a dictionary gives an empty list, not none. createRequest also falls
    // back to an empty list when one value is not text, so then no headers are sent at all.
    if (!value.is_object()) {
        return std::vector<std::pair<std::string, std::string>>{};
    }
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, fieldValue] : value.items()) {
        if (!fieldValue.is_string()) {
            return std::nullopt;
        }
        fields.emplace_back(name, fieldValue.get<std::string>());
    }
    return fields;
}

// Each "name=value" pair of a Cookie field is one cookie for the URL's host.
std::vector<HTTPCookie> cookiesOfCookieField(const std::string& value, const URL& url) {
    std::vector<HTTPCookie> cookies;
    std::size_t start = 0;
    // `<=` lets the piece after the last ';' be parsed. Example: "a=1; b=2" (size 8) gives "a=1"
    // (end 3), then " b=2" (npos clamped to 8), then start 9 stops the loop.
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(';', start), value.size());
        if (auto cookie =
                HTTPCookie::parseSetCookie(std::string_view(value).substr(start, end - start), url)) {
            cookies.push_back(std::move(*cookie));
        }
        start = end + 1;
    }
    return cookies;
}

}  // namespace

// Each request gets a fresh cookie store, so cookies never pass between requests. A missing url is
// kept as empty text and goes through URL::parse like any other.
XmlHttpRequest::XmlHttpRequest(Json details)
    : cookies(std::make_shared<InMemoryCookieStorage>()),
      requestURL(readText(details, "url").value_or("")),
      details(std::move(details)) {}

void XmlHttpRequest::load(Callback callback) {
    // The strong capture keeps the object until httpLoad runs. The callback is stored on the main
    // queue, where every later session callback also runs.
    mainQueue().async([self = shared_from_this(), callback = std::move(callback)]() mutable {
        self->callback = std::move(callback);
        self->httpLoad();
    });
}

void XmlHttpRequest::httpLoad() {
    const std::optional<URL> url = URL::parse(requestURL);
    if (!url) {
        // No session exists yet, so nothing needs releasing; headers here are an empty array
        // rather than the header dictionary.
        Json payload = failurePayload("Unable to parse URL");
        payload["headers"] = Json::array();
        send(std::move(payload));
        return;
    }
    URLSessionConfiguration configuration = URLSessionConfiguration::defaultSessionConfiguration();
    // The store tells of changes on its own queue; the history is kept where the request reads it. The
    // session reads the store back after storing a response's cookies, so the entry is queued before the
    // response's callback.
    cookies->setCookieSetCallback(
        [self = shared_from_this()](const std::string& place, const std::vector<HTTPCookie>& set) {
            // The cookie text is built on the store's queue; only the append hops to the main
            // queue.
            mainQueue().async([self, place, text = HTTPCookie::requestHeaderValue(set)]() mutable {
                self->cookieHistory.push_back({place, std::move(text)});
            });
        });
    configuration.httpCookieStorage = cookies;
    configuration.httpShouldSetCookies = true;
    configuration.httpCookieAcceptPolicy = HTTPCookieAcceptPolicy::always;
    configuration.timeoutIntervalForRequest = sessionLimit;
    configuration.timeoutIntervalForResource = sessionLimit;
    // The session calls back on the main queue, so the delegate methods, the timer and the history
    // appends share one thread.
    aSession = URLSession::create(std::move(configuration), shared_from_this(), mainQueue());

    const std::optional<URLRequest> request = createRequest(*url, std::nullopt);
    if (!request) {
        // createRequest has already sent the failure payload; release invalidates the session and
        // breaks the store's hold on the request.
        release();
        return;
    }
    const std::shared_ptr<URLSessionDataTask> task = aSession->dataTask(*request);
    // Opened goes out before the task starts, so that no later payload can overtake it.
    send(Json{{"readyState", 1}});
    task->resume();
    // Without a timeout value only the session's one-minute limit applies.
    if (const auto timeout = readWholeNumber(details, "timeout")) {
        const auto delay =
            std::chrono::milliseconds(std::clamp<std::int64_t>(*timeout, 0, longestTimeoutMilliseconds));
        // Weak: a request that has ended is not kept alive until its timer fires.
        mainQueue().asyncAfter(delay,
                               [request = weak_from_this(), task = std::weak_ptr<URLSessionTask>(task)] {
                                   const auto alive = request.lock();
                                   const auto running = task.lock();
                                   // If either is gone, the request has ended or the task was
                                   // dropped, so nothing is checked.
                                   if (alive && running) {
                                       alive->timeoutCheck(*running);
                                   }
                               });
    }
}

std::optional<URLRequest> XmlHttpRequest::createRequest(const URL& url,
                                                        const std::optional<URLRequest>& old) {
    URLRequest request(url);
    request.setHTTPShouldHandleCookies(true);
    // GET is the default, and a method that is not an HTTP token fails with the invalid-method
    // description.
    std::string method = readText(details, "method").value_or("GET");
    if (!isHTTPToken(method)) {
        send(failurePayload(URLError{URLError::Code::invalidMethod}.localizedDescription()));
        return std::nullopt;
    }
    request.setHTTPMethod(std::move(method));

    // The comparison ignores case; every method except GET may carry a body.
    if (lowercased(request.httpMethod()) != "get") {
        if (old) {
            request.setHTTPBody(old->httpBody());
        } else if (const auto data = readTextInPlace(details, "data")) {
            // Characters outside the Base64 alphabet are skipped; a body that still fails to
            // decode ends the request with a failure payload.
            auto body = base64Decoded(*data, Base64DecodingOptions::ignoreUnknownCharacters);
            if (!body) {
                send(failurePayload("Unable to decode request body"));
                return std::nullopt;
            }
            request.setHTTPBody(std::make_shared<const std::string>(std::move(*body)));
        }
    }

    if (details.contains("headers")) {
        for (const auto& [name, value] : textFields(details["headers"]).value_or(HeaderFields{})) {
            // A Cookie field is turned into cookies in the store for this URL instead of being
            // sent as a header, so the session adds them through its own cookie handling.
            if (lowercased(name) == "cookie") {
                cookies->setCookies(cookiesOfCookieField(value, url), url, std::nullopt);
            } else {
                request.setValue(value, name);
            }
        }
    }
    return request;
}

void XmlHttpRequest::didReceiveResponse(URLSession&, URLSessionDataTask&, const HTTPURLResponse& httpResponse,
                                        std::function<void(URLSessionResponseDisposition)> completion) {
    // A response arriving after a timeout is ignored.
    if (canceled) {
        return;
    }
    response = httpResponse;
    expectedContentLength = httpResponse.expectedContentLength;
    // An unknown (negative) length reserves nothing, and a large one reserves at most largestBody.
    responseBody.reserve(static_cast<std::size_t>(
        std::clamp<std::int64_t>(expectedContentLength, 0, URLSessionDataTask::largestBody)));
    responseHeaders = Json::object();
    // Names are lowercased and repeats are joined: "Set-Cookie: a" and "set-cookie: b" give
    // "set-cookie": "a, b".
    for (const auto& [name, value] : httpResponse.allHeaderFields) {
        const std::string key = lowercased(name);
        const auto found = responseHeaders.find(key);
        if (found == responseHeaders.end()) {
            responseHeaders[key] = value;
        } else {
            *found = found->get<std::string>() + ", " + value;
        }
    }
    // Three or more store entries are read as a redirect chain. Every entry but the last whose
    // place differs from the final URL is sent first as a synthetic 301, with that place as
    // location and its cookies as set-cookie.
    if (cookieHistory.size() >= 3) {
        for (std::size_t i = 0; i + 1 < cookieHistory.size(); ++i) {
            const auto& [place, cookieText] = cookieHistory[i];
            if (place != requestURL) {
                send(Json{{"readyState", 2},
                          {"status", 301},
                          {"responseURL", place},
                          {"headers", {{"location", place}, {"set-cookie", cookieText}}},
                          {"total", 0},
                          {"loaded", 0}});
            }
        }
    }
    send(Json{{"readyState", 2},
              {"status", httpResponse.statusCode},
              {"responseURL", requestURL},
              {"headers", responseHeaders},
              {"total", expectedContentLength},
              {"loaded", 0}});
    completion(URLSessionResponseDisposition::allow);
}

void XmlHttpRequest::didReceiveData(URLSession&, URLSessionDataTask&, std::string data) {
    // Data that comes before a response has been accepted is dropped.
    if (canceled || !response) {
        return;
    }
    // Past half the largest body, room for all of it is taken at once: growing step by step from there
    // would hold the body and a larger copy of it together.
    if (responseBody.size() + data.size() > URLSessionDataTask::largestBody / 2) {
        responseBody.reserve(URLSessionDataTask::largestBody);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    responseBody.insert(responseBody.end(), bytes, bytes + data.size());
    // loaded counts the bytes received so far; total is the expected length, which may be negative
    // when unknown.
    send(Json{{"readyState", 3},
              {"status", response->statusCode},
              {"responseURL", requestURL},
              {"headers", responseHeaders},
              {"total", expectedContentLength},
              {"loaded", responseBody.size()}});
}

void XmlHttpRequest::didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t totalBytesSent,
                                     std::int64_t totalBytesExpectedToSend) {
    if (canceled) {
        return;
    }
    // Upload progress is reported as readyState 1 with status 0.
    send(Json{
        {"readyState", 1}, {"status", 0}, {"total", totalBytesExpectedToSend}, {"loaded", totalBytesSent}});
}

void XmlHttpRequest::didCompleteWithError(URLSession&, URLSessionTask&, std::optional<URLError> error) {
    // After a timeout, both flags are set, so nothing is sent, but release still runs.
    if (!canceled && !finished) {
        finished = true;
        if (error) {
            send(failurePayload(error->localizedDescription()));
        } else if (!response) {
            // Completing without an error and without a response gives a failure payload.
            send(failurePayload("Unknown error"));
        } else {
            send(Json{{"readyState", 4},
                      {"status", response->statusCode},
                      {"responseURL", requestURL},
                      {"headers", responseHeaders},
                      {"responseData", Json::binary(std::exchange(responseBody, {}))}});
        }
    }
    release();
}

void XmlHttpRequest::willPerformHTTPRedirection(URLSession&, URLSessionTask&, const HTTPURLResponse& redirect,
                                                URLRequest newRequest,
                                                std::function<void(std::optional<URLRequest>)> completion) {
    // requestURL follows each redirect, so later payloads and the cookie-history comparison use
    // the new URL.
    response = redirect;
    requestURL = newRequest.url().absoluteString();
    responseHeaders = Json::object();
    // Every redirect is followed with the request as proposed.
    completion(std::move(newRequest));
}

void XmlHttpRequest::timeoutCheck(URLSessionTask& task) {
    if (finished) {
        return;
    }
    // Both flags are set before cancelling, so the completion that follows the cancel sends
    // nothing and only releases.
    finished = true;
    canceled = true;
    task.cancel();
    send(Json{{"timeout", true}, {"responseURL", requestURL}});
}

// Status 0 marks failure; the headers are whatever has been received so far.
Json XmlHttpRequest::failurePayload(const std::string& statusText) const {
    return Json{{"readyState", 4},
                {"status", 0},
                {"statusText", statusText},
                {"responseURL", requestURL},
                {"headers", responseHeaders}};
}

void XmlHttpRequest::release() {
    // Guarded so that a second release leaves the session alone. Clearing the store's callback
    // drops its strong hold on the request.
    if (aSession != nullptr) {
        aSession->finishTasksAndInvalidate();
        aSession.reset();
    }
    cookies->setCookieSetCallback(std::nullopt);
}

}  // namespace quillorchard
