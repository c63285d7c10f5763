#pragma once

#include <string_view>

#include <fmt/format.h>

namespace platform::compact {
/// Why bytes could not be decoded.
enum class DecodeError {
  UnexpectedEnd,  ///< the bytes ended inside a value, or a count exceeds the bytes left
  BadVarint,      ///< a varint runs past its width's budget or sets bits above the width
  BadBool,        ///< a bool byte other than 0 or 1
  BadOption,      ///< an option tag other than 0 or 1
  BadEnum,        ///< an enumeration index the reader does not know
  BadUtf8,        ///< a string that is not well-formed UTF-8
};

/// The message for an error.
std::string_view to_string(DecodeError error);
}  // namespace platform::compact

template <>
struct fmt::formatter<platform::compact::DecodeError> : fmt::formatter<std::string_view> {
  auto format(platform::compact::DecodeError e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(platform::compact::to_string(e), ctx);
  }
};
