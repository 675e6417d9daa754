#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace quillorchard::testing {

// Sets an environment variable, or removes it when given none, for the lifetime of the object.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* previous = getenv(name_.c_str())) {
            previous_ = previous;
        }
        assign(value);
    }
    ~ScopedEnvironment() { assign(previous_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    void assign(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace quillorchard::testing
