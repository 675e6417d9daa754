#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillorchard {

// A child program started without a shell. Each standard stream is a pipe to us, our own, or
// /dev/null; no other descriptor of ours reaches the child.
class Subprocess {
  public:
    enum class Stream { pipe, inherit, discard };
    struct Streams {
        Stream input = Stream::inherit;
        Stream output = Stream::inherit;
        Stream error = Stream::inherit;
    };

    // Looks the program up on PATH when it has no slash. Empty when it cannot be started.
    static std::optional<Subprocess> spawn(const std::vector<std::string>& arguments, Streams streams);

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&&) = delete;
    Subprocess(const Subprocess&) = delete;
    ~Subprocess();

    pid_t pid() const { return pid_; }
    int outputDescriptor() const { return output_; }
    int errorDescriptor() const { return error_; }
    // Writes everything to the child's stdin; false when the child stopped reading.
    bool writeInput(std::string_view bytes);
    void closeInput();
    // Waits for the child; its exit code, or -1 when a signal ended it.
    int wait();
    // The exit code if the child has ended, without waiting.
    std::optional<int> poll();
    void kill(int signal);

  private:
    Subprocess(pid_t pid, int input, int output, int error)
        : pid_(pid), input_(input), output_(output), error_(error) {}
    static int exitCode(int status);

    pid_t pid_;
    int input_;
    int output_;
    int error_;
    std::optional<int> exitCode_;
};

}  // namespace quillorchard
