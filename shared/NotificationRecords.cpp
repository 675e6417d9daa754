/*
 * Keeps one JSON file per notification id in the container's notifications folder. The app writes
 * a record; the host lists the ids from the file names, then reads and deletes each record. File
 * names come from NotificationRecordFormat. The names of long ids do not give back their id, so
 * those records also store the id and are opened to recover it. Each step logs through the shared
 * logger, and failures come back as no value.
 */
#include "shared/NotificationRecords.hpp"

#include <chrono>

#include "platform/files/FileManager.hpp"
#include "platform/values/TypedReads.hpp"
#include "shared/NotificationRecordFormat.hpp"
#include "shared/SharedLogger.hpp"
#include "shared/SharedUtilities.hpp"

namespace quillorchard {

namespace {

constexpr std::string_view folderName = "notifications";

std::optional<URL> recordURL(const std::string& fileName) {
    // The folder is created on first use. The file name can be appended as one component because
    // escaping leaves no '/' in it.
    const std::optional<URL> folder = ensureFolderInAppSandboxDirectoryExists(folderName);
    return folder ? std::optional(folder->appendingPathComponent(fileName)) : std::nullopt;
}

// The id that the record of a long id holds, when its name is that id's; the record goes otherwise.
std::optional<std::string> longIdOfRecord(const URL& folder, const std::string& name, const Logger& logger) {
    const URL url = folder.appendingPathComponent(name);
    const Result<std::string> contents = FileManager::contentsOfFile(url);
    std::optional<std::string> id;
    if (!contents) {
        logger.error("listNotifications: %s", contents.error());
    } else if (const std::optional<Json> record = parseNotificationRecord(contents.value())) {
        id = readText(*record, "id");
    }
    // The record counts only if its stored id maps back to this very name. A file that cannot be
    // read, parsed or matched is deleted, so it is not reopened on every listing.
    if (id && notificationRecordFileName(*id) == name) {
        return id;
    }
    if (const Result<void> removal = FileManager::removeItem(url); !removal) {
        logger.error("listNotifications: %s", removal.error());
    }
    logger.error("listNotifications: %s is not a record", name);
    return std::nullopt;
}

}  // namespace

void addNotification(const std::string& id, const std::string& actionIdentifier) {
    const Logger logger = sharedLogger();
    logger.info("addNotification: %s: %s", id, actionIdentifier);
    const std::string fileName = notificationRecordFileName(id);
    const std::optional<URL> url = recordURL(fileName);
    if (!url) {
        logger.error("addNotification: no container for %s", id);
        return;
    }
    // Seconds since the Unix epoch as a double, with the fractional part kept.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Json record = {{"actionIdentifier", actionIdentifier}, {"time", now}};
    // Only long-id records carry the id; every other name decodes back to its id.
    if (namesLongNotificationId(fileName)) {
        record["id"] = id;
    }
    // Mode 0600 leaves the record readable by its owner only. A later answer for the same id
    // overwrites this file.
    if (const Result<void> written = FileManager::writeFile(*url, record.dump(2), 0600); !written) {
        logger.error("addNotification: %s", written.error());
    }
}

std::vector<std::string> listNotifications() {
    const Logger logger = sharedLogger();
    std::vector<std::string> ids;
    if (const std::optional<URL> folder = ensureFolderInAppSandboxDirectoryExists(folderName)) {
        const Result<std::vector<std::string>> names = FileManager::contentsOfDirectory(*folder);
        if (!names) {
            logger.error("listNotifications: %s", names.error());
        } else {
            for (const std::string& name : names.value()) {
                // Half-written records are temporary files without the suffix until they are complete.
                if (auto id = notificationIdOfFileName(name)) {
                    ids.push_back(std::move(*id));
                } else if (namesLongNotificationId(name)) {
                    if (auto longId = longIdOfRecord(*folder, name, logger)) {
                        ids.push_back(std::move(*longId));
                    }
                }
            }
        }
    }
    logger.info("listNotifications: %s", Json(ids));
    return ids;
}

std::optional<Json> readAndRemoveNotification(const std::string& id) {
    const Logger logger = sharedLogger();
    const std::string fileName = notificationRecordFileName(id);
    const std::optional<URL> url = recordURL(fileName);
    if (!url) {
        return std::nullopt;
    }
    const Result<std::string> contents = FileManager::contentsOfFile(*url);
    // Whatever is there goes, so that what cannot be read is not tried again on every poll.
    const Result<void> removal = FileManager::removeItem(*url);
    // A read error is reported in preference to a removal error, which is only logged.
    if (!contents) {
        logger.error("readAndRemoveNotification: %s", contents.error());
        return std::nullopt;
    }
    if (!removal) {
        logger.error("readAndRemoveNotification: %s", removal.error());
    }
    std::optional<Json> record = parseNotificationRecord(contents.value());
    // Ids that share their start share no name, unless the digests meet; the record settles it.
    if (record && namesLongNotificationId(fileName) && readText(*record, "id") != id) {
        record.reset();
    }
    if (!record) {
        logger.error("readAndRemoveNotification: %s is not a record", id);
        return std::nullopt;
    }
    logger.info("readAndRemoveNotification: %s", *record);
    return record;
}

}  // namespace quillorchard
