/*
 * File operations on file URLs that report failure as a Result carrying a describeFileError text.
 * contentsOfFile opens the file without following links and fstats that descriptor, so every check
 * applies to the object actually read. writeFile writes a temporary file beside the target and
 * renames it into place, and removes the temporary file on any failure. OwnedDescriptor closes
 * each opened descriptor on every return path.
 */
#include "platform/files/FileManager.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/files/FileError.hpp"
#include "platform/io/Descriptor.hpp"

namespace quillorchard::FileManager {

namespace {

// Closes its descriptor when it goes out of scope; a negative value means there is none to close.
// Copying is deleted so the descriptor is closed once.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~OwnedDescriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

}  // namespace

bool fileExists(const URL& url) {
    std::error_code error;
    // symlink_status does not follow the last link, so a dangling link counts as existing; any
    // error, such as an unsearchable parent, gives false.
    return std::filesystem::symlink_status(url.filePath(), error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

Result<void> createDirectory(const URL& url, bool withIntermediateDirectories) {
    const std::filesystem::path path = url.filePath();
    std::error_code error;
    if (withIntermediateDirectories) {
        // This call succeeds when the folder already exists.
        std::filesystem::create_directories(path, error);
    } else if (!std::filesystem::create_directory(path, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return Result<void>::failure(describeFileError("create", path, error.value()));
    }
    return Result<void>::success();
}

Result<std::vector<std::string>> contentsOfDirectory(const URL& url) {
    const std::filesystem::path path = url.filePath();
    std::error_code error;
    std::vector<std::string> names;
    // Listing stops at the first error and drops the names gathered so far; each name is the last
    // path component only.
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    if (error) {
        return Result<std::vector<std::string>>::failure(describeFileError("list", path, error.value()));
    }
    return Result<std::vector<std::string>>::success(std::move(names));
}

Result<std::string> contentsOfFile(const URL& url) {
    const std::filesystem::path path = url.filePath();
    const auto failure = [&](int error) {
        return Result<std::string>::failure(describeFileError("read", path, error));
    };
    // Neither a link nor a FIFO or device is followed or waited on: other programs can leave them here.
    const OwnedDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // A failed open and a failed fstat both report errno, for example ELOOP for a link at the
    // path.
    if (file.get() < 0 || fstat(file.get(), &status) != 0) {
        return failure(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Result<std::string>::failure("could not read " + path.string() + ": not a regular file");
    }
    const auto tooLarge = [&] {
        return Result<std::string>::failure("could not read " + path.string() + ": larger than " +
                                            std::to_string(smallFileLimit) + " bytes");
    };
    // A size over the limit is refused before anything is read.
    if (static_cast<std::uintmax_t>(status.st_size) > smallFileLimit) {
        return tooLarge();
    }
    // Read on past the size that fstat saw, but not far past the limit, for a file that keeps growing.
    std::string contents;
    std::string buffer(64 * 1024, '\0');
    // Reading goes on while the content is at most the limit. For a file reported at exactly 1
    // MiB, the 16 reads of 64 KiB reach the limit exactly and one more read follows. An end there
    // succeeds, while more data exceeds the limit and fails, so at most the limit plus 64 KiB is
    // held.
    while (contents.size() <= smallFileLimit) {
        const ssize_t count = read(file.get(), buffer.data(), buffer.size());
        // An interrupted read is retried rather than reported.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return failure(errno);
        }
        if (count == 0) {
            return Result<std::string>::success(std::move(contents));
        }
        contents.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return tooLarge();
}

Result<void> writeFile(const URL& url, std::string_view contents, mode_t mode) {
    const std::filesystem::path path = url.filePath();
    // The temporary file sits in the same folder, so the rename stays on one file system; mkostemp
    // replaces the six X characters.
    std::string temporary = (path.parent_path() / (std::string(temporaryPrefix) + "XXXXXX")).string();
    const OwnedDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return Result<void>::failure(describeFileError("create a file beside", path, errno));
    }
    // fchmod sets the mode exactly, without the creation mask. errno is saved before unlink can
    // overwrite it, and the temporary file is removed whichever step failed.
    if (!writeAll(file.get(), contents) || fchmod(file.get(), mode) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        unlink(temporary.c_str());
        return Result<void>::failure(describeFileError("write", path, cause));
    }
    return Result<void>::success();
}

Result<void> removeItem(const URL& url) {
    const std::filesystem::path path = url.filePath();
    // remove deletes a file or an empty folder, and fails with errno on a folder that is not
    // empty.
    if (remove(path.c_str()) != 0) {
        return Result<void>::failure(describeFileError("remove", path, errno));
    }
    return Result<void>::success();
}

URL resolvingSymlinksInPath(const URL& url) {
    std::error_code error;
    // On any error the URL comes back unchanged.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(url.filePath(), error);
    return error ? url : URL::fileURL(resolved);
}

}  // namespace quillorchard::FileManager
