/*
 * Turns CSS text for font families, font features and font variations into typed lists, and merges
 * a partial style change into a full style. The three parsers share one path: the text is cut at
 * commas outside quotes, then each entry is trimmed and read on its own. An entry that gives no
 * usable value is skipped and its neighbours are kept, so bad input shows up as a shorter list and
 * not as an error. The helpers work on views into the caller's string; the results own their data.
 */
#include "platform/textlayout/style.hpp"

#include <charconv>

namespace platform::textlayout {
namespace {
constexpr std::string_view kGenerics[] = {"serif",     "sans-serif", "monospace", "cursive",
                                          "fantasy",   "system-ui",  "emoji",     "math"};

// Form feed counts as white space but vertical tab does not, as in CSS. Unlike std::isspace, the
// result does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes outside A to Z pass through, so UTF-8 sequences stay intact and non-ASCII letters are
// compared exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

/// Splits at commas outside quotes.
std::vector<std::string_view> split_list(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  // Holds the quote character that is open, or 0. A quote of the other kind inside it is plain
  // text, so the comma in "it's, so" does not split.
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      out.push_back(s.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // The last piece is added even when it is empty: "a," gives "a" and "", and empty input gives
  // one empty entry. The callers skip such entries.
  out.push_back(s.substr(begin));
  return out;
}

/// A quoted four-character tag at the front of `entry`; the rest follows in `rest`.
std::optional<std::uint32_t> take_tag(std::string_view entry, std::string_view& rest) {
  entry = trim(entry);
  // Six bytes are the least a tag can take: two quotes and four characters. The closing quote must
  // match the opening one and sit at index 5, so shorter or longer tags fail.
  if (entry.size() < 6 || (entry[0] != '"' && entry[0] != '\'') || entry[5] != entry[0]) return std::nullopt;
  std::uint32_t tag = 0;
  for (std::size_t i = 1; i <= 4; ++i) {
    const auto c = static_cast<unsigned char>(entry[i]);
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    // The first character ends up in the highest byte: "wght" becomes 0x77676874.
    tag = (tag << 8) | c;
  }
  rest = trim(entry.substr(6));
  return tag;
}

std::optional<float> parse_number(std::string_view s) {
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Checking the end pointer rejects trailing text: "12px" stops after the 2 and gives no value.
  if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

FontStack parse_font_stack(std::string_view css) {
  FontStack stack;
  for (std::string_view entry : split_list(css)) {
    entry = trim(entry);
    if (entry.empty()) continue;
    if (entry.size() >= 2 && (entry.front() == '"' || entry.front() == '\'') && entry.back() == entry.front()) {
      const std::string_view name = trim(entry.substr(1, entry.size() - 2));
      // A quoted name is never compared with the generic keywords, so "serif" in quotes is a
      // family of that name. Blanks inside the quotes are kept as written.
      if (!name.empty()) stack.push_back({std::string(name), false});
      continue;
    }
    bool generic = false;
    for (const std::string_view g : kGenerics) {
      if (iequals(entry, g)) {
        // Stores the table's spelling, so SERIF in the input becomes serif and later lookups need
        // not fold case.
        stack.push_back({std::string(g), true});
        generic = true;
        break;
      }
    }
    if (generic) continue;
    // Bare names: runs of blanks between words count as one.
    std::string name;
    bool blank = false;
    for (const char c : entry) {
      if (is_space(c)) {
        blank = true;
        continue;
      }
      // The blank is written when the next word starts, which turns a run of several into one
      // space.
      if (blank && !name.empty()) name.push_back(' ');
      blank = false;
      name.push_back(c);
    }
    stack.push_back({std::move(name), false});
  }
  return stack;
}

std::vector<FontFeature> parse_feature_settings(std::string_view css) {
  std::vector<FontFeature> out;
  if (iequals(trim(css), "normal")) return out;
  for (const std::string_view entry : split_list(css)) {
    std::string_view rest;
    const auto tag = take_tag(entry, rest);
    if (!tag) continue;
    std::uint32_t value = 1;
    if (rest.empty() || iequals(rest, "on")) {
      value = 1;
    } else if (iequals(rest, "off")) {
      value = 0;
    } else {
      // The target is unsigned, so a negative number fails to parse, and one above 32 bits is
      // reported as out of range. Either way the entry is dropped.
      const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      if (r.ec != std::errc{} || r.ptr != rest.data() + rest.size()) continue;
    }
    out.push_back({*tag, value});
  }
  return out;
}

std::vector<FontVariation> parse_variation_settings(std::string_view css) {
  std::vector<FontVariation> out;
  if (iequals(trim(css), "normal")) return out;
  for (const std::string_view entry : split_list(css)) {
    std::string_view rest;
    const auto tag = take_tag(entry, rest);
    if (!tag) continue;
    // Unlike a feature, a variation has no default value: a tag with nothing after it fails here
    // and is skipped.
    const auto value = parse_number(rest);
    if (!value) continue;
    out.push_back({*tag, *value});
  }
  return out;
}

// Fields that are not set leave the style alone, so changes applied in turn let the last one win
// field by field. Lists such as the stack, features and variations are replaced whole, not merged.
void StyleChange::apply_to(Style& s) const {
  if (size) s.size = *size;
  if (line_height) s.line_height = *line_height;
  if (weight) s.weight = *weight;
  if (italic) s.italic = *italic;
  if (stack) s.stack = *stack;
  if (underline) s.underline = *underline;
  if (strikethrough) s.strikethrough = *strikethrough;
  if (letter_spacing) s.letter_spacing = *letter_spacing;
  if (word_spacing) s.word_spacing = *word_spacing;
  if (overflow_anywhere) s.overflow_anywhere = *overflow_anywhere;
  if (features) s.features = *features;
  if (variations) s.variations = *variations;
  if (width) s.width = *width;
  if (brush) s.brush = *brush;
}
}  // namespace platform::textlayout
