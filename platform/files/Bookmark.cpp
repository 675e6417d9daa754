/*
 * Writes and reads the bookmark record. bookmarkData stats the normalized path and records its
 * device and inode. resolve parses the header, the two numbered lines and the path in that order,
 * then stats the path again and compares the two stat results. A mismatch still resolves, but is
 * marked stale.
 */
#include "platform/files/Bookmark.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

namespace quillorchard::Bookmark {

namespace {

constexpr std::string_view header = "quillorchard-bookmark 1\n";

// Reads "<label> <decimal>\n" from the front of the data.
std::optional<std::uint64_t> takeNumber(std::string_view& data, std::string_view label) {
    // The label must be followed by a space and more data: "device 2049\ninode 7\n..." yields 2049
    // and leaves "inode 7\n...".
    if (!data.starts_with(label) || data.size() <= label.size() || data[label.size()] != ' ') {
        return std::nullopt;
    }
    data.remove_prefix(label.size() + 1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), value);
    // The call fails when there are no digits, when the value overflows 64 bits, or when anything
    // but a newline follows the digits; digits running to the end of the data fail too.
    if (error != std::errc() || end == data.data() || end == data.data() + data.size() || *end != '\n') {
        return std::nullopt;
    }
    data.remove_prefix(static_cast<std::size_t>(end - data.data()) + 1);
    return value;
}

}  // namespace

Result<std::string> bookmarkData(const URL& url) {
    if (!url.isFileURL()) {
        return Result<std::string>::failure("not a file URL: " + url.absoluteString());
    }
    // Normalizing stores "/a/./b/../c" as "/a/c", the same form that resolve hands back in its
    // URL.
    const std::string path = url.filePath().lexically_normal().string();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return Result<std::string>::failure("could not bookmark " + path + ": " +
                                            std::generic_category().message(errno));
    }
    return Result<std::string>::success(std::string(header) + "device " + std::to_string(status.st_dev) +
                                        "\ninode " + std::to_string(status.st_ino) + "\npath " + path);
}

Result<Resolution> resolve(std::string_view data) {
    const auto failure = [](std::string error) { return Result<Resolution>::failure(std::move(error)); };
    if (!data.starts_with(header)) {
        return failure("not bookmark data");
    }
    data.remove_prefix(header.size());
    const auto device = takeNumber(data, "device");
    // The inode is read only after a device, so a missing or malformed device also fails at the
    // next check.
    const auto inode = device ? takeNumber(data, "inode") : std::nullopt;
    // The path must be absolute and free of NUL bytes, because c_str would cut the path at the
    // first NUL.
    if (!inode || !data.starts_with("path /") || data.find('\0') != std::string_view::npos) {
        return failure("not bookmark data");
    }
    // Skipping the five bytes of "path " keeps the leading '/', and the path runs to the end of
    // the data.
    const std::string path(data.substr(5));
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return failure("could not resolve the bookmark of " + path + ": " +
                       std::generic_category().message(errno));
    }
    // The item is stale when either the device or the inode differs, for example a folder deleted
    // and recreated under the same path with a new inode.
    const bool sameItem = status.st_dev == *device && status.st_ino == *inode;
    return Result<Resolution>::success({URL::fileURL(path), !sameItem});
}

}  // namespace quillorchard::Bookmark
