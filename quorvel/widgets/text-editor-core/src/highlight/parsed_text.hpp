#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

namespace quorvel_widget_text_editor_core::highlight::detail {
/// One language's last parse on a thread: the tree, the text it was parsed from, and the span lines
/// already worked out for that tree. Edits reach the tree and a record of which bytes of the parsed text
/// they left alone; a later highlight of the edited text checks those bytes against the text it is
/// given and reparses incrementally. Lines are walked only when asked for: a reparse forgets them all,
/// since telling which lines a reparse left alone (tree-sitter's changed ranges) costs more on a large
/// file than walking the rows a view shows.
class ParsedText {
 public:
  /// Takes ownership of `tree`, parsed from `text`.
  ParsedText(TSTree* tree, std::string_view text);
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;
  ~ParsedText();

  /// Applies one edit of the text as it stands after the earlier ones; false, changing nothing, when
  /// the edit does not fit that text (the caller then drops the parse).
  bool edit(const InputEdit& e);
  /// Whether `text` is the parsed text with the edits applied: same length, and every byte that no
  /// edit touched is unchanged. Without edits, whether it is the parsed text itself.
  bool matches(std::string_view text) const;
  bool edited() const { return edited_; }
  /// The tree, edited to match; the parse reads it as the old tree.
  const TSTree* tree() const { return tree_; }

  /// Takes ownership of `tree`, the incremental reparse of `text` (which `matches`).
  void reparsed(TSTree* tree, std::string_view text);

  /// Span lines of lines [first, first + count) clamped to the text, walking the tree only for the
  /// lines not already known with this classifier.
  SpanLines lines(std::size_t first, std::size_t count, Classifier classify);

 private:
  /// A run of `len` bytes that sits at `from` in the parsed text and at `to` in the edited text.
  struct Kept {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t len = 0;
  };
  struct Line {
    bool known = false;
    std::vector<Span> spans;
  };

  /// Line starts of `text` found from those of the parsed text inside the kept runs and by a scan of
  /// the rest.
  std::vector<std::uint32_t> starts_of(std::string_view text) const;
  std::string_view line_text(std::size_t row) const;
  void walk_rows(Classifier classify, std::size_t first, std::size_t end);

  TSTree* tree_;
  std::string text_;
  /// Byte offset of the start of every line of `text_`.
  std::vector<std::uint32_t> starts_;
  /// One entry per line of `text_`.
  std::vector<Line> lines_;
  std::vector<Kept> kept_;
  std::size_t edited_len_;
  /// Lines of the text with the edits applied.
  std::size_t edited_lines_;
  Classifier classify_ = nullptr;
  bool edited_ = false;
};
}  // namespace quorvel_widget_text_editor_core::highlight::detail
