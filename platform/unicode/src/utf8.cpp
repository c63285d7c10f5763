/*
 * Checks, repairs, encodes and counts UTF-8. Checking and repairing both walk the text with
 * sequence_at, which judges one sequence at a time and says how many bytes to step over, so they
 * agree on what is well formed. The conversions to UTF-32 and the count do no checks of their own
 * and expect valid input.
 */
#include "platform/unicode/utf8.hpp"

namespace platform::unicode {
namespace {
struct Sequence {
  std::size_t length = 0;  ///< bytes taken, at least 1
  bool valid = false;
};

// The well-formed sequence at `pos`, or else the maximal subpart an ill-formed one starts with: the
// longest prefix of some well-formed sequence, at least one byte (Unicode Table 3-7).
Sequence sequence_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {1, true};
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 == 0xE0) {
    n = 3;
    // A second byte below A0 would spell a value under U+0800, which has a shorter form: E0 80 AF
    // would be a slash.
    lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    n = 3;
  } else if (b0 == 0xED) {
    n = 3;
    // ED followed by A0 or more would encode a surrogate, from U+D800 on.
    hi = 0x9F;
  } else if (b0 == 0xF0) {
    n = 4;
    // A second byte below 90 would give a value under U+10000, which fits in three bytes.
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    n = 4;
  } else if (b0 == 0xF4) {
    n = 4;
    // F4 90 would already start at 0x110000, past the last code point.
    hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
    return {1, false};
  }
  for (std::size_t i = 1; i < n; ++i) {
    // The length test comes first so that no byte past the end is read. The i bytes matched so far
    // are the maximal subpart: E2 82 followed by x stops at i = 2 and returns length 2.
    if (i >= left || byte(i) < lo || byte(i) > hi) return {i, false};
    // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return {n, true};
}
}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Sequence s = sequence_at(text, pos);
    if (!s.valid) return false;
    pos += s.length;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Input before this offset is already dealt with. Valid stretches are copied in one piece when
  // an ill-formed sequence turns up: for \"ab\\xC3\", \"ab\" and U+FFFD are appended at pos 2 and
  // copied becomes 3.
  std::size_t copied = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Sequence s = sequence_at(text, pos);
    if (!s.valid) {
      out.append(text.substr(copied, pos - copied));
      out.append(kReplacementUtf8);
      copied = pos + s.length;
    }
    pos += s.length;
  }
  out.append(text.substr(copied));
  return out;
}

// Does not check c; to_utf8 rejects surrogates and values too large before calling. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    append_utf8(out, c);
  }
  return out;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(decode_at(text, pos));
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, one for each character: ñ is C3 B1 and only
  // C3 counts.
  for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}
}  // namespace platform::unicode
