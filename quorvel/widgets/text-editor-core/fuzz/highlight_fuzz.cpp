#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/highlight/highlighter.hpp"
#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

namespace hl = quorvel_widget_text_editor_core::highlight;

// Highlights the input (valid UTF-8 after the first byte, which picks the language) and checks that every
// line's spans are gapless and end at the line's length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!platform::unicode::is_valid_utf8(text)) return 0;
  const auto language = static_cast<hl::Language>(data[0] % hl::kLanguageCount);
  // Each input is a new text, not an edit of the last one: parse it from scratch.
  hl::invalidate_tree_cache(language);
  const hl::SpanLines lines = hl::Highlighter{language}.highlight(text);
  const auto raw = hl::iterate_lines(text);
  if (lines.size() != raw.size()) std::abort();
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::size_t at = 0;
    if (lines[l].empty()) std::abort();
    for (const hl::Span& s : lines[l]) {
      if (s.start != at || s.end < s.start) std::abort();
      at = s.end;
    }
    if (at != platform::unicode::char_count(raw[l])) std::abort();
  }
  return 0;
}
