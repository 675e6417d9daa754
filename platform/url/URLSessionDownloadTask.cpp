/*
 * Delivery hooks of a download task, run on the network thread. The final response and each body
 * chunk go into a PendingFile in the target folder, made on first need. The completion is posted
 * to the delegate queue, with the file only when no error remains.
 */
#include "platform/url/URLSessionDownloadTask.hpp"

namespace quillorchard {

URLSessionDownloadTask::URLSessionDownloadTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier,
                                               URLRequest request, std::filesystem::path folder,
                                               CompletionHandler completionHandler)
    : URLSessionTask(std::move(loop), taskIdentifier, std::move(request)),
      folder_(std::move(folder)),
      completionHandler_(std::move(completionHandler)) {}

void URLSessionDownloadTask::deliverResponse(const HTTPURLResponse&) {
    // The file exists from the final response on, so that an empty body still has a location.
    if (!file_) {
        file_.emplace(folder_);
    }
}

bool URLSessionDownloadTask::deliverBody(std::string bytes) {
    if (!file_) {
        // Made here too, for a body chunk that arrives before any response was delivered.
        file_.emplace(folder_);
    }
    // False tells the loop the bytes were refused. The failure is kept for deliverCompletion.
    writeFailed_ = !file_->write(bytes);
    return !writeFailed_;
}

void URLSessionDownloadTask::deliverCompletion(std::optional<URLError> error) {
    if (writeFailed_) {
        // After a failed write the transfer error is dropped, so the handler gets the file and its
        // write failure.
        error.reset();
    }
    postToDelegate([task = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), error](
                       URLSession&, URLSessionDelegate&) {
        // Example: error set, so location is null even if a file exists. The handler and file are
        // reset after the one call, which releases whatever the handler captured.
        task->completionHandler_(error || !task->file_ ? nullptr : &*task->file_, task->response(), error);
        task->file_.reset();
        task->completionHandler_ = nullptr;
    });
}

}  // namespace quillorchard
