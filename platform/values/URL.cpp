/*
 * Wraps libcurl's CURLU API to parse, resolve and take apart absolute URLs. Only the normalised
 * text is stored, and a fresh handle is built for each query. Text that libcurl refuses may still
 * be kept as an opaque scheme:rest URL, and the accessors then answer from the text itself. Parsed
 * results are kept only when reparsing the normalised text gives the same text.
 */
#include "platform/values/URL.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quillorchard {

namespace {

struct HandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, HandleDeleter>;

// Lets libcurl accept schemes it does not itself support, so URLs of any scheme parse.
constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Copies one component out of the handle and frees libcurl's buffer. A missing component or any
// error gives no value, and callers then default to empty text.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// Null when allocation fails or libcurl will not parse the text as a URL with a scheme.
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
    const UrlHandle again = handleFor(*text);
    if (again == nullptr || part(again.get(), CURLUPART_URL) != text) {
        return std::nullopt;
    }
    return text;
}

bool isUnreservedPathByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

bool isSchemeByte(unsigned char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The characters a URL may hold outside percent-escapes: unreserved, reserved and "%".
bool isURLByte(unsigned char c) {
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// Empty unless the text before the first colon is a well-formed scheme: "data:,x" gives "data",
// while ":x" and "a b:c" give empty text.
std::string_view schemeOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeByte(static_cast<unsigned char>(text[i]), i == 0)) {
            return {};
        }
    }
    return text.substr(0, colon);
}

// "scheme:rest" without an authority, such as data: and mailto: URLs, which libcurl does not parse.
bool isOpaqueURL(std::string_view text) {
    const std::string_view scheme = schemeOf(text);
    // Text with "//" after the colon claims an authority, so a URL that libcurl refused is never
    // kept as opaque here.
    if (scheme.empty() || text.substr(scheme.size() + 1).starts_with("//")) {
        return false;
    }
    for (std::size_t i = scheme.size() + 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isURLByte(c)) {
            return false;
        }
        // Every percent sign must start an escape of two hex digits. "data:%4" fails because i + 2
        // reaches the end of the text.
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            return false;
        }
    }
    return true;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Keeps unreserved bytes and '/' as they are and writes every other byte, including each UTF-8
// byte, as %XX in upper case; "a b" becomes "a%20b".
std::string percentEncodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreservedPathByte(byte)) {
            encoded.push_back(c);
        } else {
            encoded.append({'%', hex[byte >> 4], hex[byte & 0x0F]});
        }
    }
    return encoded;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // Embedded NULs are refused because handleFor passes the text through c_str(), which would cut
    // it short.
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const UrlHandle handle = handleFor(std::string(text));
    if (handle == nullptr) {
        // When libcurl refuses the text, an opaque URL is stored verbatim, without normalisation.
        return isOpaqueURL(text) ? std::optional<URL>(URL(std::string(text))) : std::nullopt;
    }
    std::optional<std::string> stable = stableText(handle.get());
    return stable ? std::optional(URL(std::move(*stable))) : std::nullopt;
}

URL URL::fileURL(const std::filesystem::path& path) {
    return URL("file://" + percentEncodedPath(path.lexically_normal().string()));
}

std::optional<URL> URL::resolving(std::string_view reference) const {
    if (reference.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Setting a second URL on a handle that already holds one makes libcurl resolve it against the
    // first. An opaque base yields no handle, so nothing can be resolved against it.
    const UrlHandle handle = handleFor(text_);
    if (handle == nullptr ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> stable = stableText(handle.get());
    return stable ? std::optional(URL(std::move(*stable))) : std::nullopt;
}

URL URL::appendingPathComponent(std::string_view component) const {
    // relative_path() drops any root, so "/x" and "x" both go under filePath(). The result passes
    // through fileURL, which encodes the path again.
    return fileURL(filePath() / std::filesystem::path(component).relative_path());
}

std::string URL::scheme() const {
    const UrlHandle handle = handleFor(text_);
    // An opaque URL has no handle, so its scheme is read from the stored text.
    return handle == nullptr ? lowercased(std::string(schemeOf(text_)))
                             : part(handle.get(), CURLUPART_SCHEME).value_or("");
}

std::string URL::host() const {
    const UrlHandle handle = handleFor(text_);
    return lowercased(handle == nullptr ? std::string() : part(handle.get(), CURLUPART_HOST).value_or(""));
}

std::string URL::path() const {
    const UrlHandle handle = handleFor(text_);
    // CURLU_URLDECODE turns "/a%20b" into "/a b", which filePath relies on to give local paths.
    return handle == nullptr ? std::string()
                             : part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
}

std::string URL::lastPathComponent() const {
    const std::string full = path();
    // For "/a/b//", end lands on 'b' and start follows the slash before it, giving "b". A path of
    // nothing but slashes gives empty text.
    const std::size_t end = full.find_last_not_of('/');
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = full.rfind('/', end) + 1;  // npos + 1 is 0
    return full.substr(start, end + 1 - start);
}

}  // namespace quillorchard
