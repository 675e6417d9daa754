#pragma once

namespace quillorchard {

// Whether this container's programs have asked for notification permission; kept in the container so
// that it outlives the process.
namespace NotificationAuthorization {

bool hasBeenRequested();
void rememberRequested();

}  // namespace NotificationAuthorization

}  // namespace quillorchard
