#pragma once

namespace quillorchard {

// Ends the process as the system ends an app or extension: service threads (URL sessions, the
// notification centre) may still be running, so the objects they use are not destroyed under them.
[[noreturn]] void endProcess(int status);

}  // namespace quillorchard
