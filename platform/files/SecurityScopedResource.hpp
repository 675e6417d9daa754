#pragma once

#include "platform/url/URL.hpp"

namespace quillorchard {

// Access to a folder the user picked: granted when it is an existing folder this process may write in.
// Nothing is held while it lasts, so there is no matching call to end it.
bool startAccessingSecurityScopedResource(const URL& url);

}  // namespace quillorchard
