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
/// already worked out for it. Edits reach the tree, the line cache and a record of which bytes of the
/// parsed text they left alone; a later highlight of the edited text reparses incrementally, checks
/// those bytes against the text it is given and re-walks only the lines that changed or were never
/// asked for.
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

  /// Takes ownership of `tree`, the incremental reparse of `text` (which `matches`); the lines whose
  /// structure or text changed are forgotten.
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

  void index_lines();
  void forget_rows(std::uint32_t first, std::uint32_t last);
  std::string_view line_text(std::size_t row) const;
  void walk_rows(Classifier classify, std::size_t first, std::size_t end);

  TSTree* tree_;
  std::string text_;
  /// Byte offset of the start of every line of `text_`.
  std::vector<std::uint32_t> starts_;
  /// One entry per line of the edited text.
  std::vector<Line> lines_;
  std::vector<Kept> kept_;
  std::size_t edited_len_;
  Classifier classify_ = nullptr;
  bool edited_ = false;
};
}  // namespace quorvel_widget_text_editor_core::highlight::detail
