#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace nuro_config {
/// A file-system failure: the OS error (empty for failures of our own) and its text.
struct IoError {
  std::error_code code;
  std::string text;
  friend bool operator==(const IoError&, const IoError&) = default;
};

/// The error of the library's fallible operations.
struct [[nodiscard]] ConfigError {
  struct NoDirs {
    friend bool operator==(const NoDirs&, const NoDirs&) = default;
  };
  struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Json {
    std::string text;
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct Watch {
    std::string text;
    friend bool operator==(const Watch&, const Watch&) = default;
  };
  std::variant<NoDirs, Io, Json, Watch> kind;
  friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

/// An Io error from an OS error code.
ConfigError io_error(std::error_code code);

/// The display text.
std::string to_string(const ConfigError& error);
}  // namespace nuro_config

template <>
struct fmt::formatter<nuro_config::ConfigError> : fmt::formatter<std::string_view> {
  auto format(const nuro_config::ConfigError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(nuro_config::to_string(e), ctx);
  }
};
