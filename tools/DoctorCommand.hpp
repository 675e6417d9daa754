#pragma once

#include <iosfwd>

namespace quillorchard {

// quillorchard doctor: checks what each feature of the host needs on this machine, prints one row per
// check with a fix for each failure, and returns 0 only when nothing failed.
int runDoctorCommand(std::ostream& output);

}  // namespace quillorchard
