/*
 * Default delegate behaviour. A response or redirect is let through at once by calling its
 * completion on the spot, and the data, progress and completion calls do nothing.
 */
#include "platform/url/URLSessionDelegate.hpp"

namespace quillorchard {

void URLSessionDelegate::didReceiveResponse(URLSession&, URLSessionDataTask&, const HTTPURLResponse&,
                                            std::function<void(URLSessionResponseDisposition)> completion) {
    completion(URLSessionResponseDisposition::allow);
}

void URLSessionDelegate::didReceiveData(URLSession&, URLSessionDataTask&, std::string) {}

void URLSessionDelegate::didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t,
                                         std::int64_t) {}

void URLSessionDelegate::didCompleteWithError(URLSession&, URLSessionTask&, std::optional<URLError>) {}

void URLSessionDelegate::willPerformHTTPRedirection(
    URLSession&, URLSessionTask&, const HTTPURLResponse&, URLRequest newRequest,
    std::function<void(std::optional<URLRequest>)> completion) {
    // Handing back the proposed request unchanged follows every redirect.
    completion(std::move(newRequest));
}

}  // namespace quillorchard
