#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// An absolute URL, kept as its normalised text. Parsing and resolution go through libcurl's URL API.
class URL {
  public:
    // An absolute URL of any scheme, hierarchical ("http://host/path") or opaque ("data:,text"); none
    // for empty or malformed text.
    static std::optional<URL> parse(std::string_view text);
    // The file URL of an absolute local path, percent-encoded as needed.
    static URL fileURL(const std::filesystem::path& path);

    // The reference (absolute, or relative to this URL) resolved as a browser resolves a link.
    std::optional<URL> resolving(std::string_view reference) const;
    // A file URL with one more path component, or several joined by "/"; a leading "/" does not make
    // the component absolute.
    URL appendingPathComponent(std::string_view component) const;

    const std::string& absoluteString() const { return text_; }
    // Lower case, without the colon.
    std::string scheme() const;
    // Lower case; empty when the URL has none.
    std::string host() const;
    // The percent-decoded path; empty for an opaque URL.
    std::string path() const;
    // The last component of the path, trailing slashes ignored; empty when the path has none.
    std::string lastPathComponent() const;
    bool isFileURL() const { return scheme() == "file"; }
    // The local path of a file URL.
    std::filesystem::path filePath() const { return path(); }

    bool operator==(const URL& other) const = default;

  private:
    explicit URL(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace quillorchard
