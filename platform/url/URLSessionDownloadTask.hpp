#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/files/PendingFile.hpp"
#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

// A task whose body is streamed on the network thread into a pending file in the folder it will be kept
// in, never held in memory. Its completion handler runs once on the delegate queue with the file (none
// after a transfer error), the final response and the error; the file is dropped when the handler
// returns, so a keeper gives it its name there. A file that could not be written comes without a
// transfer error, since its own failure is the one worth telling, and reports it when it is kept.
class URLSessionDownloadTask final : public URLSessionTask {
  public:
    using CompletionHandler = std::function<void(
        PendingFile* location, std::optional<HTTPURLResponse> response, std::optional<URLError> error)>;

    URLSessionDownloadTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier, URLRequest request,
                           std::filesystem::path folder, CompletionHandler completionHandler);

  private:
    void deliverResponse(const HTTPURLResponse& response) override;
    bool deliverBody(std::string bytes) override;
    void deliverCompletion(std::optional<URLError> error) override;

    const std::filesystem::path folder_;
    CompletionHandler completionHandler_;
    // Network thread until the completion is posted, the delegate queue after.
    std::optional<PendingFile> file_;
    bool writeFailed_ = false;
};

}  // namespace quillorchard
