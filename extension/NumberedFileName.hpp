#pragma once

#include <string>
#include <string_view>

namespace quillorchard {

// The n-th stand-in for a file name that is taken: the number goes before the extension ("report.pdf"
// becomes "report (1).pdf", "archive.tar.gz" "archive.tar (1).gz"), or at the end of a name without one
// ("notes" becomes "notes (1)", ".profile" ".profile (1)").
std::string numberedFileName(std::string_view name, unsigned long n);

}  // namespace quillorchard
