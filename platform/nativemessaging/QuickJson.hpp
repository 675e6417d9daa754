#pragma once

#include <optional>
#include <string>

#include "platform/nativemessaging/TextMarks.hpp"
#include "platform/values/Json.hpp"

namespace quillorchard {

// The value of a JSON text read by simdjson, where that reading is certain to be the one the bounded
// parser would give; none where that parser must decide: texts simdjson refuses, texts that may hold more
// values or deeper nesting than allowed, and a whole "-0", which simdjson reads without its sign. Reads in
// place when the text's buffer has simdjson's padding spare past its end. The text is left as it was when
// there is no value; otherwise its buffer may have gone to one of the value's strings. The marks are the
// text's own.
std::optional<Json> quicklyParsedJson(std::string& text, const TextMarks& marks);

}  // namespace quillorchard
