/*
 * Turns SVG path text into a BezPath in one left-to-right pass, stopping at the first problem with
 * its kind and byte offset. The run loop takes a command letter, command repeats it for each
 * argument set that follows, and one reads the numbers and appends a segment. These steps share
 * one cursor, pos_, and the drawing state: current point, subpath start and last control point.
 * Each segment leaves that state updated, because the next relative or smooth segment is measured
 * from it.
 */
#include "platform/vector/geom/svg_path.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

#include "arc.hpp"

namespace platform::vector::geom {
namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<BezPath, SvgPathError> run() {
    skip_space();
    // Empty or blank text is an empty path, not an error.
    if (at_end()) return path_;
    if (s_[pos_] != 'M' && s_[pos_] != 'm') return fail(SvgPathErrorKind::MissingMoveTo);
    while (true) {
      skip_space();
      if (at_end()) return path_;
      const char c = s_[pos_];
      if (!is_command(c)) return fail(SvgPathErrorKind::ExpectedCommand);
      ++pos_;
      if (auto err = command(c)) return std::unexpected(*err);
    }
  }

 private:
  static bool is_command(char c) {
    // Setting bit 0x20 lowercases an ASCII letter, so one case serves both forms: 'M' (0x4D)
    // becomes 'm' (0x6D).
    switch (c | 0x20) {
      case 'm': case 'l': case 'h': case 'v': case 'c': case 's': case 'q': case 't': case 'a': case 'z':
        return true;
      default:
        return false;
    }
  }

  bool at_end() const { return pos_ >= s_.size(); }
  void skip_space() {
    while (!at_end() && is_space(s_[pos_])) ++pos_;
  }
  void skip_separator() {
    skip_space();
    if (!at_end() && s_[pos_] == ',') {
      ++pos_;
      skip_space();
    }
  }
  // Builds the error for run's expected, while error below serves helpers whose empty optional
  // means success. Both report pos_ as it stands, so the cursor must still be on the offending
  // character: "M 10,x" fails at offset 5.
  std::unexpected<SvgPathError> fail(SvgPathErrorKind kind) const { return std::unexpected(SvgPathError{kind, pos_}); }
  std::optional<SvgPathError> error(SvgPathErrorKind kind) const { return SvgPathError{kind, pos_}; }

  // True when a number (another argument set) starts here.
  bool number_follows() {
    // The cursor passes blanks and at most one comma even when the answer is false, which leaves
    // run at the next command letter.
    skip_separator();
    if (at_end()) return false;
    const char c = s_[pos_];
    return is_digit(c) || c == '.' || c == '-' || c == '+';
  }

  // Finds the token's end by hand, then converts it. A second dot or a sign ends the token, so
  // "1.5.5-2" reads as 1.5, .5 and -2. On failure pos_ stays at the token's start.
  std::optional<double> number() {
    skip_separator();
    const std::size_t start = pos_;
    std::size_t i = pos_;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s_.size() && is_digit(s_[i])) ++i, ++digits;
    if (i < s_.size() && s_[i] == '.') {
      ++i;
      while (i < s_.size() && is_digit(s_[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      // The exponent belongs to the number only if a digit follows; otherwise the 'e' is left
      // unread.
      if (j < s_.size() && is_digit(s_[j])) {
        while (j < s_.size() && is_digit(s_[j])) ++j;
        i = j;
      }
    }
    std::size_t from = start;
    // std::from_chars does not accept a leading plus sign.
    if (s_[from] == '+') ++from;
    double v = 0;
    const auto res = std::from_chars(s_.data() + from, s_.data() + i, v);
    // A value too large for a double is refused here, so only finite coordinates reach the path.
    if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    pos_ = i;
    return v;
  }

  // Reads exactly one character, since flags may be packed together: in "01 10" the flags are 0
  // and 1, and 10 is left as a coordinate.
  std::optional<bool> flag() {
    skip_separator();
    if (at_end() || (s_[pos_] != '0' && s_[pos_] != '1')) return std::nullopt;
    return s_[pos_++] == '1';
  }

  // Reads `n` numbers into `out`.
  std::optional<SvgPathError> numbers(double* out, int n) {
    for (int i = 0; i < n; ++i) {
      const auto v = number();
      if (!v) return error(SvgPathErrorKind::ExpectedNumber);
      out[i] = *v;
    }
    return std::nullopt;
  }

  std::optional<SvgPathError> command(char c) {
    const bool rel = c >= 'a';
    const char cmd = static_cast<char>(c | 0x20);
    if (cmd == 'z') {
      path_.close_path();
      // A relative command after the close is measured from the subpath's start. No arguments are
      // read, so a number after 'z' makes run report ExpectedCommand.
      current_ = start_;
      last_control_.reset();
      last_cmd_ = 'z';
      return std::nullopt;
    }
    bool first = true;
    // The first set is read unconditionally, so a command letter without arguments is an error.
    do {
      if (auto err = one(cmd, rel, first)) return err;
      first = false;
    } while (number_follows());
    return std::nullopt;
  }

  Point point(double x, double y, bool rel) const { return rel ? Point{current_.x + x, current_.y + y} : Point{x, y}; }

  std::optional<SvgPathError> one(char cmd, bool rel, bool first) {
    double a[7];
    std::optional<Point> control;
    switch (cmd) {
      case 'm': {
        if (auto err = numbers(a, 2)) return err;
        const Point p = point(a[0], a[1], rel);
        // Only the first pair moves; later pairs draw lines. "m 1 1 2 2" moves to (1, 1) and then
        // draws to (3, 3).
        if (first) {
          path_.move_to(p);
          start_ = p;
        } else {
          path_.line_to(p);
        }
        current_ = p;
        break;
      }
      case 'l': {
        if (auto err = numbers(a, 2)) return err;
        current_ = point(a[0], a[1], rel);
        path_.line_to(current_);
        break;
      }
      case 'h': {
        if (auto err = numbers(a, 1)) return err;
        current_.x = rel ? current_.x + a[0] : a[0];
        path_.line_to(current_);
        break;
      }
      case 'v': {
        if (auto err = numbers(a, 1)) return err;
        current_.y = rel ? current_.y + a[0] : a[0];
        path_.line_to(current_);
        break;
      }
      case 'c': {
        if (auto err = numbers(a, 6)) return err;
        // All three points are offsets from the same current_, so it may change only after the
        // last of them is resolved.
        const Point c1 = point(a[0], a[1], rel);
        const Point c2 = point(a[2], a[3], rel);
        const Point p = point(a[4], a[5], rel);
        path_.curve_to(c1, c2, p);
        control = c2;
        current_ = p;
        break;
      }
      case 's': {
        if (auto err = numbers(a, 4)) return err;
        // The control point is mirrored only after another cubic; after anything else it falls on
        // current_. With a previous control of (8, -3) and current point (10, 0), c1 is (12, 3).
        const bool smooth = last_control_ && (last_cmd_ == 'c' || last_cmd_ == 's');
        const Point c1 = smooth ? current_ + (current_ - *last_control_) : current_;
        const Point c2 = point(a[0], a[1], rel);
        const Point p = point(a[2], a[3], rel);
        path_.curve_to(c1, c2, p);
        control = c2;
        current_ = p;
        break;
      }
      case 'q': {
        if (auto err = numbers(a, 4)) return err;
        const Point c1 = point(a[0], a[1], rel);
        const Point p = point(a[2], a[3], rel);
        path_.quad_to(c1, p);
        control = c1;
        current_ = p;
        break;
      }
      case 't': {
        if (auto err = numbers(a, 2)) return err;
        const bool smooth = last_control_ && (last_cmd_ == 'q' || last_cmd_ == 't');
        const Point c1 = smooth ? current_ + (current_ - *last_control_) : current_;
        const Point p = point(a[0], a[1], rel);
        path_.quad_to(c1, p);
        // Storing the derived control lets a chain of 't' keep mirroring: from control (5, 5) and
        // point (10, 0), "T 20 0 30 0" uses (15, -5) and then (25, 5).
        control = c1;
        current_ = p;
        break;
      }
      case 'a': {
        if (auto err = numbers(a, 3)) return err;
        // The flags sit between the numbers and need their own reader, so the arguments are read
        // in three steps, with the end point in a[3] and a[4].
        const auto large = flag();
        if (!large) return error(SvgPathErrorKind::ExpectedFlag);
        const auto sweep = flag();
        if (!sweep) return error(SvgPathErrorKind::ExpectedFlag);
        if (auto err = numbers(a + 3, 2)) return err;
        const Point p = point(a[3], a[4], rel);
        append_arc(path_, current_, p, a[0], a[1], a[2] * std::numbers::pi / 180.0, *large, *sweep);
        current_ = p;
        break;
      }
      default: break;
    }
    // Assigned for every segment kind, so a line or arc clears the control point.
    last_control_ = control;
    last_cmd_ = cmd;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  BezPath path_;
  Point current_{};
  Point start_{};
  std::optional<Point> last_control_;
  char last_cmd_ = 0;
};
}  // namespace

std::string to_string(const SvgPathError& error) {
  const char* what = "";
  switch (error.kind) {
    case SvgPathErrorKind::ExpectedCommand: what = "expected a path command"; break;
    case SvgPathErrorKind::ExpectedNumber: what = "expected a number"; break;
    case SvgPathErrorKind::ExpectedFlag: what = "expected an arc flag (0 or 1)"; break;
    case SvgPathErrorKind::MissingMoveTo: what = "path data must start with a move"; break;
  }
  return std::string(what) + " at byte " + std::to_string(error.offset);
}

std::expected<BezPath, SvgPathError> parse_svg_path(std::string_view text) { return Parser(text).run(); }
}  // namespace platform::vector::geom
