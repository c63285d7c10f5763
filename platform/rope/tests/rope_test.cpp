/*
 * Checks the rope against a UTF-32 string that answers the same questions by plain scanning.
 * RopeRandomEdits applies each edit to both and then calls expect_matches, starting from texts of
 * several sizes. The other tests fix single cases: kinds of line break, CR LF pairs at chunk
 * seams, copies, chunk visits and range errors. Random choices come from seeded generators, so a
 * reported seed and step can be replayed.
 */
#include "platform/rope/rope.hpp"

#include <algorithm>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unicode/utf8.hpp"

namespace {
using platform::rope::Lines;
using platform::rope::Rope;
using platform::unicode::to_utf32;
using platform::unicode::to_utf8;

// The plain model: a UTF-32 string and its line starts, computed the obvious way.
struct Model {
  std::u32string text;

  // The leading 0 gives one entry per line, so the size is the number of breaks plus one.
  std::vector<std::size_t> line_starts() const {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
        starts.push_back(i + 2);
        // With the loop's own step this passes both chars of the pair, so the LF is not counted
        // again.
        ++i;
      } else if (c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
                 c == 0x2029) {
        starts.push_back(i + 1);
      }
    }
    return starts;
  }
  std::string utf8(std::size_t a, std::size_t b) const { return *to_utf8(text.substr(a, b - a)); }
};

void expect_matches(const Rope& rope, const Model& model, std::mt19937_64& rng, bool every_index) {
  const std::size_t n = model.text.size();
  const std::vector<std::size_t> starts = model.line_starts();
  const std::string whole = model.utf8(0, n);
  // byte_of[c] is the byte offset of char c, with one more entry for the end of the text: "aé中"
  // gives 0, 1, 3, 6.
  std::vector<std::size_t> byte_of{0};
  for (const char32_t c : model.text)
    byte_of.push_back(byte_of.back() + (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4));
  const auto bytes = [&](std::size_t a, std::size_t b) {
    return whole.substr(byte_of[a], byte_of[b] - byte_of[a]);
  };
  ASSERT_EQ(rope.len_chars(), n);
  ASSERT_EQ(rope.len_bytes(), whole.size());
  ASSERT_EQ(rope.len_lines(), starts.size());
  ASSERT_EQ(rope.to_string(), whole);

  std::vector<std::size_t> chars;
  std::vector<std::size_t> lines;
  if (every_index) {
    for (std::size_t c = 0; c <= n; ++c) chars.push_back(c);
    for (std::size_t l = 0; l < starts.size(); ++l) lines.push_back(l);
  } else {
    for (int k = 0; k < 64; ++k) chars.push_back(rng() % (n + 1));
    for (int k = 0; k < 32; ++k) lines.push_back(rng() % starts.size());
    // Random picks could miss the end of the text and the last line, so both are added each time.
    chars.push_back(n);
    lines.push_back(starts.size() - 1);
  }
  for (const std::size_t c : chars) {
    // upper_bound finds the first line start past c, and the line before that one holds c: with
    // starts 0 and 4, c = 3 gives 1 - 1 = 0.
    const std::size_t line =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), c) - starts.begin()) - 1;
    ASSERT_EQ(rope.char_to_byte(c), byte_of[c]) << "char " << c;
    ASSERT_EQ(rope.char_to_line(c), line) << "char " << c;
    // n is a valid offset but has no char to read.
    if (c < n) {
      ASSERT_EQ(rope.char_at(c), model.text[c]) << "char " << c;
    }
    // Slices can reach 3000 chars, more than the 1024 bytes a leaf may hold, so they can cross
    // several seams.
    const std::size_t b = c + rng() % (std::min<std::size_t>(n - c, 3000) + 1);
    ASSERT_EQ(rope.slice(c, b), bytes(c, b)) << "chars " << c << ".." << b;
  }
  for (const std::size_t l : lines) {
    const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : n;
    ASSERT_EQ(rope.line_to_char(l), starts[l]) << "line " << l;
    ASSERT_EQ(rope.line_to_byte(l), byte_of[starts[l]]) << "line " << l;
    ASSERT_EQ(rope.line(l), bytes(starts[l], end)) << "line " << l;
  }
  ASSERT_EQ(rope.line_to_char(starts.size()), n);
  ASSERT_EQ(rope.line_to_byte(starts.size()), whole.size());
}

std::u32string random_text(std::mt19937_64& rng, std::size_t len) {
  // Heavy on CR and LF so that CR LF pairs meet chunk seams often.
  static constexpr char32_t kAlphabet[] = {U'a',  U'b',    U' ', U'\r', U'\n', U'\r',  U'\n', U'é',
                                           U'中', 0x1F600, 0x0B, 0x0C,  0x85,  0x2028, 0x2029};
  std::u32string s;
  for (std::size_t i = 0; i < len; ++i) s.push_back(kAlphabet[rng() % std::size(kAlphabet)]);
  return s;
}

// Of 100 rolls, 70 give 1 to 4 chars, 25 give 0 to 199 and 5 give anything below big, which mixes
// edits inside a leaf with ones that split or drop many. A length of 0 tests the empty edit; big
// is a divisor and must not be 0.
std::size_t random_len(std::mt19937_64& rng, std::size_t big) {
  const auto roll = rng() % 100;
  if (roll < 70) return 1 + rng() % 4;
  if (roll < 95) return rng() % 200;
  return rng() % big;
}

struct Regime {
  std::string_view name;
  std::uint64_t seeds;
  int steps;
  std::size_t big;          // largest piece inserted or removed at once
  std::size_t start_chars;  // text the rope is built from
};

// GoogleTest finds this function by argument-dependent lookup and so reports the regime by name,
// not as raw bytes.
void PrintTo(const Regime& r, std::ostream* os) { *os << r.name; }

class RopeRandomEdits : public testing::TestWithParam<Regime> {};

TEST_P(RopeRandomEdits, matches_a_plain_string) {
  const Regime& r = GetParam();
  for (std::uint64_t seed = 1; seed <= r.seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    Model model{random_text(rng, r.start_chars)};
    Rope rope = Rope::from_str(model.utf8(0, model.text.size()));
    for (int step = 0; step < r.steps; ++step) {
      const std::size_t n = model.text.size();
      // A removal draws its start with rng() % n, so an empty text has to take the insert branch.
      if (n == 0 || rng() % 100 < 55) {
        const std::size_t at = rng() % (n + 1);
        const std::u32string piece = random_text(rng, random_len(rng, r.big));
        model.text.insert(at, piece);
        rope.insert(at, *to_utf8(piece));
      } else {
        const std::size_t a = rng() % n;
        const std::size_t b = std::min(n, a + random_len(rng, r.big));
        model.text.erase(a, b - a);
        rope.remove(a, b);
      }
      // Trying every index after each step costs more as the text grows, so it stops at 300 chars
      // and larger texts are sampled.
      expect_matches(rope, model, rng, model.text.size() <= 300);
      // An ASSERT in expect_matches returns only from that function, so the failure is looked for
      // here to stop the run and name the step.
      if (testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "after step " << step;
        return;
      }
    }
  }
}

// The last regime starts with at least 300,000 bytes and so at least 391 leaves. from_str puts
// those under 25 parents, then 2, then a root, so edits there pass through several internal
// levels.
INSTANTIATE_TEST_SUITE_P(Regimes, RopeRandomEdits,
                         testing::Values(Regime{"small_texts", 30, 120, 60, 0},
                                         Regime{"many_chunks", 4, 250, 4000, 20000},
                                         Regime{"deep_tree", 2, 100, 60000, 300000}),
                         [](const testing::TestParamInfo<Regime>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(Rope, counts_every_kind_of_line_break) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text", "", {""}},
      {"no break", "abc", {"abc"}},
      {"LF", "a\nb", {"a\n", "b"}},
      {"CR LF is one break", "a\r\nb", {"a\r\n", "b"}},
      {"lone CR", "a\rb", {"a\r", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a\n", "\r", "b"}},
      {"CR CR LF is two breaks", "\r\r\n", {"\r", "\r\n", ""}},
      {"VT and FF", "a\vb\fc", {"a\v", "b\f", "c"}},
      {"NEL", "a\u0085b", {"a\u0085", "b"}},
      {"LS and PS", "a\u2028b\u2029", {"a\u2028", "b\u2029", ""}},
      {"final break gives an empty last line", "ab\n", {"ab\n", ""}},
      {"other controls are not breaks",
       "a\tb\x1c"
       "c\u00a0d",
       {"a\tb\x1c"
        "c\u00a0d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rope rope = Rope::from_str(c.text);
    std::vector<std::string> got;
    Lines lines(rope);
    for (std::string line; lines.next(line);) got.push_back(line);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(rope.len_lines(), c.lines.size());
  }
}

TEST(Rope, an_offset_inside_a_crlf_is_on_the_cr_line) {
  const Rope rope = Rope::from_str("ab\r\ncd");
  EXPECT_EQ(rope.char_to_line(2), 0u);
  // Offset 3 lies between the CR and the LF; the break is complete only at 4.
  EXPECT_EQ(rope.char_to_line(3), 0u);
  EXPECT_EQ(rope.char_to_line(4), 1u);
  EXPECT_EQ(rope.line_to_char(1), 4u);
  // The text has two lines, so 2 is one past the last and gives the char count.
  EXPECT_EQ(rope.line_to_char(2), 6u);
}

TEST(Rope, keeps_crlf_whole_when_edits_meet_at_chunk_seams) {
  // Long runs of CR LF cut into many chunks; every insert of an LF after a CR, or removal between them,
  // must keep the break count of the model.
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    Model model;
    // Each seven chars are CR, LF and five x. The 6000 bytes are cut into 8 leaves, which gives
    // single-char edits seams to meet.
    for (int i = 0; i < 6000; ++i) model.text += (i % 7 == 0) ? U"\r" : (i % 7 == 1 ? U"\n" : U"x");
    Rope rope = Rope::from_str(model.utf8(0, model.text.size()));
    for (int step = 0; step < 400; ++step) {
      const std::size_t at = rng() % (model.text.size() + 1);
      const auto roll = rng() % 3;
      if (roll == 0) {
        model.text.insert(at, U"\r");
        rope.insert(at, "\r");
      } else if (roll == 1) {
        model.text.insert(at, U"\n");
        rope.insert(at, "\n");
      } else if (at < model.text.size()) {
        model.text.erase(at, 1);
        rope.remove(at, at + 1);
      }
      // A pair split over two leaves would show up here as one break too many. The full
      // comparison, at every index, runs once after all the steps.
      ASSERT_EQ(rope.len_lines(), model.line_starts().size()) << "step " << step;
    }
    expect_matches(rope, model, rng, true);
  }
}

TEST(Rope, copies_are_independent) {
  // 5001 bytes need more than one leaf, so the copy has to cover internal nodes as well.
  Rope a = Rope::from_str(std::string(5000, 'x') + "\n");
  const Rope b = a;
  a.insert(10, "yy\n");
  a.remove(0, 3);
  EXPECT_EQ(b.to_string(), std::string(5000, 'x') + "\n");
  EXPECT_EQ(b.len_lines(), 2u);
  EXPECT_EQ(a.len_lines(), 3u);
  Rope moved = std::move(a);
  // Three chars went in and three came out, so the count is back at 5001.
  EXPECT_EQ(moved.len_chars(), 5001u);
}

TEST(Rope, chunks_rebuild_the_text) {
  std::string text;
  // The lines hold two-byte and three-byte chars and a CR LF, all of which a chunk cut has to
  // leave whole.
  for (int i = 0; i < 3000; ++i) text += "línea ☃\r\n";
  const Rope rope = Rope::from_str(text);
  std::string joined;
  std::size_t chunks = 0;
  rope.for_each_chunk([&](std::string_view chunk) {
    joined += chunk;
    ++chunks;
  });
  EXPECT_EQ(joined, text);
  EXPECT_GT(chunks, 1u);
  EXPECT_EQ(rope.len_lines(), 3001u);
}

TEST(RopeDeathTest, stops_on_an_index_out_of_range) {
  // The threadsafe style runs each statement in a newly started copy of the test program, not in a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Rope rope = Rope::from_str("abc");
  // The limits differ: offset 3 is the end of the text and valid here, while char_at needs a char
  // and rejects it. With a single line, line_to_char accepts 0 and 1.
  EXPECT_EXIT((void)rope.char_to_byte(4), testing::ExitedWithCode(101), "rope index out of range");
  EXPECT_EXIT((void)rope.line_to_char(3), testing::ExitedWithCode(101), "rope index out of range");
  EXPECT_EXIT((void)rope.char_at(3), testing::ExitedWithCode(101), "rope index out of range");
  // rope is const, so a temporary copy takes the call; its range runs backwards.
  EXPECT_EXIT(Rope(rope).remove(2, 1), testing::ExitedWithCode(101), "rope index out of range");
}
}  // namespace
