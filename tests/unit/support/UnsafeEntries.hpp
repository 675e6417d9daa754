#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quillorchard::testing {

// What another program can leave where a small file is expected: each, if read, would hang the reader,
// grow it without bound, or lead it out of the folder.
struct UnsafeEntry {
    std::string kind;
    std::function<void(const std::filesystem::path&)> make;
};

// `contents` is what a regular file there would validly hold; the entries are made from it.
inline std::vector<UnsafeEntry> unsafeEntries(const std::string& contents) {
    return {
        {"FIFO", [](const std::filesystem::path& path) { mkfifo(path.c_str(), 0600); }},
        {"symbolic link to /dev/zero",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"symbolic link to a valid file",
         [contents](const std::filesystem::path& path) {
             const std::filesystem::path target = path.string() + ".target";
             std::ofstream(target, std::ios::binary) << contents;
             std::filesystem::create_symlink(target, path);
         }},
        {"valid content padded past 1 MiB",
         [contents](const std::filesystem::path& path) {
             std::ofstream(path, std::ios::binary) << contents << std::string(1024 * 1024, ' ');
         }},
        {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
    };
}

}  // namespace quillorchard::testing
