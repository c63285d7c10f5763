/*
 * Searches a text buffer for a needle and replaces what it finds. One function builds the full
 * list of non-overlapping matches, as character offset pairs in document order, and the others
 * choose from it. Next and previous search compare that list with the caret and wrap around at the
 * ends of the text. Replacing one match selects it and passes it on as a selection edit, while
 * replacing all rewrites the stretch from the first match to the last as a single edit.
 */
#include "quorvel_widget_text_editor_core/find.hpp"

#include <algorithm>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::find {
namespace {
using platform::unicode::to_utf32;

// Lower-cases char by char, remembering for every lower-case char the buffer char it came from, so a
// match found in the folded text maps back to buffer offsets even where one char folds to several.
struct Folded {
  std::u32string text;
  // One entry longer than text. For three characters whose middle one folds to two, it holds 0, 1,
  // 1, 2, 3.
  std::vector<std::size_t> origin;
};

Folded fold(std::u32string_view text) {
  Folded f;
  f.text.reserve(text.size());
  f.origin.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 0x80) {
      f.text.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
      f.origin.push_back(i);
      continue;
    }
    for (const char32_t l : platform::unicode::to_lower_char(c)) {
      f.text.push_back(l);
      f.origin.push_back(i);
    }
  }
  // The closing entry lets a match that ends with the text map its end offset like any other.
  f.origin.push_back(text.size());
  return f;
}

// True where a new buffer char begins. With origins 0, 1, 1, 2, 3 only index 2 fails, being the
// second half of a folded char; the closing entry passes.
bool starts_char(const Folded& f, std::size_t i) { return i == 0 || f.origin[i] != f.origin[i - 1]; }

Found to_found(const buffer::Buffer& b, const Match& m) {
  const auto [sl, sc] = b.offset_to_pos(m.first);
  const auto [el, ec] = b.offset_to_pos(m.second);
  return {{sl, sc}, {el, ec}};
}
}  // namespace

std::vector<Match> all_matches(const buffer::Buffer& b, const FindQuery& q) {
  std::vector<Match> out;
  if (q.needle.empty()) return out;
  const std::u32string text = to_utf32(b.text());
  const std::u32string needle = to_utf32(q.needle);
  if (q.case_sensitive) {
    // Resumes behind each match, so "aa" in "aaa" gives only (0, 2).
    for (std::size_t at = text.find(needle); at != std::u32string::npos;
         at = text.find(needle, at + needle.size())) {
      out.emplace_back(at, at + needle.size());
    }
    return out;
  }
  const Folded t = fold(text);
  const std::u32string n = fold(needle).text;
  for (std::size_t at = t.text.find(n); at != std::u32string::npos;) {
    const std::size_t end = at + n.size();
    // Only matches that cover whole buffer chars count.
    if (!starts_char(t, at) || !starts_char(t, end)) {
      // A rejected match uses up no text, so the search goes on one folded char later and can
      // still find one that overlaps it.
      at = t.text.find(n, at + 1);
      continue;
    }
    out.emplace_back(t.origin[at], t.origin[end]);
    at = t.text.find(n, end);
  }
  return out;
}

std::optional<Found> find_next(const buffer::Buffer& b, const FindQuery& q, const cursor::Cursor& c) {
  const std::vector<Match> matches = all_matches(b, q);
  if (matches.empty()) return std::nullopt;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  // A match that starts right at the caret counts as next; if none is left, the first match in the
  // text is taken.
  const auto it = std::find_if(matches.begin(), matches.end(), [&](const Match& m) { return m.first >= o; });
  return to_found(b, it == matches.end() ? matches.front() : *it);
}

std::optional<Found> find_prev(const buffer::Buffer& b, const FindQuery& q, const cursor::Cursor& c) {
  const std::vector<Match> matches = all_matches(b, q);
  if (matches.empty()) return std::nullopt;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  // The strict comparison skips a match ending at the caret. With matches (2, 5) and (8, 11),
  // caret 11 gives (2, 5), and caret 5 wraps to (8, 11).
  const auto it =
      std::find_if(matches.rbegin(), matches.rend(), [&](const Match& m) { return m.second < o; });
  return to_found(b, it == matches.rend() ? matches.back() : *it);
}

std::optional<ops::EditDelta> replace_next(buffer::Buffer& b, const FindQuery& q, cursor::Cursor& c,
                                           std::string_view replacement) {
  const auto found = find_next(b, q, c);
  if (!found) return std::nullopt;
  // Anchor at the start and caret at the end make the match the selection that the edit below
  // replaces.
  c.anchor = found->first;
  c.line = found->second.line;
  c.col = found->second.col;
  return ops::replace_selection(b, c, replacement);
}

std::optional<std::pair<ops::EditDelta, std::size_t>> replace_all(buffer::Buffer& b, const FindQuery& q,
                                                                  cursor::Cursor& c,
                                                                  std::string_view replacement) {
  const std::vector<Match> matches = all_matches(b, q);
  if (matches.empty()) return std::nullopt;
  const std::size_t start = matches.front().first;
  const std::size_t end = matches.back().second;
  std::string region;
  std::size_t prev = start;
  // Text between matches is copied unchanged: replacing "a" with "xy" in "a-b-a" builds "xy-b-xy"
  // for the range 0 to 5. The buffer stays untouched in this loop, so the match offsets remain
  // valid.
  for (const Match& m : matches) {
    region += b.slice(prev, m.first);
    region += replacement;
    prev = m.second;
  }
  ops::EditDelta d;
  d.before = c;
  d.pos = start;
  // Has to be read before the range is deleted; likewise the old cursor is saved above before c is
  // overwritten.
  d.removed = b.slice(start, end);
  b.delete_range(start, end);
  b.insert(start, region);
  // Offsets count characters while region is UTF-8 bytes, hence char_count. The caret ends up
  // behind the last replacement.
  const auto [line, col] =
      b.offset_to_pos(std::min(start + platform::unicode::char_count(region), b.len_chars()));
  c = {.anchor = std::nullopt, .line = line, .col = col, .desired_col = col};
  d.inserted = std::move(region);
  d.after = c;
  return std::pair{std::move(d), matches.size()};
}
}  // namespace quorvel_widget_text_editor_core::find
