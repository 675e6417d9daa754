#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillorchard {

// Writes all bytes, retrying after interruptions and short writes. False once the descriptor fails,
// for example because the reader went away.
bool writeAll(int descriptor, std::string_view bytes);

// Reads what has arrived into the buffer, up to its size; 0 at the end of the stream or on an error.
std::size_t readSome(int descriptor, std::string& buffer);

// Reads until the end of the stream.
std::string readToEnd(int descriptor);

}  // namespace quillorchard
