/*
 * Colours TOML, INI and YAML text one line at a time. by_line hands each line to a lambda, which
 * first settles whole-line cases such as a blank line or a comment, then marks the key or header,
 * and last scans the rest from left to right. The lambdas keep no state between lines, so a value
 * that runs over several lines is coloured as if each line stood alone. Spans are pushed in column
 * order, and skipped columns simply get none.
 */
#include <algorithm>

#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "scan.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
using namespace scan;

// Scans from the given column to the line end. A start at the line end is allowed and gives no
// spans.
std::vector<Span> valor_toml(Line line, std::size_t from) {
  std::vector<Span> out;
  for (std::size_t i = from; i < line.size();) {
    const char32_t c = line[i];
    if (c == U'"' || c == U'\'') {
      const std::size_t e = string_end(line, i);
      out.push_back({i, e, SpanKind::String});
      i = e;
    } else if (c == U'#') {
      out.push_back({i, line.size(), SpanKind::Comment});
      break;
    } else if (ascii_digit(c)) {
      // The wide character set keeps a date such as 1979-05-27T07:32:00Z in one span. A leading
      // sign is no digit, so -2 colours just the 2.
      const std::size_t e =
          run(line, i, [](char32_t x) { return ascii_digit(x) || ascii_alpha(x) || one_of(x, U"+-.:"); });
      out.push_back({i, e, SpanKind::Number});
      i = e;
    } else if (ascii_alpha(c) || alpha(c)) {
      const std::size_t e =
          run(line, i, [](char32_t x) { return ascii_alpha(x) || alnum(x) || one_of(x, U"_-"); });
      const Line w = line.substr(i, e - i);
      // Booleans share the Number kind, as there is no separate kind for constants here.
      out.push_back({i, e, w == U"true" || w == U"false" ? SpanKind::Number : SpanKind::Identifier});
      i = e;
    } else if (one_of(c, U"[]{},")) {
      out.push_back({i, i + 1, SpanKind::Punctuation});
      ++i;
    } else {
      // Blanks, signs and semicolons fall through uncoloured, so in INI "a = b ; c" the c is still
      // an Identifier.
      ++i;
    }
  }
  return out;
}

highlight::SpanLines toml(std::string_view text, bool ini) {
  return by_line(text, [ini](Line line, std::vector<Span>& out) {
    const std::size_t first = first_non_blank(line);
    if (first == line.size()) return;
    const char32_t c = line[first];
    // The ini flag matters just here, where a semicolon comes first on the line.
    if (c == U'#' || (ini && c == U';')) {
      out.push_back({first, line.size(), SpanKind::Comment});
      return;
    }
    std::size_t value_from = 0;
    if (c == U'[') {
      const std::size_t close = line.find(U']', first + 1);
      // Without a closing bracket the header takes the whole line, and the later scan starts at
      // the line end and adds nothing.
      const std::size_t end = close == Line::npos ? line.size() : close + 1;
      out.push_back({first, end, SpanKind::Type});
      value_from = end;
    } else if (const std::size_t eq = line.find(U'='); eq != Line::npos) {
      // The key span starts at column 0 and runs up to the equals sign, blanks included: "name =
      // 1" gives 0 to 5.
      out.push_back({0, eq, SpanKind::Function});
      out.push_back({eq, eq + 1, SpanKind::Operator});
      value_from = eq + 1;
    }
    // With neither header nor equals sign value_from is still 0, so a line inside a long array is
    // scanned whole.
    for (const Span& s : valor_toml(line, value_from)) out.push_back(s);
  });
}

highlight::SpanLines yaml(std::string_view text) {
  return by_line(text, [](Line line, std::vector<Span>& out) {
    std::size_t i = first_non_blank(line);
    if (i == line.size()) return;
    if (line[i] == U'#') {
      out.push_back({i, line.size(), SpanKind::Comment});
      return;
    }
    // A dash is a list marker just before a space or the line end, so "- - a" yields two markers
    // while "---" and "-1" yield none.
    while (i < line.size() && line[i] == U'-' && (i + 1 == line.size() || line[i + 1] == U' ')) {
      out.push_back({i, i + 1, SpanKind::Punctuation});
      i = run(line, i + 1, [](char32_t x) { return x == U' '; });
    }
    // The length test must come first, as it guards the reads at i + 1 and i + 2.
    if (i + 2 < line.size() && (line[i] == U'-' || line[i] == U'.') && line[i + 1] == line[i] &&
        line[i + 2] == line[i]) {
      out.push_back({i, line.size(), SpanKind::Punctuation});
      return;
    }
    for (std::size_t k = i; k < line.size(); ++k) {
      // A colon ends the key just before a blank or the line end, so in "a:b: 1" the key is "a:b".
      if (line[k] == U':' && (k + 1 == line.size() || line[k + 1] == U' ' || line[k + 1] == U'\t')) {
        out.push_back({i, k, SpanKind::Function});
        out.push_back({k, k + 1, SpanKind::Operator});
        i = k + 1;
        break;
      }
    }
    while (i < line.size()) {
      const char32_t c = line[i];
      if (c == U'"' || c == U'\'') {
        const std::size_t e = string_end(line, i);
        out.push_back({i, e, SpanKind::String});
        i = e;
      } else if (c == U'#' && (i == 0 || ws(line[i - 1]))) {
        // In "a#b" the hash follows a letter and starts no comment. The i == 0 test keeps i - 1
        // from wrapping.
        out.push_back({i, line.size(), SpanKind::Comment});
        return;
      } else if (c == U'&' || c == U'*') {
        const std::size_t e = run(line, i + 1, [](char32_t x) { return alnum(x) || one_of(x, U"_-"); });
        out.push_back({i, e, SpanKind::Type});
        i = e;
      } else if (ascii_digit(c)) {
        const std::size_t e =
            run(line, i, [](char32_t x) { return ascii_digit(x) || ascii_alpha(x) || one_of(x, U"-.:"); });
        out.push_back({i, e, SpanKind::Number});
        i = e;
      } else if (ascii_alpha(c) || alpha(c) || c == U'~') {
        // The first character is already accepted, so the run starts after it; this lets a lone
        // tilde form a word although the set lacks it.
        const std::size_t e = run(line, i + 1, [](char32_t x) { return alnum(x) || one_of(x, U"-._"); });
        static constexpr std::u32string_view kConstants[] = {U"yes",  U"no",    U"on",   U"off",
                                                             U"true", U"false", U"null", U"~"};
        const Line w = line.substr(i, e - i);
        const bool constant =
            std::find(std::begin(kConstants), std::end(kConstants), w) != std::end(kConstants);
        out.push_back({i, e, constant ? SpanKind::Number : SpanKind::Plain});
        i = e;
      } else {
        ++i;
      }
    }
  });
}
}  // namespace quorvel_widget_text_editor_core::sintaxis
