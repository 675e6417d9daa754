#include "platform/url/URLSessionDownloadTask.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/io/Descriptor.hpp"

namespace quillorchard {

namespace {

// The process's file creation mask, read without changing it (umask(2) can only set it).
mode_t creationMask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

}  // namespace

URLSessionDownloadTask::URLSessionDownloadTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier,
                                               URLRequest request, CompletionHandler completionHandler)
    : URLSessionTask(std::move(loop), taskIdentifier, std::move(request)),
      completionHandler_(std::move(completionHandler)) {}

URLSessionDownloadTask::~URLSessionDownloadTask() {
    closeTemporaryFile();
    if (location_) {
        unlink(location_->filePath().c_str());
    }
}

bool URLSessionDownloadTask::openTemporaryFile() {
    if (file_ >= 0) {
        return true;
    }
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "quillorchard-download-XXXXXX").string();
    file_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (file_ < 0) {
        return false;
    }
    location_ = URL::fileURL(pattern);
    return true;
}

void URLSessionDownloadTask::closeTemporaryFile() {
    if (file_ >= 0) {
        close(file_);
        file_ = -1;
    }
}

void URLSessionDownloadTask::deliverResponse(const HTTPURLResponse&) {
    // The file exists from the final response on, so that an empty body still has a location.
    writeFailed_ = !openTemporaryFile();
}

bool URLSessionDownloadTask::deliverBody(std::string_view bytes) {
    writeFailed_ = writeFailed_ || !openTemporaryFile() || !writeAll(file_, bytes);
    return !writeFailed_;
}

void URLSessionDownloadTask::deliverCompletion(std::optional<URLError> error) {
    if (!error && writeFailed_) {
        error = URLError{URLError::Code::cannotWriteToFile};
    }
    if (!error && file_ >= 0) {
        // Readable as the user's other new files are once it is moved into place, not only by us.
        fchmod(file_, 0666 & ~creationMask());
    }
    closeTemporaryFile();
    postToDelegate([task = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), error](
                       URLSession&, URLSessionDelegate&) {
        task->completionHandler_(error ? std::nullopt : task->location_, task->response(), error);
        if (task->location_) {
            unlink(task->location_->filePath().c_str());
            task->location_.reset();
        }
        task->completionHandler_ = nullptr;
    });
}

}  // namespace quillorchard
