/*
 * Writes a value tree as indented JSON text. Both pretty() overloads start one recursive template,
 * write(), which appends to a single shared string and passes the indentation down. Floats go
 * through format_double(), and strings and keys alike go through write_string(), which repairs bad
 * UTF-8 before escaping. Together these keep the output readable by the parser and keep floats
 * distinct from integers.
 */
#include "platform/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "platform/unicode/utf8.hpp"

namespace platform::json {
std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  const double magnitude = std::fabs(value);
  std::array<char, 64> buf{};
  // Zero needs its own test because it lies below the lower bound. The sign is not lost: value is
  // formatted, not magnitude, so -0.0 gives "-0.0".
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Without a precision, to_chars gives the shortest digits that read back to the same double.
    // The range above keeps fixed notation well inside 64 bytes; 1e308 written this way would not
    // fit.
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed).ptr;
    std::string out(buf.data(), end);
    // 24.0 comes out as "24", which would read back as an integer, so the fraction is added.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  const auto end =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific).ptr;
  const std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const std::size_t e = text.find('e');
  std::string out(text.substr(0, e));
  out += 'e';
  // Takes the exponent apart to drop the plus sign and padding zeros: "1e+16" becomes "1e16" and
  // "1e-07" becomes "1e-7". The loop below keeps at least one digit.
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') {
    exponent.remove_prefix(1);
  } else if (exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
  return out;
}

namespace {
// Gives the length that a first byte announces, or 0 if it cannot start a character. This is only
// a candidate; valid_utf8() still checks the bytes that follow.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Bytes that are not UTF-8 become U+FFFD, so that what is written always reads back.
std::string valid_utf8(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = sequence_length(static_cast<unsigned char>(s[pos]));
    // The bounds test is needed because substr() would quietly return a shorter piece at the end
    // of the string.
    if (n != 0 && pos + n <= s.size() && platform::unicode::is_valid_utf8(s.substr(pos, n))) {
      out += s.substr(pos, n);
      pos += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Steps one byte, not n, so a good character right after a broken lead byte survives. A
      // refused three-byte sequence such as ED A0 80 becomes three replacement characters.
      ++pos;
    }
  }
  return out;
}

void write_string(std::string& out, std::string_view raw) {
  // Declared outside the branch because s may point into it until the loop ends. Valid input is
  // read straight from raw without a copy.
  std::string repaired;
  std::string_view s = raw;
  if (!platform::unicode::is_valid_utf8(raw)) {
    repaired = valid_utf8(raw);
    s = repaired;
  }
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast keeps bytes of multi-byte characters, negative where char is signed, from being
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// indent belongs to the line on which v starts. The caller has already written that line's
// beginning, so only child lines and the closing bracket are indented here.
template <class Tree>
void write(std::string& out, const Tree& v, std::size_t indent) {
  switch (v.type()) {
    case Tree::value_t::null:
    case Tree::value_t::discarded:
    case Tree::value_t::binary:
      out += "null";
      return;
    case Tree::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case Tree::value_t::number_unsigned:
      out += fmt::format("{}", v.template get<std::uint64_t>());
      return;
    case Tree::value_t::number_integer:
      out += fmt::format("{}", v.template get<std::int64_t>());
      return;
    case Tree::value_t::number_float:
      out += format_double(v.template get<double>());
      return;
    case Tree::value_t::string:
      write_string(out, v.template get_ref<const std::string&>());
      return;
    case Tree::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : v) {
        // The separator goes before every item but the first, which leaves no trailing comma.
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        write(out, item, indent + 2);
      }
      out += '\n';
      out.append(indent, ' ');
      out += ']';
      return;
    }
    case Tree::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        write_string(out, it.key());
        out += ": ";
        write(out, it.value(), indent + 2);
      }
      out += '\n';
      out.append(indent, ' ');
      out += '}';
      return;
    }
  }
}
}  // namespace

std::string pretty(const Value& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

std::string pretty(const OrderedValue& value) {
  std::string out;
  write(out, value, 0);
  return out;
}
}  // namespace platform::json
