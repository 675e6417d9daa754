#include "platform/files/FileManager.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/io/Descriptor.hpp"

namespace quillorchard::FileManager {

namespace {

std::string describe(std::string_view action, const std::filesystem::path& path, int error) {
    return "could not " + std::string(action) + " " + path.string() + ": " +
           std::generic_category().message(error);
}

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

// Moves between file systems: a copy under a temporary name beside the destination is linked into
// place, and link(2), unlike rename(2), never replaces what is there.
std::optional<std::string> copyAndLink(const std::filesystem::path& source,
                                       const std::filesystem::path& destination) {
    std::string temporary = (destination.parent_path() / ".quillorchard-move-XXXXXX").string();
    const OwnedDescriptor created(mkostemp(temporary.data(), O_CLOEXEC));
    if (created.get() < 0) {
        return describe("create a file beside", destination, errno);
    }
    std::error_code error;
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (error || link(temporary.c_str(), destination.c_str()) != 0) {
        const int cause = error ? error.value() : errno;
        unlink(temporary.c_str());
        return "could not move " + source.string() + " to " + destination.string() + ": " +
               std::generic_category().message(cause);
    }
    unlink(temporary.c_str());
    if (unlink(source.c_str()) != 0) {
        return describe("remove the moved", source, errno);
    }
    return std::nullopt;
}

}  // namespace

bool fileExists(const URL& url) {
    std::error_code error;
    return std::filesystem::symlink_status(url.filePath(), error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

std::optional<std::string> createDirectory(const URL& url, bool withIntermediateDirectories) {
    const std::filesystem::path path = url.filePath();
    std::error_code error;
    if (withIntermediateDirectories) {
        std::filesystem::create_directories(path, error);
    } else if (!std::filesystem::create_directory(path, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return "could not create " + path.string() + ": " + error.message();
    }
    return std::nullopt;
}

Result<std::string> contentsOfFile(const URL& url) {
    const std::filesystem::path path = url.filePath();
    const OwnedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Result<std::string>::failure(describe("read", path, errno));
    }
    std::string contents;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t count = read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Result<std::string>::failure(describe("read", path, errno));
        }
        if (count == 0) {
            return Result<std::string>::success(std::move(contents));
        }
        contents.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::optional<std::string> writeFile(const URL& url, std::string_view contents) {
    const std::filesystem::path path = url.filePath();
    const OwnedDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0 || !writeAll(file.get(), contents)) {
        return describe("write", path, errno);
    }
    return std::nullopt;
}

std::optional<std::string> replaceFile(const URL& url, std::string_view contents, mode_t mode) {
    const std::filesystem::path path = url.filePath();
    std::string temporary = path.string() + ".XXXXXX";
    const OwnedDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return describe("create a file beside", path, errno);
    }
    if (!writeAll(file.get(), contents) || fchmod(file.get(), mode) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        unlink(temporary.c_str());
        return describe("write", path, cause);
    }
    return std::nullopt;
}

std::optional<std::string> moveItem(const URL& source, const URL& destination) {
    const std::filesystem::path from = source.filePath();
    const std::filesystem::path to = destination.filePath();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    // EINVAL: a file system that cannot rename without replacing.
    if (errno == EXDEV || errno == EINVAL) {
        return copyAndLink(from, to);
    }
    return "could not move " + from.string() + " to " + to.string() + ": " +
           std::generic_category().message(errno);
}

std::optional<std::string> removeItem(const URL& url) {
    const std::filesystem::path path = url.filePath();
    if (remove(path.c_str()) != 0) {
        return describe("remove", path, errno);
    }
    return std::nullopt;
}

URL resolvingSymlinksInPath(const URL& url) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(url.filePath(), error);
    return error ? url : URL::fileURL(resolved);
}

}  // namespace quillorchard::FileManager
