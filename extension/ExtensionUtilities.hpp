#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/files/PendingFile.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/url/HTTPURLResponse.hpp"
#include "platform/url/URLError.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// The outcome of a network download: none when the file was saved, else the error message.
using DownloadCompletion = std::function<void(std::optional<std::string> error)>;

// Saves the file at url into the downloads folder the user chose, under filename (which may name
// sub-folders) or the URL's last path component, numbered when that is taken. Reports the outcome once as
// a "download" event, naming the saved file: before returning for data: URLs and early failures, from the
// URL session's delegate queue otherwise.
void downloadFile(const URL& url, const std::optional<std::string>& filename, const std::string& id,
                  const std::string& urlText);

// downloadFile with the folder already looked up; logs only when given a logger.
void loadFileAsync(const std::optional<URL>& folder, const std::optional<Logger>& logger,
                   std::optional<std::string> filename, const URL& url, const std::string& id,
                   const std::string& urlText);

// Fetches source with the shared URL session into destination's folder and gives it destination's name,
// which it never replaces, once it is whole.
void startDownloadTask(const URL& source, const URL& destination, DownloadCompletion completion);

// The end of a network download, on the URL session's delegate queue: gives the downloaded file (none
// after a transfer error) its name unless the transfer failed or the status was not 200, and calls the
// completion.
void saveFile(PendingFile* location, const std::optional<HTTPURLResponse>& response,
              const std::optional<URLError>& error, const std::optional<Logger>& logger,
              const DownloadCompletion& completion, const URL& destination);

}  // namespace quillorchard
