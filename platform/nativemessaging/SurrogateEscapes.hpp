#pragma once

#include <string>

namespace quillorchard {

// Rewrites each \u escape of a lone UTF-16 surrogate (a high half not followed by a low half's escape,
// or a low half without one before it) into \ufffd, in place, as the browsers' own text encoders do
// with unpaired halves. Everything else is left as it is, malformed text included.
void replaceLoneSurrogateEscapes(std::string& json);

}  // namespace quillorchard
