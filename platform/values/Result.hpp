/*
 * Holds either a value or the text of an error in one variant, so exactly one of them exists at a
 * time. The void specialisation keeps only an optional error. Callers check ok() or the bool
 * conversion before calling value() or error(). Calling std::get on the wrong alternative throws
 * std::bad_variant_access, and dereferencing an empty optional is undefined.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillorchard {

// A value, or the readable description of why there is none.
template <typename T>
class [[nodiscard]] Result {
  public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_); }

  private:
    // The alternative is chosen by index, not by type, so Result<std::string> can still tell a
    // success from a failure although both hold a string.
    template <std::size_t Index, typename Argument>
    Result(std::in_place_index_t<Index> index, Argument&& argument)
        : state_(index, std::forward<Argument>(argument)) {}

    std::variant<T, std::string> state_;
};

// Done, or the readable description of why not.
template <>
class [[nodiscard]] Result<void> {
  public:
    static Result success() { return Result(std::nullopt); }
    static Result failure(std::string error) { return Result(std::move(error)); }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }

  private:
    explicit Result(std::optional<std::string> error) : error_(std::move(error)) {}

    std::optional<std::string> error_;
};

}  // namespace quillorchard
