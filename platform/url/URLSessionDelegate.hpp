#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/url/HTTPURLResponse.hpp"
#include "platform/url/URLError.hpp"
#include "platform/url/URLRequest.hpp"

namespace quillorchard {

class URLSession;
class URLSessionTask;
class URLSessionDataTask;

enum class URLSessionResponseDisposition { cancel, allow };

// What a session tells about its tasks. Every call runs on the session's delegate queue, in the order
// of the transfer. The defaults let everything through.
class URLSessionDelegate {
  public:
    virtual ~URLSessionDelegate() = default;

    // The final response of a data task; the completion may be called later, from any thread. A cancel
    // disposition cancels the task and drops the body that follows.
    virtual void didReceiveResponse(URLSession& session, URLSessionDataTask& task,
                                    const HTTPURLResponse& response,
                                    std::function<void(URLSessionResponseDisposition)> completion);
    virtual void didReceiveData(URLSession& session, URLSessionDataTask& task, std::string data);
    virtual void didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                 std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend);
    virtual void didCompleteWithError(URLSession& session, URLSessionTask& task,
                                      std::optional<URLError> error);
    // A redirect response: the task goes on with the request the completion is given (any thread,
    // any time), or takes this response as its final one when given none.
    virtual void willPerformHTTPRedirection(URLSession& session, URLSessionTask& task,
                                            const HTTPURLResponse& response, URLRequest newRequest,
                                            std::function<void(std::optional<URLRequest>)> completion);
};

}  // namespace quillorchard
