#include "platform/files/PendingFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/files/FileError.hpp"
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

// Errors of a file system, or a kernel, without anonymous files.
bool lacksAnonymousFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& folder) : folder_(folder) {
    descriptor_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor_ >= 0 || !lacksAnonymousFiles(errno)) {
        if (descriptor_ < 0) {
            failure_ = describeFileError("create a file in", folder, errno);
        }
        return;
    }
    std::string pattern = (folder / ".quillorchard-download-XXXXXX").string();
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        failure_ = describeFileError("create a file in", folder, errno);
        return;
    }
    temporaryName_ = pattern;
    // mkostemp creates it for the owner alone; kept, it is one of the user's files like any other.
    fchmod(descriptor_, 0666 & ~creationMask());
}

PendingFile::~PendingFile() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
    if (temporaryName_) {
        unlink(temporaryName_->c_str());
    }
}

bool PendingFile::write(std::string_view bytes) {
    if (!failure_ && !writeAll(descriptor_, bytes)) {
        failure_ = describeFileError("write a file in", folder_, errno);
    }
    return !failure_;
}

Result<void> PendingFile::keepAs(const std::filesystem::path& destination) {
    if (failure_) {
        return Result<void>::failure(*failure_);
    }
    if (!temporaryName_) {
        // linkat(2) with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the descriptor's /proc link does not.
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return Result<void>::failure(describeFileError("save", destination, errno));
        }
        return Result<void>::success();
    }
    if (renameat2(AT_FDCWD, temporaryName_->c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        temporaryName_.reset();
        return Result<void>::success();
    }
    // EINVAL: a file system that cannot rename without replacing, where link(2) never replaces either;
    // the temporary name then goes with the object.
    if (errno != EINVAL || link(temporaryName_->c_str(), destination.c_str()) != 0) {
        return Result<void>::failure(describeFileError("save", destination, errno));
    }
    return Result<void>::success();
}

}  // namespace quillorchard
