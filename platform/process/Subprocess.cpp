/*
 * Starts a program with posix_spawnp and returns a handle to its pid and to our ends of any pipes.
 * SpawnSetup gathers the file actions and attributes and opens /dev/null or a pipe for each
 * standard stream as asked. Its destructor closes the child's pipe ends once the spawn is over.
 * The handle writes to the child's stdin, reaps the child through wait or poll, caches the exit
 * code, and on destruction closes its descriptors and waits for a child not yet reaped.
 */
#include "platform/process/Subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io/Descriptor.hpp"

extern char** environ;

namespace quillorchard {

namespace {

void closeDescriptor(int& descriptor) {
    // A negative descriptor is already closed or was never opened. Resetting to -1 turns a second
    // call into a no-op.
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Signals we ignore, such as SIGPIPE, are not to stay ignored in the child.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (int& descriptor : childEnds) {
            closeDescriptor(descriptor);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Connects the child's descriptor as asked; returns our end of a pipe, or -1.
    bool connect(Subprocess::Stream stream, int childDescriptor, int& ourEnd) {
        ourEnd = -1;
        switch (stream) {
            case Subprocess::Stream::inherit:
                return true;
            case Subprocess::Stream::discard:
                return posix_spawn_file_actions_addopen(&actions, childDescriptor, "/dev/null",
                                                        childDescriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                                        0) == 0;
            case Subprocess::Stream::pipe: {
                int ends[2];
                // O_CLOEXEC keeps both ends from leaking into the child. The dup2 below gives the
                // child its own copy of one end on the standard descriptor, and that copy does not
                // carry the flag.
                if (::pipe2(ends, O_CLOEXEC) != 0) {
                    return false;
                }
                const bool childReads = childDescriptor == STDIN_FILENO;
                ourEnd = childReads ? ends[1] : ends[0];
                childEnds.push_back(childReads ? ends[0] : ends[1]);
                return posix_spawn_file_actions_adddup2(&actions, childEnds.back(), childDescriptor) == 0;
            }
        }
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    std::vector<int> childEnds;
};

}  // namespace

std::optional<Subprocess> Subprocess::spawn(const std::vector<std::string>& arguments, Streams streams) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    SpawnSetup setup;
    int input = -1;
    int output = -1;
    int error = -1;
    // Streams are connected in order, and the first failure stops the rest. The setup's destructor
    // closes any child ends already made.
    const bool connected = setup.connect(streams.input, STDIN_FILENO, input) &&
                           setup.connect(streams.output, STDOUT_FILENO, output) &&
                           setup.connect(streams.error, STDERR_FILENO, error);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The strings outlive the spawn call, so the pointers stay valid. posix_spawnp searches
        // PATH for argv[0] and passes this process's environment.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (!connected ||
        posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ) != 0) {
        closeDescriptor(input);
        closeDescriptor(output);
        closeDescriptor(error);
        return std::nullopt;
    }
    return Subprocess(pid, input, output, error);
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(other.pid_),
      input_(other.input_),
      output_(other.output_),
      error_(other.error_),
      exitCode_(other.exitCode_) {
    // The moved-from handle ends up with no pid and no descriptors, so its destructor neither
    // closes nor waits.
    other.pid_ = -1;
    other.input_ = -1;
    other.output_ = -1;
    other.error_ = -1;
}

Subprocess::~Subprocess() {
    closeDescriptor(input_);
    closeDescriptor(output_);
    closeDescriptor(error_);
    // Waiting reaps the child, which would otherwise remain a zombie.
    if (pid_ > 0 && !exitCode_) {
        wait();
    }
}

bool Subprocess::writeInput(std::string_view bytes) {
    return writeAll(input_, bytes);
}

void Subprocess::closeInput() {
    closeDescriptor(input_);
}

int Subprocess::exitCode(int status) {
    // A child ended by a signal has no exit status and reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Subprocess::wait() {
    if (exitCode_) {
        return *exitCode_;
    }
    int status = 0;
    // The wait is retried when a signal interrupts it; any other error is cached as -1.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            exitCode_ = -1;
            return -1;
        }
    }
    exitCode_ = exitCode(status);
    return *exitCode_;
}

std::optional<int> Subprocess::poll() {
    if (!exitCode_) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, and exitCode_ stays empty.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = exitCode(status);
        }
    }
    return exitCode_;
}

void Subprocess::kill(int signal) {
    // Once the child is reaped, its pid may belong to another process, so no signal is sent.
    if (!exitCode_) {
        ::kill(pid_, signal);
    }
}

}  // namespace quillorchard
