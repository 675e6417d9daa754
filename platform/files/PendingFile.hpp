#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Result.hpp"

namespace quillorchard {

// A file written inside a folder that appears there under a name only once it is whole. Where the file
// system allows, it has no name at all until then (O_TMPFILE), so nothing of it outlives the process,
// however that ends; elsewhere it has a hidden temporary name, removed unless the file is kept.
// A failure to start or to write the file is kept and reported when the file would be kept.
class PendingFile {
  public:
    explicit PendingFile(const std::filesystem::path& folder);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Appends the bytes; false once anything failed.
    bool write(std::string_view bytes);
    // Gives the whole file its name, never replacing what is there; the first failure otherwise.
    Result<void> keepAs(const std::filesystem::path& destination);

  private:
    std::filesystem::path folder_;
    int descriptor_ = -1;
    // Only where the file system has no anonymous files.
    std::optional<std::filesystem::path> temporaryName_;
    std::optional<std::string> failure_;
};

}  // namespace quillorchard
