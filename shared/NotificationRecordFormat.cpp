#include "shared/NotificationRecordFormat.hpp"

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/url/PercentDecoding.hpp"
#include "platform/values/Sha256.hpp"

namespace quillorchard {

namespace {

constexpr std::string_view suffix = ".json";
// The longest file name that Linux file systems take.
constexpr std::size_t nameLimit = 255;
// Marks the digest of a long id. No other name holds it: every "%" there begins an escape.
constexpr std::string_view digestMark = "%-";
constexpr std::size_t digestLength = 64;

bool needsEscaping(std::string_view id) {
    return id.empty() || id == "." || id == ".." || id.front() == '.' ||
           id.find_first_of(std::string_view("/%\0", 3)) != std::string_view::npos;
}

std::string escaped(std::string_view id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (c == '/' || c == '%' || c == '\0' || (i == 0 && c == '.')) {
            name += '%';
            name += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            name += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            name += c;
        }
    }
    return name;
}

}  // namespace

bool namesLongNotificationId(std::string_view name) {
    if (!name.ends_with(suffix) || name.size() < suffix.size() + digestMark.size() + digestLength) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - suffix.size() - digestLength - digestMark.size(),
                                              digestMark.size() + digestLength);
    return tail.starts_with(digestMark) &&
           tail.find_first_not_of("0123456789abcdef", digestMark.size()) == std::string_view::npos;
}

// Only the suffix comes off: an id that itself ends in ".json" must find its own file again.
std::optional<std::string> notificationIdOfFileName(std::string_view name) {
    if (!name.ends_with(suffix) || namesLongNotificationId(name)) {
        return std::nullopt;
    }
    name.remove_suffix(suffix.size());
    if (name.find('%') != std::string_view::npos) {
        return percentDecoded(name);
    }
    return std::string(name);
}

std::string notificationRecordFileName(const std::string& id) {
    const std::string name = needsEscaping(id) ? escaped(id) : id;
    if (name.size() + suffix.size() <= nameLimit) {
        return name + std::string(suffix);
    }
    // A readable start and a digest of the whole id; the record holds the id itself.
    std::size_t keep = nameLimit - suffix.size() - digestMark.size() - digestLength;
    const auto splits = [&](std::size_t at) {
        return name[at - 1] == '%' || name[at - 2] == '%' ||
               (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
    };
    while (keep > 2 && splits(keep)) {
        --keep;
    }
    return name.substr(0, keep) + std::string(digestMark) + sha256Hex(id) + std::string(suffix);
}

std::optional<Json> parseNotificationRecord(std::string text) {
    const TextMarks marks = textMarks(text);
    auto parsed = parseBoundedJson(std::move(text), marks);
    if (auto* record = std::get_if<Json>(&parsed); record != nullptr && record->is_object()) {
        return std::move(*record);
    }
    return std::nullopt;
}

}  // namespace quillorchard
