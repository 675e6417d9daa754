#pragma once

#include <functional>
#include <optional>

#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

// A task whose body is streamed into a temporary file on the session thread, never held in memory. Its
// completion handler runs once on the delegate queue with the file (none after an error), the final
// response and the error; the file is removed when the handler returns, so a keeper must move it.
class URLSessionDownloadTask final : public URLSessionTask {
  public:
    using CompletionHandler = std::function<void(
        std::optional<URL> location, std::optional<HTTPURLResponse> response, std::optional<URLError> error)>;

    URLSessionDownloadTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier, URLRequest request,
                           CompletionHandler completionHandler);
    ~URLSessionDownloadTask() override;

  private:
    void deliverResponse(const HTTPURLResponse& response) override;
    bool deliverBody(std::string_view bytes) override;
    void deliverCompletion(std::optional<URLError> error) override;

    // Session thread only, as the callbacks above are.
    bool openTemporaryFile();
    void closeTemporaryFile();

    CompletionHandler completionHandler_;
    int file_ = -1;
    std::optional<URL> location_;
    bool writeFailed_ = false;
};

}  // namespace quillorchard
