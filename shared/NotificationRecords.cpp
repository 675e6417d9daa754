#include "shared/NotificationRecords.hpp"

#include <chrono>
#include <variant>

#include "platform/files/RecordFiles.hpp"
#include "shared/SharedLogger.hpp"
#include "shared/SharedUtilities.hpp"

namespace quillorchard {

namespace {

constexpr std::string_view folderName = "notifications";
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// None for a name that escaping cannot have produced.
std::optional<std::string> unescaped(std::string_view name) {
    std::string id;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            id += name[i];
            continue;
        }
        if (i + 2 >= name.size()) {
            return std::nullopt;
        }
        const int high = hexValue(name[i + 1]), low = hexValue(name[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        id += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return id;
}

// A plain name loses every ".json" in it; an escaped one only its suffix, then is decoded.
std::optional<std::string> idOfFileName(std::string name) {
    if (name.find('%') != std::string::npos) {
        return unescaped(std::string_view(name).substr(0, name.size() - suffix.size()));
    }
    for (std::size_t at; (at = name.find(suffix)) != std::string::npos;) {
        name.erase(at, suffix.size());
    }
    return name;
}

std::optional<URL> recordURL(const std::string& id) {
    const std::optional<URL> folder = ensureFolderInAppSandboxDirectoryExists(folderName);
    return folder ? std::optional(folder->appendingPathComponent(notificationRecordFileName(id)))
                  : std::nullopt;
}

}  // namespace

std::string notificationRecordFileName(const std::string& id) {
    return (needsEscaping(id) ? escaped(id) : id) + std::string(suffix);
}

void addNotification(const std::string& id, const std::string& actionIdentifier) {
    const Logger logger = sharedLogger();
    logger.info("addNotification: %s: %s", id, actionIdentifier);
    const std::optional<URL> url = recordURL(id);
    if (!url) {
        logger.error("addNotification: no container for %s", id);
        return;
    }
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Json record = {{"actionIdentifier", actionIdentifier}, {"time", now}};
    if (const auto failure = RecordFiles::writeAtomically(*url, record.dump(2))) {
        logger.error("addNotification: %s", failure->description);
    }
}

std::vector<std::string> listNotifications() {
    const Logger logger = sharedLogger();
    std::vector<std::string> ids;
    if (const std::optional<URL> folder = ensureFolderInAppSandboxDirectoryExists(folderName)) {
        const auto names = RecordFiles::contentsOfDirectory(*folder);
        if (const auto* failure = std::get_if<RecordFiles::Failure>(&names)) {
            logger.error("listNotifications: %s", failure->description);
        } else {
            for (const std::string& name : std::get<std::vector<std::string>>(names)) {
                // Half-written records are temporary files until they are complete.
                if (!name.ends_with(suffix)) {
                    continue;
                }
                if (auto id = idOfFileName(name)) {
                    ids.push_back(std::move(*id));
                }
            }
        }
    }
    logger.info("listNotifications: %s", printed(Json(ids)));
    return ids;
}

std::optional<Json> readAndRemoveNotification(const std::string& id) {
    const Logger logger = sharedLogger();
    const std::optional<URL> url = recordURL(id);
    if (!url) {
        return std::nullopt;
    }
    const auto contents = RecordFiles::contentsOfFile(*url);
    if (const auto* failure = std::get_if<RecordFiles::Failure>(&contents)) {
        logger.error("readAndRemoveNotification: %s", failure->description);
        return std::nullopt;
    }
    Json record = Json::parse(std::get<std::string>(contents), nullptr, false);
    if (const auto failure = RecordFiles::removeItem(*url)) {
        logger.error("readAndRemoveNotification: %s", failure->description);
    }
    if (!record.is_object()) {
        logger.error("readAndRemoveNotification: %s is not a record", id);
        return std::nullopt;
    }
    logger.info("readAndRemoveNotification: %s", printed(record));
    return record;
}

}  // namespace quillorchard
