#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/values/Json.hpp"

namespace quillorchard {

// The receiving side of chunked replies: joins the pieces of each requestId in order and parses them.
class ChunkAssembler {
  public:
    // A reply that is complete with this frame, or empty while pieces are still to come. Frames that
    // are not chunks are complete as they are.
    std::optional<Json> add(Json frame);

  private:
    std::map<std::string, std::string> pieces_;
};

}  // namespace quillorchard
