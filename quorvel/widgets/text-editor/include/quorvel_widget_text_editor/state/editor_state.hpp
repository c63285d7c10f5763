#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_text_editor/geometria/disposicion.hpp"
#include "quorvel_widget_text_editor/geometria/mapa_ajuste.hpp"
#include "quorvel_widget_text_editor/geometria/metricas.hpp"
#include "quorvel_widget_text_editor/geometria/viewport.hpp"
#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/clipboard.hpp"
#include "quorvel_widget_text_editor_core/cursor.hpp"
#include "quorvel_widget_text_editor_core/diagnostic.hpp"
#include "quorvel_widget_text_editor_core/find.hpp"
#include "quorvel_widget_text_editor_core/highlight/language.hpp"
#include "quorvel_widget_text_editor_core/highlight/span.hpp"
#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"
#include "quorvel_widget_text_editor_core/ops.hpp"
#include "quorvel_widget_text_editor_core/plegado.hpp"
#include "quorvel_widget_text_editor_core/undo.hpp"

namespace quorvel_widget_text_editor::state {
namespace core = quorvel_widget_text_editor_core;
using core::buffer::Buffer;
using core::cursor::Cursor;
using core::highlight::InputEdit;
using core::highlight::Language;
using core::highlight::SpanLines;

/// What a key or input-method event did.
enum class Resultado : std::uint8_t { TextoCambiado = 0, Manejado = 1, NoManejado = 2 };

using Instante = std::chrono::steady_clock::time_point;

struct EditorOptions {
  /// Written before commented lines; must outlive the state (a literal).
  std::string_view comment_prefix = "//";
  /// Indentation unit in columns.
  std::size_t indent_width = 2;
  /// Lines moved by PageUp and PageDown.
  std::size_t page_lines = 12;
  /// Indent with `indent_width` spaces, or with one tab.
  bool use_spaces = true;
  /// Enter is not handled, pasted line breaks become spaces, no automatic pairs.
  bool single_line = false;
  /// An opening bracket or quote also inserts its closer.
  bool auto_pairs = true;
};

/// An input-method composition in progress; `cursor_range` is a byte range inside `text`.
struct Preedit {
  std::string text{};
  std::optional<std::pair<std::size_t, std::size_t>> cursor_range{};
  friend bool operator==(const Preedit&, const Preedit&) = default;
};

/// The last span lines worked out for the whole text, with the version and language they are for.
struct HighlightCache {
  SpanLines spans{};
  std::uint64_t version = 0;
  Language language = Language::Text;
};

/// What the wrap map was built for.
struct ClaveAjuste {
  std::size_t columnas = 0;
  std::uint64_t version = 0;
  std::size_t lineas = 0;
  std::uint64_t pisos = 0;
  friend bool operator==(const ClaveAjuste&, const ClaveAjuste&) = default;
};

/// The model of one multi-cursor text editor: text, cursors, history, folds, soft wrap and scroll, and
/// the bookkeeping highlighting needs. Kept by value in its owner's model; UI thread only.
struct EditorState {
  Cursor cursor{};
  /// Never holds the primary cursor's caret after a multi-cursor operation.
  std::vector<Cursor> extra_cursors{};
  Buffer buffer{};
  core::undo::UndoStack undo{};
  EditorOptions options{};
  std::vector<core::Diagnostic> diagnostics{};
  /// Sorted, unique: lines no caret may rest on.
  std::vector<std::size_t> guard_lines{};
  /// Sorted, unique: header lines of the folded regions.
  std::vector<std::size_t> plegados{};
  /// Minimum visual rows per line, filled by the owner; used only with one entry per line.
  std::vector<std::size_t> pisos{};
  bool ajuste_activo = false;
  std::shared_ptr<const geometria::MapaAjuste> ajuste{};
  std::optional<ClaveAjuste> clave_ajuste{};
  std::size_t scroll_row = 0;
  float scroll_dy = 0;
  float scroll_x = 0;
  std::optional<Preedit> preedit{};
  mutable std::optional<HighlightCache> highlight_cache{};
  /// Edits not yet handed to the highlighter.
  mutable std::vector<InputEdit> pending_edits{};
  /// The text as last handed to the highlighter, kept so that each highlight reuses its storage.
  mutable std::string texto_resaltado{};
  /// Changes exactly when the text may have changed.
  std::uint64_t version = 0;
  std::optional<Instante> last_click{};
  std::pair<std::size_t, std::size_t> last_click_pos{0, 0};
  /// 1 to 3 along the single, double, triple click cycle.
  std::uint32_t click_count = 0;
  std::optional<std::pair<float, float>> drag_start{};
  std::pair<float, float> drag_delta{0, 0};
  /// Set by every handled key and pointer operation; the widget that reads it clears it.
  bool caret_movido = true;
  /// The text may hold a line break other than LF (a lone CR, VT, FF, NEL, LS, PS). Buffer lines then
  /// differ from the parser's rows, so edits drop the parse trees instead of describing themselves.
  bool saltos_ajenos = false;

  EditorState() = default;
  static EditorState with_options(EditorOptions options);

  // Text.
  std::string text() const { return buffer.text(); }
  bool is_empty() const { return buffer.is_empty(); }
  std::size_t line_count() const { return buffer.len_lines(); }
  /// Replaces the whole text: caret at its end, guard lines and history cleared.
  void set_text(std::string_view text);
  void select_all();
  bool has_selection() const { return cursor.has_selection(); }
  /// The primary selection's text; nothing when it is empty.
  std::optional<std::string> selected_text() const;
  /// The primary cursor, then the extra cursors in order.
  std::vector<Cursor> all_cursors() const;

  // Keys.
  Resultado apply_key(const quorvel_entrada::KeyEvent& event);
  /// One key through the bindings.
  Resultado apply_key_with_clipboard(const quorvel_entrada::KeyEvent& event,
                                     core::clipboard::Clipboard& clipboard);
  /// Records an edit the caller already made to the buffer: tree edit, undo entry, version.
  void registrar_edicion(core::ops::EditDelta delta);
  /// Removes extra cursors whose caret another cursor already has; the primary always stays.
  void dedupe_cursors();
  /// Inserts both chars at the primary caret, the caret between them, as one undo step. It leaves
  /// `version` to the caller, as the key that types an opening char moves it once for its change.
  void insert_pair(char32_t open, char32_t close);

  // Pointer and selection.
  void register_click_at(std::size_t line, std::size_t col, Instante now);
  void register_click(std::size_t line, std::size_t col);
  void click_en_at(const geometria::Viewport& viewport, float x, float y, Instante now);
  void click_en(const geometria::Viewport& viewport, float x, float y);
  /// Extends the primary selection to a pixel point.
  void arrastrar_a(const geometria::Viewport& viewport, float x, float y);
  /// A drag that began at (x, y) on a grid without wrap or folds; (dx, dy) is the movement since the last
  /// call.
  void pointer_drag(const geometria::EditorMetrics& metrics, float x, float y, float dx, float dy);
  void set_caret_at(std::size_t line, std::size_t col);
  void extend_selection_to(std::size_t line, std::size_t col);
  void select_word_at(std::size_t line, std::size_t col);
  void select_paragraph_at(std::size_t line, std::size_t col);
  /// A new extra cursor, unless some cursor already has its caret there.
  void add_cursor_at(std::size_t line, std::size_t col);

  // Input method.
  Resultado apply_ime_event(const quorvel_entrada::ImeEvent& event);

  // Guards and diagnostics.
  void set_guard_lines(std::vector<std::size_t> lines);
  bool is_guard_line(std::size_t line) const;
  /// Moves every cursor off guard lines, first up (direction < 0) or down.
  void snap_off_guards(std::int32_t direction);
  void set_diagnostics(std::vector<core::Diagnostic> list);

  // Folds.
  /// Unfolds a folded header, or folds the region starting at the line; false when there is none.
  bool alternar_pliegue(std::size_t line);
  /// Folds every outermost region.
  void plegar_todo();
  std::vector<core::plegado::Plegable> plegables() const;
  bool esta_plegado(std::size_t line) const;
  /// The hidden lines of each fold whose region is still there.
  std::vector<geometria::TramoPlegado> tramos_plegados() const;
  /// Unfolds every fold that hides the line.
  void revelar(std::size_t line);
  void revelar_caret();
  /// Moves a primary caret that a fold hides to the start of the fold's header.
  void rescatar_caret();
  bool hay_plegable_en(std::size_t line) const;
  std::optional<core::plegado::Plegable> plegable_en_linea(std::size_t line) const;
  /// Header lines of the blocks enclosing the line, outermost first, at most the innermost `max`.
  std::vector<std::size_t> lineas_pegajosas(std::size_t line, std::size_t max) const;

  // Replace and highlighting.
  bool reemplazar_siguiente(const core::find::FindQuery& query, std::string_view replacement);
  std::size_t reemplazar_todo(const core::find::FindQuery& query, std::string_view replacement);
  /// Span lines of the whole text, computed once per version and language; empty for plain text.
  SpanLines highlighted_spans(Language language) const;
  /// Lines [first, first + count) of `highlighted_spans`; the parsed languages reparse incrementally and
  /// walk only the lines asked for.
  SpanLines highlighted_spans_lines(Language language, std::size_t first, std::size_t count) const;

  // Geometry.
  /// Builds the wrap map for a pixel width, or keeps the current one while its key holds.
  void preparar_ajuste(float ancho, const geometria::EditorMetrics& metrics);
  void set_ajuste(bool on);
  bool alternar_ajuste();
  /// The rows of the current text with the current wrap map and folds.
  geometria::Disposicion disposicion(const geometria::EditorMetrics& metrics) const;
  core::cursor::Pos pos_en(const geometria::Viewport& viewport, float x, float y) const;
  void desplazar_px(const geometria::Viewport& viewport, float dy);
  /// Scrolls the least that shows the primary caret's row, with the viewport's row margin.
  void ensure_caret_visible(const geometria::Viewport& viewport);
  /// Line-based scroll that shows the caret in `n` visible lines.
  void ensure_caret_visible(std::size_t n);
  void scroll_by(std::int32_t lines);
  /// Moves every cursor by visual rows; false, doing nothing, unless soft wrap is on with a map.
  bool mover_renglones(std::int64_t rows, bool extend);
  /// Moves every cursor to its visual row's start or end; false unless soft wrap is on with a map.
  bool borde_de_renglon(bool to_start, bool extend);

 private:
  template <class Op>
  bool apply_edit_all(Op op, bool typing);
  template <class Move>
  void apply_move_all(Move move);
  Resultado named_key(quorvel_entrada::NamedKey key, const quorvel_entrada::Modifiers& m);
  Resultado command_char(char c, const quorvel_entrada::Modifiers& m, core::clipboard::Clipboard& clipboard);
  Resultado typed_text(const std::optional<std::string>& text);
  Resultado undo_step(bool redo);
  /// Tells the highlighter about an edit just applied to the buffer.
  void anotar(const core::ops::EditDelta& delta);
  /// A change the highlighter learns only by parsing again.
  void cambio_sin_descripcion(std::size_t pos, std::string_view inserted);
  void snap_cursor(Cursor& c, std::int32_t direction) const;
  core::plegado::Proveedor linea_o_nada() const;
};

/// The parser's edit record of a delta already applied to the buffer: bytes and (row, byte column)
/// points of its start and of the old and new ends.
InputEdit compute_input_edit(const Buffer& buffer, const core::ops::EditDelta& delta);
}  // namespace quorvel_widget_text_editor::state
