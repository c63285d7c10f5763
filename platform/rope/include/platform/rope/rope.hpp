#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::rope {
/// Byte, char and line-break counts of a piece of text.
struct TextInfo {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
  friend bool operator==(const TextInfo&, const TextInfo&) = default;
};

/// UTF-8 text in a balanced tree of chunks, addressed by char (Unicode scalar value), byte or line.
///
/// Line breaks are LF, CR LF (one break), CR, VT, FF, NEL, LS and PS; a text has breaks + 1 lines.
/// Indices past their range are a broken invariant of the caller and stop the program.
class Rope {
 public:
  Rope();
  /// Builds from valid UTF-8.
  static Rope from_str(std::string_view text);

  Rope(const Rope& other);
  Rope& operator=(const Rope& other);
  Rope(Rope&&) noexcept;
  Rope& operator=(Rope&&) noexcept;
  ~Rope();

  std::size_t len_bytes() const;
  std::size_t len_chars() const;
  /// Breaks + 1.
  std::size_t len_lines() const;

  /// Byte offset of char `c` (c ≤ len_chars).
  std::size_t char_to_byte(std::size_t c) const;
  /// Line holding char `c` (c ≤ len_chars); an offset between the CR and LF of a CR LF is on the CR's line.
  std::size_t char_to_line(std::size_t c) const;
  /// First char of line `l` (l ≤ len_lines; l = len_lines gives len_chars).
  std::size_t line_to_char(std::size_t l) const;
  /// First byte of line `l` (l ≤ len_lines; l = len_lines gives len_bytes).
  std::size_t line_to_byte(std::size_t l) const;

  /// The char at `c` (c < len_chars).
  char32_t char_at(std::size_t c) const;
  /// Text of chars [a, b) (a ≤ b ≤ len_chars).
  std::string slice(std::size_t a, std::size_t b) const;
  /// Text of line `l` (l < len_lines) with its break, both chars of a CR LF included.
  std::string line(std::size_t l) const;
  /// The whole text.
  std::string to_string() const;

  /// Calls `visit` with each chunk of the text in order.
  void for_each_chunk(const std::function<void(std::string_view)>& visit) const;

  /// Inserts valid UTF-8 before char `c` (c ≤ len_chars).
  void insert(std::size_t c, std::string_view text);
  /// Removes chars [a, b) (a ≤ b ≤ len_chars).
  void remove(std::size_t a, std::size_t b);

  struct Node;

 private:
  void insert_raw(std::size_t c, std::string_view text);
  void remove_raw(std::size_t a, std::size_t b);
  void join_split_crlf(std::size_t c);

  std::unique_ptr<Node> root_;
  TextInfo info_;
};

/// Iterates the lines of a rope, each with its break.
class Lines {
 public:
  explicit Lines(const Rope& rope) : rope_(&rope) {}
  /// The next line, or false when every line has been given.
  bool next(std::string& line);

 private:
  const Rope* rope_;
  std::size_t index_ = 0;
};
}  // namespace platform::rope
