#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace tolvane_store {
/// Why a board could not be saved, opened or placed.
struct [[nodiscard]] ErrorStore {
  /// The operating system refused a read, write, rename or directory creation.
  struct Io {
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  /// The bytes are not a board file.
  struct Formato {
    friend bool operator==(const Formato&, const Formato&) = default;
  };
  /// The file was written by a newer format.
  struct Version {
    std::uint16_t version = 0;
    friend bool operator==(const Version&, const Version&) = default;
  };
  /// No environment variable locates the drawer.
  struct SinCajon {
    friend bool operator==(const SinCajon&, const SinCajon&) = default;
  };

  std::variant<Io, Formato, Version, SinCajon> tipo{};
  friend bool operator==(const ErrorStore&, const ErrorStore&) = default;
};

/// The text shown to the user.
std::string to_string(const ErrorStore& error);
}  // namespace tolvane_store

template <>
struct fmt::formatter<tolvane_store::ErrorStore> : fmt::formatter<std::string> {
  auto format(const tolvane_store::ErrorStore& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(tolvane_store::to_string(e), ctx);
  }
};
