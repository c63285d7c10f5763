#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace format {
/// A checked wrapper's failure: one of the record's fixed texts ("canal :: deserializacion fallida").
struct [[nodiscard]] Fallo {
  std::string_view texto{};
  friend bool operator==(const Fallo&, const Fallo&) = default;
};

inline std::string to_string(const Fallo& f) { return std::string(f.texto); }
}  // namespace format

template <>
struct fmt::formatter<format::Fallo> : fmt::formatter<std::string_view> {
  auto format(const format::Fallo& f, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(f.texto, ctx);
  }
};
