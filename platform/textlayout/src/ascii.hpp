/*
 * Compares and lowers strings by ASCII letters alone, byte by byte and whatever the locale, so the
 * bytes of multi-byte UTF-8 characters stay as they are and match only exactly.
 */
#pragma once

#include <string>
#include <string_view>

namespace platform::textlayout::detail {
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

inline std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}
}  // namespace platform::textlayout::detail
