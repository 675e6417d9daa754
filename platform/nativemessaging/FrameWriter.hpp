#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quillorchard {

// The one writer of outgoing frames. Replies are completed from any thread; the frames of one reply go
// out together, never interleaved with another reply's.
class FrameWriter {
  public:
    explicit FrameWriter(int fileDescriptor);

    // False once the other end has gone away; later frames are dropped.
    bool write(const std::vector<std::string>& frames);

  private:
    int fileDescriptor_;
    std::mutex mutex_;
    bool broken_ = false;
};

}  // namespace quillorchard
