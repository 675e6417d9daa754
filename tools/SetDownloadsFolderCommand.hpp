#pragma once

#include <iosfwd>
#include <string>

namespace quillorchard {

// quillorchard set-downloads-folder PATH: stores the folder as the downloads folder, as the app's folder
// picker does. The host reads it again for every download, so it takes effect at once.
int runSetDownloadsFolderCommand(const std::string& path, std::ostream& output, std::ostream& errors);

}  // namespace quillorchard
