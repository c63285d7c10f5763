/*
 * Keeps the wrap map in step with the text, applies scrolling and moves cursors by visual row.
 * preparar_ajuste rebuilds the map only when its key changes, and disposicion combines that map
 * with the folds into the geometry the other methods read. Pixel scrolling therefore calls
 * preparar_ajuste first, while the visual-row moves use whatever map was last built.
 */
#include <algorithm>
#include <limits>

#include "geometria/numeros.hpp"
#include "quorvel_widget_text_editor/geometria/medidor.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::state {
namespace {
using geometria::Disposicion;
using geometria::EditorMetrics;
using geometria::MapaAjuste;

// Each entry is weighted by its place, so moving a value to another line changes the sum: {1, 2}
// gives 5 and {2, 1} gives 4.
std::uint64_t suma_de_pisos(const std::vector<std::size_t>& pisos) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < pisos.size(); ++i) sum += static_cast<std::uint64_t>(i + 1) * pisos[i];
  return sum;
}

void anclar(Cursor& c, bool extend) {
  if (!extend) {
    c.anchor.reset();
  } else if (!c.anchor) {
    // Only a missing anchor is set, so repeated extending moves keep the original start of the
    // selection.
    c.anchor = c.caret();
  }
}

void mover_un_renglon(const Disposicion& d, const Buffer& b, Cursor& c, std::int64_t rows, bool extend) {
  anclar(c, extend);
  const std::size_t r = d.fila_de_pos(c.line, c.col);
  const std::size_t s0 = d.linea_de_fila(r).desde;
  // The wanted column is kept relative to its row: column 95 in a row starting at 80 is offset 15,
  // which becomes 175 in a row starting at 160.
  const std::size_t offset = c.desired_col > s0 ? c.desired_col - s0 : 0;
  // Moving up from the first row goes to the start of the text, and moving down from the last row
  // goes to its end.
  if (rows < 0 && r == 0) {
    c.line = 0;
    c.col = 0;
    c.desired_col = 0;
    return;
  }
  if (rows > 0 && r == d.ultima_fila()) {
    c.line = b.len_lines() - 1;
    c.col = b.line_len_chars(c.line);
    c.desired_col = c.col;
    return;
  }
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
  const std::size_t magnitude =
      rows < 0 ? static_cast<std::size_t>(-(rows + 1)) + 1 : static_cast<std::size_t>(rows);
  const std::size_t t = rows < 0 ? (magnitude > r ? 0 : r - magnitude)
                                 : std::min(geometria::detail::suma_saturada(r, magnitude), d.ultima_fila());
  const geometria::RowSpan span = d.linea_de_fila(t);
  c.desired_col = geometria::detail::suma_saturada(span.desde, offset);
  // A wrapped row stops one column before hasta, so a row from 80 to 160 allows at most 159 and
  // the caret stays off the boundary with the next row. desired_col is left uncapped, so crossing
  // a short row does not lose it.
  const std::size_t limit =
      span.hasta ? std::max(*span.hasta > 0 ? *span.hasta - 1 : 0, span.desde) : b.line_len_chars(span.linea);
  c.line = span.linea;
  c.col = std::min(c.desired_col, limit);
}

void borde_de_un_renglon(const Disposicion& d, const Buffer& b, Cursor& c, bool to_start, bool extend) {
  const geometria::RowSpan span = d.linea_de_fila(d.fila_de_pos(c.line, c.col));
  // The outer ends of a line go through the ordinary home and end moves; only the edges made by
  // wrapping are handled below.
  if (to_start && span.desde == 0) {
    c.move_home(b, extend);
    return;
  }
  if (!to_start && !span.hasta) {
    c.move_end(b, extend);
    return;
  }
  anclar(c, extend);
  c.col = to_start ? span.desde : std::max(*span.hasta > 0 ? *span.hasta - 1 : 0, span.desde);
  c.desired_col = c.col;
}
}  // namespace

void EditorState::preparar_ajuste(float ancho, const EditorMetrics& metrics) {
  const std::size_t lines = buffer.len_lines();
  const std::uint64_t checksum = suma_de_pisos(pisos);
  const bool fits = pisos.size() == lines;
  if (!ajuste_activo) {
    // The per-line values apply only when there is one for each line; otherwise the unwrapped view
    // has no map at all.
    if (!fits) {
      ajuste.reset();
      clave_ajuste.reset();
      return;
    }
    // Without wrapping the key uses 0 columns, and a change in version, line count or checksum
    // forces a rebuild.
    const ClaveAjuste key{0, version, lines, checksum};
    if (clave_ajuste == key) return;
    ajuste = std::make_shared<const MapaAjuste>(MapaAjuste::con_piso(*MapaAjuste::identidad(lines), pisos));
    clave_ajuste = key;
    return;
  }
  scroll_x = 0;
  const std::optional<std::size_t> columns = geometria::ancho_ajuste_cols(ancho, metrics);
  // With no usable column count the previous map and key stay in place.
  if (!columns) return;
  const ClaveAjuste key{*columns, version, lines, checksum};
  if (clave_ajuste == key) return;
  std::optional<MapaAjuste> map = MapaAjuste::construir(*columns, lines, buffer.line_lens(), buffer);
  // When no wrap map is built, an identity map still gives the per-line values something to act
  // on. If they do not fit either, ajuste ends up null.
  if (!map && fits) map = MapaAjuste::identidad(lines);
  if (map && fits) map = MapaAjuste::con_piso(*map, pisos);
  ajuste = map ? std::make_shared<const MapaAjuste>(std::move(*map)) : nullptr;
  clave_ajuste = key;
}

// Turning wrapping on builds nothing yet; the next preparar_ajuste does. Turning it off drops the
// map and its key together, so the key cannot match a map that is gone.
void EditorState::set_ajuste(bool on) {
  if (on == ajuste_activo) return;
  ajuste_activo = on;
  if (!on) {
    ajuste.reset();
    clave_ajuste.reset();
  }
}

bool EditorState::alternar_ajuste() {
  set_ajuste(!ajuste_activo);
  return ajuste_activo;
}

Disposicion EditorState::disposicion(const EditorMetrics& metrics) const {
  // The floor keeps the row height usable as a divisor, and a NaN height also falls to 0.1 because
  // the comparison fails.
  Disposicion d = Disposicion{.lineas = buffer.len_lines(),
                              .alto_fila = metrics.line_height > 0.1f ? metrics.line_height : 0.1f}
                      .con_ajuste(ajuste);
  if (plegados.empty()) return d;
  return std::move(d).con_pliegues(tramos_plegados());
}

core::cursor::Pos EditorState::pos_en(const geometria::Viewport& viewport, float x, float y) const {
  const geometria::Monoespaciada medidor(std::max(viewport.metricas.char_width, 0.01f));
  return viewport.pos_en(disposicion(viewport.metricas), buffer, medidor, x, y);
}

void EditorState::desplazar_px(const geometria::Viewport& viewport, float dy) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const geometria::Desplazamiento p = viewport.desplazar_y(disposicion(viewport.metricas), dy);
  scroll_row = p.fila;
  scroll_dy = p.dy;
  scroll_x = p.x;
}

void EditorState::ensure_caret_visible(const geometria::Viewport& viewport) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const Disposicion d = disposicion(viewport.metricas);
  const geometria::Desplazamiento p =
      viewport.asegurar_fila_visible(d, d.fila_de_pos(cursor.line, cursor.col));
  scroll_row = p.fila;
  scroll_dy = p.dy;
  scroll_x = p.x;
}

void EditorState::ensure_caret_visible(std::size_t n) {
  if (n == 0) return;
  if (cursor.line < scroll_row) {
    scroll_row = cursor.line;
  } else if (cursor.line >= geometria::detail::suma_saturada(scroll_row, n)) {
    scroll_row = cursor.line + 1 - n;
  }
  scroll_row = std::min(scroll_row, buffer.len_lines() - 1);
  scroll_dy = 0;
}

void EditorState::scroll_by(std::int32_t lines) {
  // The sum is a 32-bit signed one, floored at 0.
  const std::int64_t row = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::min<std::size_t>(scroll_row, std::numeric_limits<std::int32_t>::max())) +
          lines,
      0, std::numeric_limits<std::int32_t>::max());
  scroll_row = std::min(static_cast<std::size_t>(row), buffer.len_lines() - 1);
  scroll_dy = 0;
}

namespace {
// Runs a visual-row move at every cursor, primary first; only soft wrap with a map has visual rows.
template <class Move>
bool en_renglones(EditorState& s, Move move) {
  if (!s.ajuste_activo || s.ajuste == nullptr) return false;
  // Default metrics are enough because the moves use rows and columns, never pixels.
  const Disposicion d = s.disposicion(EditorMetrics{});
  move(d, s.cursor);
  for (Cursor& c : s.extra_cursors) move(d, c);
  // Different cursors can land on the same position, for example when several reach the start of
  // the text.
  s.dedupe_cursors();
  return true;
}
}  // namespace

bool EditorState::mover_renglones(std::int64_t rows, bool extend) {
  return en_renglones(*this,
                      [&](const Disposicion& d, Cursor& c) { mover_un_renglon(d, buffer, c, rows, extend); });
}

bool EditorState::borde_de_renglon(bool to_start, bool extend) {
  return en_renglones(
      *this, [&](const Disposicion& d, Cursor& c) { borde_de_un_renglon(d, buffer, c, to_start, extend); });
}
}  // namespace quorvel_widget_text_editor::state
