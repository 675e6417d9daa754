// A notification record file: its name in the container's folder and its text. Checks that every id
// gets a file name short enough for the file system that stays inside the folder and leads back to the
// same id (or, for an id too long to name, is marked as one whose record tells the id), and that
// whatever a record file holds is read as an object or refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/NotificationRecordFormat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string fileName = quillorchard::notificationRecordFileName(text);
    const bool leavesFolder = fileName.find('/') != std::string::npos ||
                              fileName.find('\0') != std::string::npos || fileName == "." || fileName == "..";
    const bool hidden = fileName.front() == '.' && !text.empty();
    const bool findsItsId = quillorchard::namesLongNotificationId(fileName)
                                ? !quillorchard::notificationIdOfFileName(fileName)
                                : quillorchard::notificationIdOfFileName(fileName) == text;
    if (leavesFolder || hidden || fileName.size() > 255 || !findsItsId) {
        std::abort();
    }
    quillorchard::notificationIdOfFileName(text);

    if (const auto record = quillorchard::parseNotificationRecord(text); record && !record->is_object()) {
        std::abort();
    }
    return 0;
}
