/*
 * Wraps folder listing, reading, atomic replacement and removal so that each failure becomes a
 * Failure naming the action, the path and the system's message. writeAtomically goes from mkostemp
 * through writeAll and close to rename, and unlinks the temporary file on each failure after it
 * exists.
 */
#include "platform/files/RecordFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files/FileManager.hpp"
#include "platform/io/Descriptor.hpp"

namespace quillorchard::RecordFiles {

namespace {

Failure failure(const std::string& what, const std::filesystem::path& path, const std::error_code& error) {
    return {what + " " + path.string() + ": " + error.message()};
}

// Reads errno at once, so call it straight after the failing system call, before anything else can
// change errno.
Failure lastError(const std::string& what, const std::filesystem::path& path) {
    return failure(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::variant<std::vector<std::string>, Failure> contentsOfDirectory(const URL& folder) {
    const std::filesystem::path path = folder.filePath();
    std::error_code error;
    std::vector<std::string> names;
    // Each step reports into error instead of throwing; the loop stops at the first failure and
    // the partial list is dropped.
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    if (error) {
        return failure("could not list", path, error);
    }
    return names;
}

std::variant<std::string, Failure> contentsOfFile(const URL& file) {
    Result<std::string> contents = FileManager::contentsOfFile(file);
    if (!contents) {
        return Failure{contents.error()};
    }
    return std::move(contents.value());
}

std::optional<Failure> writeAtomically(const URL& file, std::string_view bytes) {
    const std::filesystem::path path = file.filePath();
    // mkostemp fills the six X's in place, hence the mutable string; keeping the file beside the
    // target keeps rename within one file system.
    std::string temporary = (path.parent_path() / (std::string(temporaryPrefix) + "XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return lastError("could not create a temporary file for", path);
    }
    const bool written = writeAll(descriptor, bytes);
    std::optional<Failure> reason;
    if (!written) {
        reason = lastError("could not write", path);
    }
    // A failing close can still mean lost data, so it counts too, but an earlier write error is
    // the one reported.
    if (::close(descriptor) != 0 && !reason) {
        reason = lastError("could not write", path);
    }
    if (reason) {
        ::unlink(temporary.c_str());
        return reason;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        Failure reason = lastError("could not replace", path);
        ::unlink(temporary.c_str());
        return reason;
    }
    return std::nullopt;
}

std::optional<Failure> removeItem(const URL& file) {
    const std::filesystem::path path = file.filePath();
    std::error_code error;
    // remove returns false without an error when nothing was there, so that case is reported as a
    // missing file.
    if (!std::filesystem::remove(path, error)) {
        return failure("could not remove", path,
                       error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return std::nullopt;
}

}  // namespace quillorchard::RecordFiles
