/*
 * Turns a text into a Node tree in one left-to-right pass by recursive descent. parse() makes a
 * Parser for the one text, and document() reads a single value and then demands the end of the
 * text. value() chooses a branch on the first byte, and array() and object() call back into it for
 * what they hold. The methods share one cursor and the line bookkeeping, and on success each
 * leaves the cursor just behind what it consumed. The first failure is handed up unchanged, so a
 * caller gets either a whole tree or one error with its position.
 */
#include "platform/json/parser.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/unicode/utf8.hpp"

namespace platform::json {
std::string to_string(const ParseError& error) {
  return fmt::format("{} at line {} column {}", error.message, error.pos.line, error.pos.column);
}

namespace {
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Node, ParseError> document() {
    skip_space();
    Node root;
    if (auto ok = value(root, 0); !ok) return std::unexpected(ok.error());
    skip_space();
    if (pos_ != text_.size()) return fail("trailing characters");
    return root;
  }

 private:
  using Status = std::expected<void, ParseError>;

  // Reports the spot where the cursor stands now, so moving the cursor before or after a check
  // changes the reported column. For "1." the dot is already consumed, which gives column 3.
  std::unexpected<ParseError> fail(std::string_view message) const { return fail_at(message, here()); }
  // For errors that belong somewhere other than the cursor. number() has already passed the digits
  // when conversion fails, so it hands in the start of the value, and "1e999" is reported at
  // column 1.
  std::unexpected<ParseError> fail_at(std::string_view message, Position at) const {
    return std::unexpected(ParseError{std::string(message), at});
  }
  // The column is the byte distance from the line start plus one, so a two-byte character moves it
  // by two.
  Position here() const { return {line_, static_cast<std::uint32_t>(pos_ - line_start_ + 1)}; }
  bool at_end() const { return pos_ >= text_.size(); }
  // Needs at_end() to be false, because indexing a string_view at its size is undefined. Callers
  // test at_end() first or have just seen the byte.
  char peek() const { return text_[pos_]; }

  // The one place that advances line_. That is enough, since a raw line break inside a string is
  // refused and no other token can contain one. A lone '\r' is skipped without starting a new
  // line.
  void skip_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // Moves the cursor only on a full match, so a failed word is reported at its first byte. Near
  // the end of the text substr() gives a shorter piece, which cannot match. What follows the word
  // is left to the caller: "nullx" fails later as trailing characters.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Expects white space to be skipped already and out to be a fresh Node. depth is the number of
  // containers around this value, 0 for the root.
  Status value(Node& out, std::size_t depth) {
    if (at_end()) return fail("EOF while parsing a value");
    // Must be set before the branches run, because number() reads out.pos for its own errors.
    out.pos = here();
    switch (peek()) {
      case 'n':
        if (!literal("null")) return fail("expected value");
        out.kind = Node::Kind::Null;
        return {};
      case 't':
        if (!literal("true")) return fail("expected value");
        out.kind = Node::Kind::Bool;
        out.boolean = true;
        return {};
      case 'f':
        if (!literal("false")) return fail("expected value");
        out.kind = Node::Kind::Bool;
        // boolean is left alone here, since a fresh Node already holds false.
        return {};
      case '"':
        out.kind = Node::Kind::String;
        return string(out.string);
      case '[':
        // Counts the container about to be opened. With a limit of 128, the 129th bracket is
        // refused before anything inside it is read, which bounds the recursion and so the stack
        // use.
        return array(out, depth + 1);
      case '{':
        return object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return fail("expected value");
    }
  }

  Status array(Node& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.kind = Node::Kind::Array;
    ++pos_;
    skip_space();
    // The empty array is settled before the loop. Inside the loop a ']' in item position can
    // therefore only follow a comma, and is reported as a trailing comma.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_space();
      if (!at_end() && peek() == ']') return fail("trailing comma");
      Node item;
      if (auto ok = value(item, depth); !ok) return ok;
      out.items.push_back(std::move(item));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      return fail("expected `,` or `]`");
    }
  }

  // Runs like array(), with a key and a colon before each value. Repeated keys are appended
  // without any lookup; choosing between them is left to to_value().
  Status object(Node& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.kind = Node::Kind::Object;
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') return fail("trailing comma");
      if (peek() != '"') return fail("key must be a string");
      Member member;
      // Taken before string() moves the cursor, so it marks the opening quote of the key.
      member.key_pos = here();
      if (auto ok = string(member.key); !ok) return ok;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_space();
      if (auto ok = value(member.value, depth); !ok) return ok;
      out.members.push_back(std::move(member));
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      return fail("expected `,` or `}`");
    }
  }

  // Reads exactly four hex digits, in either case, with the cursor just behind the 'u'. The
  // subtraction cannot wrap because pos_ never passes the end. On a bad digit the cursor stays on
  // it, so the error points there.
  std::expected<std::uint32_t, ParseError> hex4() {
    if (text_.size() - pos_ < 4) return fail("EOF while parsing a string");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
      ++pos_;
    }
    return v;
  }

  // Starts just behind the backslash and appends the decoded bytes to out. The cursor steps over
  // the escape letter before the switch, so an unknown letter is reported one column after itself.
  Status escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
        out += '"';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '/':
        out += '/';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        return fail("invalid escape");
    }
    const auto first = hex4();
    if (!first) return std::unexpected(first.error());
    char32_t code = *first;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      // literal() does not move when the second escape is absent, so the error points right behind
      // the first four digits.
      if (!literal("\\u")) return fail("lone leading surrogate in hex escape");
      const auto second = hex4();
      if (!second) return std::unexpected(second.error());
      if (*second < 0xDC00 || *second > 0xDFFF) return fail("lone leading surrogate in hex escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
    }
    platform::unicode::append_utf8(out, code);
    return {};
  }

  // Copies runs of plain bytes and stops at a quote, a backslash, a control character or the end.
  // Each run can be checked for UTF-8 on its own: the stopping bytes are all ASCII, so they never
  // cut a valid multi-byte character in two.
  Status string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      const std::size_t run = pos_;
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would end
      // the run like control characters.
      while (!at_end() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20)
        ++pos_;
      const std::string_view raw = text_.substr(run, pos_ - run);
      if (!platform::unicode::is_valid_utf8(raw)) {
        const std::size_t saved = pos_;
        // Goes back to the start of the run and over its ASCII bytes, so the error names the first
        // non-ASCII byte. For "ab" followed by C0 AF that is column 4, counting the quote.
        pos_ = run;
        while (pos_ < saved && static_cast<unsigned char>(peek()) < 0x80) ++pos_;
        return fail("invalid unicode code point");
      }
      out += raw;
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\') {
        ++pos_;
        if (auto ok = escape(out); !ok) return ok;
        continue;
      }
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand first, because from_chars alone would accept forms such as
  // "01" or "1.". Only then is the span from start to the cursor converted, as an integer if it
  // has neither fraction nor exponent.
  Status number(Node& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end() || !digit(peek())) return fail("invalid number");
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && digit(peek())) return fail("invalid number");
    } else {
      while (!at_end() && digit(peek())) ++pos_;
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      if (at_end() || !digit(peek())) return fail("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !digit(peek())) return fail("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // An integer too large for its 64-bit type is not an error: it falls through and is read as a
    // double. 18446744073709551615 stays Unsigned, while one more becomes Float.
    if (integral) {
      if (!negative) {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          out.kind = Node::Kind::Unsigned;
          out.unsigned_value = v;
          return {};
        }
      } else {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          if (v == 0) {
            out.kind = Node::Kind::Unsigned;  // "-0" is the integer zero
          } else {
            out.kind = Node::Kind::Negative;
            out.negative_value = v;
          }
          return {};
        }
      }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused.
      const std::string_view digits(first, static_cast<std::size_t>(last - first));
      const std::size_t e = digits.find_first_of("eE");
      const bool big = e == std::string_view::npos || digits[e + 1] != '-';
      if (big) return fail_at("number out of range", out.pos);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != last) {
      return fail_at("invalid number", out.pos);
    }
    out.kind = Node::Kind::Float;
    out.float_value = d;
    return {};
  }

  // A view, so the caller's text must stay alive during the parse. The finished Node owns its
  // strings and does not refer back to it.
  std::string_view text_;
  // Never exceeds text_.size(); substr() and the subtraction in hex4() depend on that.
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  // Offset of the first byte of the current line. It must change together with line_, or columns
  // would be counted from the wrong line.
  std::size_t line_start_ = 0;
};
}  // namespace

std::expected<Node, ParseError> parse(std::string_view text) { return Parser(text).document(); }
}  // namespace platform::json
