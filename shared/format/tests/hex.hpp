/*
 * Builds the byte strings and fixed-size arrays that the tests use as inputs and expected values.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"

namespace format::test {
/// Bytes from hex pairs; spaces are ignored.
inline Bytes hex(std::string_view text) {
  // Digits must come in pairs; high holds the first of a pair and is -1 between pairs.
  Bytes out;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    // Setting bit 0x20 folds capitals to small letters, so 'B' and 'b' both give 11.
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes32 filled32(std::uint8_t v) {
  Bytes32 b;
  b.fill(v);
  return b;
}

inline Bytes64 filled64(std::uint8_t v) {
  Bytes64 b;
  b.fill(v);
  return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes of(const Bytes32& b) { return Bytes(b.begin(), b.end()); }
}  // namespace format::test
