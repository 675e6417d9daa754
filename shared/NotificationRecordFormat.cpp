#include "shared/NotificationRecordFormat.hpp"

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/url/PercentDecoding.hpp"

namespace quillorchard {

namespace {

constexpr std::string_view suffix = ".json";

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

// Only the suffix comes off: an id that itself ends in ".json" must find its own file again.
std::optional<std::string> notificationIdOfFileName(std::string_view name) {
    if (!name.ends_with(suffix)) {
        return std::nullopt;
    }
    name.remove_suffix(suffix.size());
    if (name.find('%') != std::string_view::npos) {
        return percentDecoded(name);
    }
    return std::string(name);
}

std::string notificationRecordFileName(const std::string& id) {
    return (needsEscaping(id) ? escaped(id) : id) + std::string(suffix);
}

std::optional<Json> parseNotificationRecord(std::string text) {
    auto parsed = parseBoundedJson(std::move(text));
    if (auto* record = std::get_if<Json>(&parsed); record != nullptr && record->is_object()) {
        return std::move(*record);
    }
    return std::nullopt;
}

}  // namespace quillorchard
