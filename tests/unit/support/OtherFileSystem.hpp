#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quillorchard::testing {

// A temporary folder on another file system than the temporary folder: in /dev/shm when that is a
// separate tmpfs, else on a tmpfs mounted for the test where the machine allows it. Removed (and
// unmounted) with the object.
class OtherFileSystemFolder {
  public:
    OtherFileSystemFolder() {
        if (auto folder = temporaryFolderIn("/dev/shm")) {
            if (isOtherFileSystem(*folder)) {
                folder_ = std::move(folder);
                return;
            }
            std::filesystem::remove(*folder);
        }
        if (auto mountPoint = temporaryFolderIn(std::filesystem::temp_directory_path())) {
            if (mount("tmpfs", mountPoint->c_str(), "tmpfs", 0, "size=64m") == 0) {
                mounted_ = true;
                folder_ = std::move(mountPoint);
            } else {
                std::filesystem::remove(*mountPoint);
            }
        }
    }
    ~OtherFileSystemFolder() {
        if (!folder_) {
            return;
        }
        std::error_code ignored;
        if (mounted_) {
            umount(folder_->c_str());
            std::filesystem::remove(*folder_, ignored);
        } else {
            std::filesystem::remove_all(*folder_, ignored);
        }
    }
    OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
    OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

    // None when this machine offers no other file system.
    const std::optional<std::filesystem::path>& path() const { return folder_; }

  private:
    static std::optional<std::filesystem::path> temporaryFolderIn(const std::filesystem::path& parent) {
        std::string pattern = (parent / "quillorchard-fs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return std::nullopt;
        }
        return std::filesystem::path(pattern);
    }
    static bool isOtherFileSystem(const std::filesystem::path& folder) {
        struct stat here {
        }, temporary{};
        return stat(folder.c_str(), &here) == 0 &&
               stat(std::filesystem::temp_directory_path().c_str(), &temporary) == 0 &&
               here.st_dev != temporary.st_dev;
    }

    std::optional<std::filesystem::path> folder_;
    bool mounted_ = false;
};

}  // namespace quillorchard::testing
