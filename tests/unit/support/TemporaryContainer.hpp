/*
 * Gives a test its own XDG_DATA_HOME, in a fresh mkdtemp folder, and restores the previous value
 * when the object ends. root() only computes the container path below that folder; nothing here
 * creates it.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quillorchard::testing {

// Points XDG_DATA_HOME at a fresh temporary folder for the lifetime of the object, so that the shared
// container lies there.
class TemporaryContainer {
  public:
    TemporaryContainer() {
        // mkdtemp replaces the XXXXXX in the buffer itself, so the buffer then holds the name of
        // the folder it created.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillorchard-XXXXXX").string();
        dataHome_ = mkdtemp(pattern.data());
        if (const char* previous = getenv("XDG_DATA_HOME")) {
            previous_ = previous;
        }
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    }
    // The variable is restored, or unset if it had no earlier value, before the folder and
    // everything in it are removed; removal errors are ignored.
    ~TemporaryContainer() {
        if (previous_) {
            setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(dataHome_, ignored);
    }
    TemporaryContainer(const TemporaryContainer&) = delete;
    TemporaryContainer& operator=(const TemporaryContainer&) = delete;

    const std::filesystem::path& dataHome() const { return dataHome_; }
    std::filesystem::path root() const {
        return dataHome_ / "Quillorchard" / "group.org.quillorchard.Safari";
    }

  private:
    std::filesystem::path dataHome_;
    std::optional<std::string> previous_;
};

}  // namespace quillorchard::testing
