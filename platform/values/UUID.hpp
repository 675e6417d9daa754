#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

class UUID {
  public:
    // Accepts the canonical 8-4-4-4-12 hexadecimal form in either letter case.
    static std::optional<UUID> fromString(std::string_view text);
    // The canonical form in upper case.
    std::string uuidString() const;

  private:
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_;
};

}  // namespace quillorchard
