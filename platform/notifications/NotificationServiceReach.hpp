#pragma once

#include <optional>
#include <string>

namespace quillorchard {

// Why the app's notification service can neither be reached nor started on the session bus; none when
// it runs or the bus can activate it.
std::optional<std::string> notificationServiceProblem();

}  // namespace quillorchard
