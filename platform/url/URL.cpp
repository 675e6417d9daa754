/*
 * Wraps URL text with libcurl's URL API. A URL is held only as text, and each accessor parses that
 * text into a fresh CURLU handle and reads one part of it. Parsing and resolving both go through
 * stableText, so any text a URL holds parses back to itself. File URLs are built without libcurl,
 * from a lexically normal path with every byte outside a small set percent-encoded.
 */
#include "platform/url/URL.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quillorchard {

namespace {

// Lets unique_ptr call curl_url_cleanup, so every early return frees the handle.
struct HandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, HandleDeleter>;

// The flag lets libcurl take schemes it cannot transfer. Every curl_url_set here uses the same
// flags, so parsing, resolving and the round-trip check read text alike.
constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Gives nullopt for any libcurl error or null result, so a part the URL lacks, such as a host,
// reads as empty. The std::string copy is made before owned frees libcurl's buffer at scope end.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// Null when the handle cannot be allocated or libcurl refuses the text.
UrlHandle handleFor(const std::string& text) {
    UrlHandle handle(curl_url());
    if (handle == nullptr ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), parseFlags) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

// The handle's URL text, if that text is a URL that stays as it is. libcurl can normalise odd text
// into text it no longer accepts, or reads differently; such a URL could not be used.
std::optional<std::string> stableText(CURLU* handle) {
    std::optional<std::string> text = part(handle, CURLUPART_URL);
    if (!text) {
        return std::nullopt;
    }
    // Reparses libcurl's own output and keeps it only if the second pass yields the same text.
    const UrlHandle again = handleFor(*text);
    if (again == nullptr || part(again.get(), CURLUPART_URL) != text) {
        return std::nullopt;
    }
    return text;
}

// '/' stays literal so path separators survive. Every other byte outside this set is encoded, '%'
// included, so a literal percent in a file name cannot be read as an escape.
bool isUnreservedPathByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

std::string percentEncodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreservedPathByte(byte)) {
            encoded.push_back(c);
        } else {
            // Example: a space, byte 0x20, gives hex[2] and hex[0], so "%20"; '%' itself, 0x25,
            // gives "%25".
            encoded.append({'%', hex[byte >> 4], hex[byte & 0x0F]});
        }
    }
    return encoded;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // A NUL is refused because c_str() would end the text there, and libcurl would parse a shorter
    // URL than the one given.
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const UrlHandle handle = handleFor(std::string(text));
    if (handle == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> stable = stableText(handle.get());
    return stable ? std::optional(URL(std::move(*stable))) : std::nullopt;
}

URL URL::fileURL(const std::filesystem::path& path) {
    // Always yields a URL, never parsed by libcurl. lexically_normal folds "a/./b" and "a/x/../b"
    // to "a/b" without touching the file system.
    return URL("file://" + percentEncodedPath(path.lexically_normal().string()));
}

std::optional<URL> URL::resolving(std::string_view reference) const {
    if (reference.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const UrlHandle handle = handleFor(text_);
    // Setting a URL on a handle that already holds one makes libcurl resolve the reference against
    // it. A relative reference is joined to the base, and an absolute one replaces it.
    if (handle == nullptr ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> stable = stableText(handle.get());
    return stable ? std::optional(URL(std::move(*stable))) : std::nullopt;
}

URL URL::appendingPathComponent(std::string_view component) const {
    // Goes through filePath() and fileURL, so the result is always a file URL.
    return fileURL(filePath() / std::filesystem::path(component));
}

std::string URL::scheme() const {
    const UrlHandle handle = handleFor(text_);
    return handle == nullptr ? std::string() : part(handle.get(), CURLUPART_SCHEME).value_or("");
}

std::string URL::host() const {
    const UrlHandle handle = handleFor(text_);
    std::string host = handle == nullptr ? std::string() : part(handle.get(), CURLUPART_HOST).value_or("");
    // Lowercased so hosts that differ only in letter case compare equal. tolower gets an unsigned
    // char so bytes above 0x7F stay defined.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

std::string URL::path() const {
    const UrlHandle handle = handleFor(text_);
    // CURLU_URLDECODE returns the path decoded, so a "%20" written by percentEncodedPath comes
    // back as a space.
    return handle == nullptr ? std::string()
                             : part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
}

}  // namespace quillorchard
