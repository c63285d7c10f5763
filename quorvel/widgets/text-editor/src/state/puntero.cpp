/*
 * Turns pointer presses and drags into carets and selections. Viewport clicks refresh the wrap
 * map, convert the point to a position and pass it to register_click_at, which picks caret, word
 * or paragraph from the click count. Drags end in extend_selection_to, which moves the caret and
 * keeps the anchor. pointer_drag takes metrics instead of a viewport and computes its lines
 * straight from scroll_row.
 */
#include <algorithm>
#include <cmath>

#include "geometria/numeros.hpp"
#include "quorvel_widget_text_editor/geometria/medidor.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::state {
namespace {
using geometria::detail::piso;
using geometria::detail::suma_saturada;

constexpr auto kSerieDeClics = std::chrono::milliseconds(450);
constexpr float kMargenIzquierdo = 10;
constexpr float kMargenSuperior = 7;

// The nearest column boundary, halves away from zero, as an index.
std::size_t columna_cercana(float x, float ancho) {
  const double c =
      std::round(static_cast<double>(geometria::detail::no_negativo(x - kMargenIzquierdo)) / ancho);
  return piso(c);
}
}  // namespace

void EditorState::register_click_at(std::size_t line, std::size_t col, Instante now) {
  // Each click is compared with the one before it, not with the first of the series. Taking the
  // smaller time makes a `now` earlier than the last click count as no time elapsed. After a click
  // at column 8, one at 7 continues the series and one at 6 starts again.
  const bool sigue =
      last_click && now - std::min(now, *last_click) <= kSerieDeClics && line == last_click_pos.first &&
      (col > last_click_pos.second ? col - last_click_pos.second : last_click_pos.second - col) <= 1;
  // The count runs 1, 2, 3 and back to 1, so a fourth quick click places a plain caret.
  click_count = sigue ? click_count % 3 + 1 : 1;
  last_click = now;
  last_click_pos = {line, col};
  // Forgetting the start point makes the next pointer_drag begin afresh, even from the same
  // coordinates.
  drag_start.reset();
  caret_movido = true;
  switch (click_count) {
    case 2:
      cursor = Cursor::select_word(buffer, line, col);
      break;
    case 3:
      cursor = Cursor::select_paragraph(buffer, line);
      break;
    default:
      cursor.set_caret(buffer, line, col);
      snap_cursor(cursor, 0);
      break;
  }
}

void EditorState::register_click(std::size_t line, std::size_t col) {
  register_click_at(line, col, std::chrono::steady_clock::now());
}

void EditorState::click_en_at(const geometria::Viewport& viewport, float x, float y, Instante now) {
  // pos_en is const and reads the map as it stands, so the map has to match this width first.
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const core::cursor::Pos p = pos_en(viewport, x, y);
  register_click_at(p.line, p.col, now);
  caret_movido = true;
}

void EditorState::click_en(const geometria::Viewport& viewport, float x, float y) {
  click_en_at(viewport, x, y, std::chrono::steady_clock::now());
}

void EditorState::arrastrar_a(const geometria::Viewport& viewport, float x, float y) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const core::cursor::Pos p = pos_en(viewport, x, y);
  extend_selection_to(p.line, p.col);
  caret_movido = true;
}

void EditorState::pointer_drag(const geometria::EditorMetrics& metrics, float x, float y, float dx,
                               float dy) {
  const auto line_at = [&](float py) {
    // With rows 20 high, y = 52 is 45 below the margin, which is 2 whole rows past scroll_row.
    return suma_saturada(scroll_row,
                         piso(static_cast<double>(geometria::detail::no_negativo(py - kMargenSuperior)) /
                              metrics.line_height));
  };
  // The start point identifies the drag: a new pair plants the caret and clears the sum, while the
  // same pair continues.
  if (!drag_start || *drag_start != std::pair{x, y}) {
    cursor.set_caret(buffer, line_at(y), columna_cercana(x, metrics.char_width));
    snap_cursor(cursor, 0);
    drag_start = std::pair{x, y};
    drag_delta = {0, 0};
  }
  // dx and dy are steps since the last call, so they are added up and applied to the fixed start
  // point.
  drag_delta.first += dx;
  drag_delta.second += dy;
  extend_selection_to(line_at(y + drag_delta.second),
                      columna_cercana(x + drag_delta.first, metrics.char_width));
  caret_movido = true;
}

void EditorState::set_caret_at(std::size_t line, std::size_t col) {
  cursor.set_caret(buffer, line, col);
  snap_cursor(cursor, 0);
}

void EditorState::extend_selection_to(std::size_t line, std::size_t col) {
  // The line is limited first because the column limit depends on it.
  line = std::min(line, buffer.len_lines() - 1);
  col = std::min(col, buffer.line_len_chars(line));
  // The anchor must be taken before the caret moves, or the selection would start at its own end.
  if (!cursor.anchor) cursor.anchor = cursor.caret();
  cursor.line = line;
  cursor.col = col;
  cursor.desired_col = col;
}

void EditorState::select_word_at(std::size_t line, std::size_t col) {
  cursor = Cursor::select_word(buffer, line, col);
}

void EditorState::select_paragraph_at(std::size_t line, std::size_t) {
  cursor = Cursor::select_paragraph(buffer, line);
}

void EditorState::add_cursor_at(std::size_t line, std::size_t col) {
  // Limiting before the comparison lets a point past the end of a line match a cursor already at
  // that end.
  line = std::min(line, buffer.len_lines() - 1);
  col = std::min(col, buffer.line_len_chars(line));
  const core::cursor::Pos at{line, col};
  if (cursor.caret() == at) return;
  if (std::any_of(extra_cursors.begin(), extra_cursors.end(),
                  [&](const Cursor& c) { return c.caret() == at; })) {
    return;
  }
  extra_cursors.push_back({.anchor = std::nullopt, .line = line, .col = col, .desired_col = col});
}
}  // namespace quorvel_widget_text_editor::state
