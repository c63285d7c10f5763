/*
 * Runs find and replace on the buffer and serves highlight spans for the whole text or for a range
 * of lines. Both span methods share one cache, keyed by text version and language. On a miss, the
 * pending edits are handed to the highlighter first, then the buffer text is read and highlighted.
 */
#include <utility>

#include "quorvel_widget_text_editor/state/editor_state.hpp"
#include "quorvel_widget_text_editor_core/highlight/highlighter.hpp"

namespace quorvel_widget_text_editor::state {
namespace hl = core::highlight;

namespace {
bool parsed_language(Language language) { return language == Language::Rust || language == Language::Python; }
}  // namespace

bool EditorState::reemplazar_siguiente(const core::find::FindQuery& query, std::string_view replacement) {
  if (query.needle.empty()) return false;
  std::optional<core::ops::EditDelta> delta = core::find::replace_next(buffer, query, cursor, replacement);
  if (!delta) return false;
  registrar_edicion(std::move(*delta));
  return true;
}

std::size_t EditorState::reemplazar_todo(const core::find::FindQuery& query, std::string_view replacement) {
  if (query.needle.empty()) return 0;
  auto replaced = core::find::replace_all(buffer, query, cursor, replacement);
  if (!replaced) return 0;
  registrar_edicion(std::move(replaced->first));
  // Replacing across the whole text can bring several carets to the same place.
  dedupe_cursors();
  return replaced->second;
}

SpanLines EditorState::highlighted_spans(Language language) const {
  if (language == Language::Text) return {};
  if (highlight_cache && highlight_cache->version == version && highlight_cache->language == language) {
    return highlight_cache->spans;
  }
  // The exchange leaves the list empty, so the next call does not hand the same edits over again.
  hl::apply_pending_edits(language, std::exchange(pending_edits, {}));
  buffer.text_into(texto_resaltado);
  // Stored with the version it was worked out from: a later version or another language misses and
  // replaces it.
  highlight_cache = HighlightCache{hl::Highlighter{language}.highlight(texto_resaltado), version, language};
  return highlight_cache->spans;
}

SpanLines EditorState::highlighted_spans_lines(Language language, std::size_t first,
                                               std::size_t count) const {
  if (language == Language::Text) return {};
  if (highlight_cache && highlight_cache->version == version && highlight_cache->language == language) {
    return hl::slice_lines(highlight_cache->spans, first, count);
  }
  // The line tokenizers carry their state from the first line on: the whole text is worked out anyway.
  if (!parsed_language(language)) return hl::slice_lines(highlighted_spans(language), first, count);
  // This result is not cached: the cached spans stand for the whole text, and a range in their
  // place would be sliced wrongly by later calls.
  hl::apply_pending_edits(language, std::exchange(pending_edits, {}));
  buffer.text_into(texto_resaltado);
  return hl::Highlighter{language}.highlight_lines(texto_resaltado, first, count);
}
}  // namespace quorvel_widget_text_editor::state
