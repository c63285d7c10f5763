/*
 * Pins down how Buffer counts lines, characters and bytes, and how it treats positions outside the
 * text. Out-of-range arguments are clamped or give an empty result, so callers may pass stale
 * positions. Offsets count characters unless a method's name says byte.
 */
#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

#include <gtest/gtest.h>

namespace {
using quorvel_widget_text_editor_core::buffer::Buffer;
using Pos = std::pair<std::size_t, std::size_t>;

TEST(Buffer, empty_buffer_has_one_empty_line_and_clamps_everything) {
  const Buffer b;
  EXPECT_EQ(b.len_lines(), 1u);
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.line(0), "");
  EXPECT_EQ(b.line_len_chars(0), 0u);
  EXPECT_EQ(b.pos_to_offset(5, 5), 0u);
  EXPECT_EQ(b.offset_to_pos(9), Pos(0, 0));
  EXPECT_EQ(b.char_at(0), std::nullopt);
  EXPECT_EQ(b.slice(0, 10), "");
  EXPECT_EQ(b.line_to_byte(7), 0u);
}

TEST(Buffer, line_lengths_drop_only_a_final_lf) {
  // VT, FF, CR, NEL, LS and PS also break lines, but unlike LF they count towards the length:
  // "a\rb" gives 2 and 1.
  const struct {
    std::string_view name;
    std::string_view text;
    std::vector<std::size_t> lens;
  } cases[] = {
      {"LF", "ab\n", {2, 0}},
      {"CR LF keeps the CR", "ab\r\ncd", {3, 2}},
      {"lone CR counts", "a\rb", {2, 1}},
      {"VT FF NEL LS PS count", "a\vb\fc\u0085d\u2028e\u2029", {2, 2, 2, 2, 2, 0}},
      {"multi-byte chars", "é中😀\nñ", {3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer b = Buffer::from_str(c.text);
    EXPECT_EQ(b.line_lens(), c.lens);
    // One past the last line has length 0.
    EXPECT_EQ(b.line_len_chars(c.lens.size()), 0u);
  }
}

TEST(Buffer, positions_and_offsets_convert_with_clamping) {
  const struct {
    std::string_view text;
    std::size_t line, col, offset;
  } to_offset[] = {
      {"ab\n", 0, 9, 2}, {"ab\n", 9, 9, 3}, {"ab\r\ncd", 0, 3, 3}, {"ab\r\ncd", 1, 1, 5},
      {"a\rb", 0, 2, 2}, {"a\rb", 1, 5, 3}, {"é\nñx", 1, 1, 3},    {"x\u2028yz", 1, 9, 4},
  };
  for (const auto& c : to_offset) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.line << "," << c.col);
    EXPECT_EQ(Buffer::from_str(c.text).pos_to_offset(c.line, c.col), c.offset);
  }
  const Buffer b = Buffer::from_str("ab\r\ncd\n");
  EXPECT_EQ(b.offset_to_pos(3), Pos(0, 3));
  EXPECT_EQ(b.offset_to_pos(4), Pos(1, 0));
  // The text has seven characters, so offset 7 lies after the final LF, on an empty third line.
  EXPECT_EQ(b.offset_to_pos(7), Pos(2, 0));
  EXPECT_EQ(b.offset_to_pos(99), Pos(2, 0));
  EXPECT_EQ(Buffer::from_str("ab\n").offset_to_pos(3), Pos(1, 0));
}

TEST(Buffer, slices_and_edits_clamp_their_ranges) {
  Buffer b = Buffer::from_str("abcdefg");
  // A reversed range is empty; its ends are not swapped. The same holds for delete_range below.
  EXPECT_EQ(b.slice(5, 2), "");
  EXPECT_EQ(b.slice(2, 100), "cdefg");
  b.delete_range(5, 2);
  EXPECT_EQ(b.text(), "abcdefg");
  b.insert(100, "x");
  EXPECT_EQ(b.text(), "abcdefgx");
  b.delete_range(2, 100);
  EXPECT_EQ(b.text(), "ab");
  b.set_text("é\na");
  EXPECT_EQ(b.char_at(0), U'é');
  // "é\na" has three characters in four bytes, so offset 3 is already the end.
  EXPECT_EQ(b.char_at(3), std::nullopt);
}

TEST(Buffer, byte_conversions_count_utf8) {
  const Buffer b = Buffer::from_str("éa\n中b");
  EXPECT_EQ(b.char_to_byte(1), 2u);
  EXPECT_EQ(b.char_to_byte(99), b.text().size());
  // The first line takes two bytes for é, one for a and one for the LF, so the next starts at byte
  // 4.
  EXPECT_EQ(b.line_to_byte(1), 4u);
  EXPECT_EQ(b.line_to_byte(b.len_lines()), b.text().size());
  EXPECT_EQ(b.char_to_line(3), 1u);
  EXPECT_EQ(b.char_to_line(99), 1u);
}

TEST(Buffer, current_word_prefix_walks_back_over_word_chars) {
  const Buffer b = Buffer::from_str("let foo_bar1\nx, ñandú2\n");
  // The ñ of the second line is at column 3, and the start is a column, not a byte. Right after a
  // blank the prefix is empty and starts at the caret. A line past the end gives an empty prefix
  // at 0.
  const struct {
    std::size_t line, col, start;
    std::string_view prefix;
  } cases[] = {
      {0, 12, 4, "foo_bar1"}, {0, 99, 4, "foo_bar1"}, {0, 3, 0, "let"}, {0, 4, 4, ""},
      {1, 9, 3, "ñandú2"},    {1, 2, 2, ""},          {7, 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << "," << c.col);
    const auto [start, prefix] = b.current_word_prefix(c.line, c.col);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(prefix, c.prefix);
  }
}
}  // namespace
