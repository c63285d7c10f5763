/*
 * Implements the multi-line side of the field: caret movement, pointer mapping and event handling
 * over wrapped rows. The queries and moves take a copy of the metrics and lay the text out afresh
 * at the width from ancho_ajuste, so no layout has to be kept in step with the text. Points become
 * text positions in line_col_at, and moves then go through ir_a, while clicks go to the editor
 * with their time. preferred_x links consecutive vertical moves, and the other caret moves here
 * clear it.
 */
#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_input/area.hpp"
#include "quorvel_widget_text_input/medida.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"
#include "texto.hpp"

namespace quorvel_widget_text_input {
namespace state = quorvel_widget_text_editor::state;
using area::VisualRow;
using quorvel_entrada::NamedKey;

namespace {
// The caret column for a column `c` counted from a row's start. A caret at the end of a row that does
// not end its line would show at the start of the next row, so it stays before the row's last char.
std::size_t columna_en_fila(const VisualRow& row, std::size_t c, std::size_t line_len) {
  const std::size_t col = std::min(row.end, row.start + c);
  // On a row from 0 to 5 of a 9-char line, c = 5 becomes column 4, because column 5 belongs to the
  // next row. On the last row, column 9 ends the line and stays.
  return col == row.end && row.start < row.end && row.end < line_len ? row.end - 1 : col;
}

// The row under a y already made relative to the first row's top.
std::size_t fila_en(float y, float line_height, std::size_t rows) {
  const double v = std::max(static_cast<double>(y), 0.0) / static_cast<double>(line_height);
  // A NaN y, or a zero y over a zero line height, makes v NaN, which must not reach the integer
  // cast; it selects the first row.
  if (!(v >= 0)) return 0;
  // Comparing as double before the cast keeps a huge y in range. With a line height of 20, y = 45
  // gives 2.25 and so row 2, or row 1 if there are only two rows. The count must be at least 1,
  // which visual_layout provides.
  return v >= static_cast<double>(rows - 1) ? rows - 1 : static_cast<std::size_t>(v);
}
}  // namespace

float TextInputState::ancho_ajuste(const Metricas& m) const {
  const float w = box_width.get();
  if (w <= 1) return 0;
  // A 200-pixel box with pads of 8 and 6 wraps at 186. A box narrower than its pads yields 0, so
  // its text is left unwrapped instead of being split into one-char rows.
  return std::max(w - m.pad_left - m.pad_right, 0.0f);
}

std::size_t TextInputState::renglones_visuales() const { return renglones_visuales_de(text()); }

std::size_t TextInputState::renglones_visuales_de(std::string_view text) const {
  const Metricas m = metricas();
  return area::visual_layout(text, ancho_ajuste(m), m).size();
}

std::size_t TextInputState::vrow_del_caret() const {
  const Metricas m = metricas();
  const auto rows = area::visual_layout(text(), ancho_ajuste(m), m);
  return area::caret_vrow(rows, editor.cursor.line, editor.cursor.col);
}

bool TextInputState::en_primer_renglon_visual() const { return vrow_del_caret() == 0; }

bool TextInputState::en_ultimo_renglon_visual() const {
  return vrow_del_caret() + 1 >= std::max<std::size_t>(renglones_visuales(), 1);
}

std::size_t TextInputState::avance_en_renglon() const {
  const Metricas m = metricas();
  const auto rows = area::visual_layout(text(), ancho_ajuste(m), m);
  if (rows.empty()) return 0;
  if (rows.size() == 1) return rows[0].end - rows[0].start;
  // The divisor is kept at 1 or more, so a zero-width "0" cannot divide by zero. A width of 186
  // with zeros of 7.8 pixels gives 23. When several rows come from line feeds alone and nothing
  // wraps, the quotient is 0 and the result is 1.
  const double fit = std::floor(ancho_ajuste(m) / std::max(medir_crudo("0", m), 1.0f));
  return std::max<std::size_t>(1, static_cast<std::size_t>(fit));
}

std::pair<std::size_t, std::size_t> TextInputState::line_col_at(float x, float y) const {
  const Metricas m = metricas();
  const std::string all = text();
  const auto rows = area::visual_layout(all, ancho_ajuste(m), m);
  // Scroll is added and the top pad removed to get a y within the text: y = 12, scroll 40 and pad
  // 5 give 47, which is row 2 at a line height of 18.
  const VisualRow& row = rows[fila_en(y + scroll_y.get() - m.pad_top, m.line_height, rows.size())];
  const std::string line = area::nth_line(all, row.line);
  // Only the row's own chars are measured, so c counts from row.start; columna_en_fila adds that
  // start back.
  const std::size_t c = col_from_x_pad_m(detail::chars(line, row.start, row.end), x, m.pad_left, m);
  return {row.line, columna_en_fila(row, c, platform::unicode::char_count(line))};
}

void TextInputState::ir_a(std::size_t line, std::size_t col, bool extend) {
  if (extend) {
    editor.extend_selection_to(line, col);
  } else {
    editor.set_caret_at(line, col);
  }
  // Set after either branch, so a move that ends where it began raises it too.
  editor.caret_movido = true;
}

void TextInputState::set_caret_2d(float x, float y) {
  // Forgetting the kept x makes the next vertical move measure from where the pointer put the
  // caret.
  preferred_x.reset();
  const auto [line, col] = line_col_at(x, y);
  ir_a(line, col, false);
}

void TextInputState::extend_sel_2d(float x, float y) {
  preferred_x.reset();
  const auto [line, col] = line_col_at(x, y);
  ir_a(line, col, true);
}

void TextInputState::place_caret_2d(float x, float y) { place_caret_2d_at(x, y, std::chrono::steady_clock::now()); }

void TextInputState::place_caret_2d_at(float x, float y, Instante now) {
  preferred_x.reset();
  const auto [line, col] = line_col_at(x, y);
  editor.register_click_at(line, col, now);
}

bool TextInputState::move_vertical_visual(int direction, bool extend) {
  const Metricas m = metricas();
  const std::string all = text();
  const auto rows = area::visual_layout(all, ancho_ajuste(m), m);
  const std::size_t i = area::caret_vrow(rows, editor.cursor.line, editor.cursor.col);
  // The x is measured from the row's start without the left pad. A caret at 60 pixels that goes
  // down through a 20-pixel row stops near that row's end, but px stays 60, so the next move down
  // aims at 60 again.
  const float px = preferred_x ? *preferred_x
                               : area::seg_width(area::nth_line(all, editor.cursor.line), rows[i].start,
                                                 editor.cursor.col, m);
  // There is no row above, so the caret goes to the start of the text; the kept x is dropped
  // because the caret no longer stands at it.
  if (direction < 0 && i == 0) {
    ir_a(0, 0, extend);
    preferred_x.reset();
    return true;
  }
  // Likewise, moving down from the last row goes to the end of the text.
  if (direction > 0 && i + 1 >= rows.size()) {
    ir_a(rows.back().line, rows.back().end, extend);
    preferred_x.reset();
    return true;
  }
  const VisualRow& row = rows[direction < 0 ? i - 1 : i + 1];
  const std::string line = area::nth_line(all, row.line);
  // The pad is added to px because col_from_x_pad_m subtracts it again.
  const std::size_t c = col_from_x_pad_m(detail::chars(line, row.start, row.end), m.pad_left + px, m.pad_left, m);
  ir_a(row.line, columna_en_fila(row, c, platform::unicode::char_count(line)), extend);
  preferred_x = px;
  return true;
}

bool TextInputState::move_horizontal_visual(bool to_end, bool extend) {
  const Metricas m = metricas();
  const std::string all = text();
  const auto rows = area::visual_layout(all, ancho_ajuste(m), m);
  const VisualRow& row = rows[area::caret_vrow(rows, editor.cursor.line, editor.cursor.col)];
  // Home stops at the start of the visual row, which in a wrapped line may be the middle of the
  // logical line.
  std::size_t col = row.start;
  if (to_end) {
    col = row.end;
    const std::string line = area::nth_line(all, row.line);
    // A row broken after a space keeps the caret before that space, on the same row.
    if (row.start < row.end && row.end < platform::unicode::char_count(line) &&
        detail::chars(line, row.end - 1, row.end) == " ") {
      col = row.end - 1;
    }
  }
  ir_a(row.line, col, extend);
  preferred_x.reset();
  return true;
}

bool TextInputState::handle_area(const TextInputEvent& event, Clipboard& clipboard) {
  return handle_area_at(event, clipboard, std::chrono::steady_clock::now());
}

bool TextInputState::handle_area_at(const TextInputEvent& event, Clipboard& clipboard, Instante now) {
  if (const auto* k = std::get_if<evento::Key>(&event)) {
    const quorvel_entrada::KeyEvent& key = k->key;
    const auto* named = std::get_if<NamedKey>(&key.key);
    // Only presses without Ctrl or Alt move by visual rows. Shift is left out of the test because
    // it selects extending; other combinations fall through to the editor's bindings.
    const bool plain = key.state == quorvel_entrada::KeyState::Pressed && !key.modifiers.ctrl && !key.modifiers.alt;
    if (named != nullptr && plain) {
      if (*named == NamedKey::ArrowUp || *named == NamedKey::ArrowDown) {
        return move_vertical_visual(*named == NamedKey::ArrowUp ? -1 : 1, key.modifiers.shift);
      }
      if (*named == NamedKey::Home || *named == NamedKey::End) {
        return move_horizontal_visual(*named == NamedKey::End, key.modifiers.shift);
      }
    }
    preferred_x.reset();
    return tecla(key, clipboard) != state::Resultado::NoManejado;
  }
  if (const auto* ime = std::get_if<evento::Ime>(&event)) {
    preferred_x.reset();
    return apply_ime(ime->ime);
  }
  if (const auto* down = std::get_if<evento::PointerDown>(&event)) {
    // The press places the caret but does not start a drag; that waits for the first drag event.
    dragging = false;
    drag_pos = {down->x, down->y};
    place_caret_2d_at(down->x, down->y, now);
    return true;
  }
  if (const auto* drag = std::get_if<evento::PointerDrag>(&event)) {
    // The first drag event anchors the selection at its own x and y, and from then on only dx and
    // dy count. An event at x = 10 with dx = 3 anchors at 10 and extends to 13; a following dx of
    // 4 extends to 17.
    if (!dragging) {
      set_caret_2d(drag->x, drag->y);
      drag_pos = {drag->x, drag->y};
      dragging = true;
    }
    drag_pos.first += drag->dx;
    drag_pos.second += drag->dy;
    extend_sel_2d(drag_pos.first, drag_pos.second);
    return true;
  }
  // A release ends the drag but falls through to false, so it is reported as not consumed.
  if (std::holds_alternative<evento::PointerUp>(event)) dragging = false;
  return false;
}
}  // namespace quorvel_widget_text_input
