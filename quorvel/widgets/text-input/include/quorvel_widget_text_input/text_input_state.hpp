#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_scroll/celda.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"
#include "quorvel_widget_text_editor_core/clipboard.hpp"
#include "quorvel_widget_text_input/evento.hpp"
#include "quorvel_widget_text_input/metricas.hpp"
#include "quorvel_widget_text_input/metricas_compartidas.hpp"

namespace quorvel_widget_text_input {
using quorvel_widget_scroll::Celda;
using quorvel_widget_text_editor::state::EditorState;
using quorvel_widget_text_editor::state::Instante;
using quorvel_widget_text_editor::state::Resultado;
using quorvel_widget_text_editor_core::clipboard::Clipboard;

/// The state of one text field, kept by value in an application model: an editor configured as a
/// single-line, multi-line or masked field, and the cells its view writes while painting (the box
/// width) that pointer mapping and scrolling read at the next event. Copies share the cells. UI thread.
struct TextInputState {
  EditorState editor = EditorState::with_options(opciones(true));
  /// Pixel x from the start of the caret's row kept across vertical moves of a multi-line field.
  std::optional<float> preferred_x{};
  /// Width of the field's box as last painted; 0 until then.
  Celda<float> box_width{};
  /// Vertical scroll of a multi-line field, added to pointer y.
  Celda<float> scroll_y{};
  /// Metrics of the multi-line geometry; single-line measuring always uses the default metrics.
  MetricasCompartidas metricas_compartidas{};
  /// Milliseconds of the last activity, as the owner stamped it.
  Celda<std::uint64_t> actividad{};
  /// Running pointer position of the current drag: the press plus every movement since.
  std::pair<float, float> drag_pos{0, 0};
  /// Every char shows as "•"; the text never leaves the field through the clipboard or accessibility.
  bool masked = false;
  bool dragging = false;

  /// A single-line field.
  TextInputState() = default;
  static TextInputState multiline();
  /// A single-line field that shows bullets.
  static TextInputState masked_input();

  // Text and editing, on the primary cursor.
  std::string text() const { return editor.text(); }
  bool is_empty() const { return editor.is_empty(); }
  void select_all() { editor.select_all(); }
  /// Empties the field; the undo history goes too.
  void clear();
  /// Appends `s` and puts the caret at the end, resetting the undo history.
  void push_str(std::string_view s);
  /// Removes and returns the last char; nothing on an empty field.
  std::optional<char32_t> pop();
  /// Replaces the selection (or inserts at the caret) by `s` as one undo step; nothing for "".
  void insertar(std::string_view s);
  /// Deletes the selection as one undo step; false, changing nothing, without one.
  bool borrar_seleccion();
  /// One key through the editor's bindings with no clipboard; false when it was not handled.
  bool apply_key(const quorvel_entrada::KeyEvent& key);
  bool apply_key_with_clipboard(const quorvel_entrada::KeyEvent& key, Clipboard& clipboard);
  bool apply_ime(const quorvel_entrada::ImeEvent& event);
  /// The text, or one "•" per char of it when masked.
  std::string display_text() const;

  // Cells and metrics.
  std::uint64_t actividad_ms() const { return actividad.get(); }
  void marcar_actividad(std::uint64_t ms) const { actividad.set(ms); }
  /// Stores a positive width, else 0.
  void fijar_ancho_caja(float w) const;
  Metricas metricas() const { return metricas_compartidas.copia(); }
  /// Replaces the metrics unless they are equal to the stored ones.
  void set_metricas(const Metricas& m) const { metricas_compartidas.reemplazar(m); }
  void aplicar_metricas(const Metricas& m) const { set_metricas(m); }
  /// Width of one "0" in the state's metrics.
  float ancho_caracter() const;

  // Single-line pointer: line 0 of the text, x relative to the field.
  std::size_t col_at_x(float x) const;
  void pointer_click(float x);
  void pointer_click_at(float x, Instante now);
  void pointer_drag(float x);
  /// Horizontal scroll of display text `d` that keeps the caret in the last painted box; 0 when all fits.
  float scroll_x(std::string_view d) const;
  /// Whether the event was consumed.
  bool handle(const TextInputEvent& event, Clipboard& clipboard);
  bool handle_at(const TextInputEvent& event, Clipboard& clipboard, Instante now);

  // Multi-line geometry: visual rows of the text wrapped to the box.
  std::size_t renglones_visuales() const;
  std::size_t renglones_visuales_de(std::string_view text) const;
  std::size_t vrow_del_caret() const;
  bool en_primer_renglon_visual() const;
  bool en_ultimo_renglon_visual() const;
  /// Chars a caret advances per row: the only row's length, or how many "0" fit the wrap width.
  std::size_t avance_en_renglon() const;
  /// The text position under a point relative to the box.
  std::pair<std::size_t, std::size_t> line_col_at(float x, float y) const;
  void set_caret_2d(float x, float y);
  void extend_sel_2d(float x, float y);
  void place_caret_2d(float x, float y);
  void place_caret_2d_at(float x, float y, Instante now);
  /// The caret one visual row up (−1) or down (+1), keeping its pixel x; always true.
  bool move_vertical_visual(int direction, bool extend);
  /// The caret to the start or end of its visual row; always true.
  bool move_horizontal_visual(bool to_end, bool extend);
  bool handle_area(const TextInputEvent& event, Clipboard& clipboard);
  bool handle_area_at(const TextInputEvent& event, Clipboard& clipboard, Instante now);

  /// The options of the editor of a field.
  static quorvel_widget_text_editor::state::EditorOptions opciones(bool single_line);

 private:
  /// A key through the bindings, except that a masked field copies and cuts nothing.
  Resultado tecla(const quorvel_entrada::KeyEvent& key, Clipboard& clipboard);
  /// Width the multi-line rows wrap at; 0 means no wrapping.
  float ancho_ajuste(const Metricas& m) const;
  void ir_a(std::size_t line, std::size_t col, bool extend);
};

/// 1 when the field is focused or holds text (a floating label stays up), else 0.
float float_target(bool focused, const TextInputState& state);
}  // namespace quorvel_widget_text_input
