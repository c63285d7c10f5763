/*
 * Assigns highlight spans to unified diffs and to WebAssembly text. The diff half works on whole
 * lines: the prefix picks one kind and one span covers the line. The other half scans each line
 * left to right through by_line, carrying nothing from one line to the next. Each pass picks an
 * exclusive end `e` and a kind, pushes the span and resumes at `e`, so the spans touch and leave
 * no gap.
 */
#include <algorithm>

#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "scan.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
using namespace scan;

highlight::SpanLines diff(std::string_view text) {
  highlight::SpanLines out;
  for (const std::string_view l : highlight::iterate_lines(text)) {
    SpanKind kind = SpanKind::Plain;
    // The three-character headers must be tested before the single signs: "+++ b/f" also starts
    // with "+" and would otherwise become String.
    if (l.starts_with("+++") || l.starts_with("---")) {
      kind = SpanKind::Keyword;
    } else if (l.starts_with("@@")) {
      kind = SpanKind::Function;
    } else if (l.starts_with("+")) {
      kind = SpanKind::String;
    } else if (l.starts_with("-")) {
      kind = SpanKind::Number;
    } else if (l.starts_with("diff ") || l.starts_with("index ")) {
      kind = SpanKind::Type;
    }
    // Span ends count characters, not bytes: "+é" takes three UTF-8 bytes but yields 0..2. An
    // empty line still gets one span, 0..0, keeping one entry per line.
    out.push_back({{0, platform::unicode::char_count(l), kind}});
  }
  return out;
}

highlight::SpanLines wat(std::string_view text) {
  const auto ident_char = [](char32_t x) {
    return ascii_alpha(x) || ascii_digit(x) || one_of(x, U"!#$%&'*+-./:<=>?@\\^_`|~");
  };
  return by_line(text, [&](Line line, std::vector<Span>& out) {
    static constexpr std::u32string_view kKeywords[] = {
        U"module", U"func",     U"param",  U"result", U"local",        U"global", U"import",
        U"export", U"memory",   U"data",   U"table",  U"elem",         U"type",   U"start",
        U"block",  U"loop",     U"if",     U"then",   U"else",         U"end",    U"br",
        U"br_if",  U"br_table", U"return", U"call",   U"call_indirect"};
    static constexpr std::u32string_view kTypes[] = {U"i32",  U"i64",     U"f32",       U"f64",
                                                     U"v128", U"funcref", U"externref", U"anyref"};
    const auto listed = [](auto& list, Line w) {
      return std::find(std::begin(list), std::end(list), w) != std::end(list);
    };
    for (std::size_t i = 0; i < line.size();) {
      const char32_t c = line[i];
      const char32_t next = i + 1 < line.size() ? line[i + 1] : 0;
      // The defaults describe a one-character operator, so an unmatched character still moves the
      // scan forward.
      std::size_t e = i + 1;
      SpanKind kind = SpanKind::Operator;
      if (ws(c)) {
        e = run(line, i, ws);
        kind = SpanKind::Plain;
      } else if (c == U'"') {
        e = string_end(line, i);
        kind = SpanKind::String;
      } else if (c == U'$') {
        e = run(line, i + 1, ident_char);
        kind = SpanKind::Identifier;
      } else if (c == U'(' || c == U')') {
        kind = SpanKind::Punctuation;
      } else if (ascii_digit(c) || (c == U'-' && ascii_digit(next))) {
        // Starting at i + 1 steps over a leading minus, which the predicate rejects. "-0x1F"
        // becomes one span, 0..5.
        e = run(line, i + 1, [](char32_t x) { return hex_digit(x) || x == U'.' || x == U'x'; });
        kind = SpanKind::Number;
      } else if (c == U';' && next == U';') {
        e = line.size();
        kind = SpanKind::Comment;
      } else if (ascii_alpha(c) || c == U'_') {
        e = run(line, i, ident_char);
        const Line w = line.substr(i, e - i);
        // The run accepts dots, so "i32.add" arrives as one word, matches neither list and becomes
        // Function, while plain "i32" is a Type. Likewise "local" is a Keyword but "local.get" is
        // a Function.
        kind = listed(kKeywords, w)         ? SpanKind::Keyword
               : listed(kTypes, w)          ? SpanKind::Type
               : w.find(U'.') != Line::npos ? SpanKind::Function
                                            : SpanKind::Identifier;
      }
      out.push_back({i, e, kind});
      i = e;
    }
  });
}
}  // namespace quorvel_widget_text_editor_core::sintaxis
