/*
 * Maintains plegados, the sorted header lines of the folded blocks. Block ends are not stored:
 * tramos_plegados and revelar work them out again from the current text, so a header that no
 * longer opens a block hides nothing. Folding ends with rescatar_caret, which takes the primary
 * caret out of lines that have just been hidden.
 */
#include <algorithm>

#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::state {
namespace plegado = core::plegado;

core::plegado::Proveedor EditorState::linea_o_nada() const { return plegado::lineas_de(buffer); }

bool EditorState::alternar_pliegue(std::size_t line) {
  // The list is checked before the text, so a fold can be removed even if its line no longer opens
  // a block.
  if (const auto it = std::lower_bound(plegados.begin(), plegados.end(), line);
      it != plegados.end() && *it == line) {
    plegados.erase(it);
    return true;
  }
  if (!plegado::plegable_desde(line, linea_o_nada())) return false;
  // Inserting at the lower bound keeps the order that the binary searches need.
  plegados.insert(std::lower_bound(plegados.begin(), plegados.end(), line), line);
  rescatar_caret();
  return true;
}

void EditorState::plegar_todo() {
  std::vector<std::size_t> headers;
  std::optional<std::size_t> last_end;
  for (const plegado::Plegable& p : plegables()) {
    // Skips blocks that start inside the last one taken: 2-10, 4-6 and 12-15 leave headers 2 and
    // 12. This relies on the blocks arriving in order of their start.
    if (last_end && p.inicio <= *last_end) continue;
    headers.push_back(p.inicio);
    last_end = p.fin;
  }
  plegados = std::move(headers);
  rescatar_caret();
}

std::vector<plegado::Plegable> EditorState::plegables() const {
  std::vector<std::string> lines;
  lines.reserve(buffer.len_lines());
  for (std::size_t i = 0; i < buffer.len_lines(); ++i) lines.push_back(buffer.line(i));
  return plegado::plegables(std::move(lines));
}

bool EditorState::esta_plegado(std::size_t line) const {
  return std::binary_search(plegados.begin(), plegados.end(), line);
}

std::vector<geometria::TramoPlegado> EditorState::tramos_plegados() const {
  std::vector<geometria::TramoPlegado> tramos;
  const plegado::Proveedor lineas = linea_o_nada();
  for (const std::size_t h : plegados) {
    if (const auto p = plegado::plegable_desde(h, lineas); p && p->inicio < p->fin) {
      // The header stays visible, so a block from 4 to 9 hides 5 to 9.
      tramos.push_back({p->inicio + 1, p->fin});
    }
  }
  return tramos;
}

void EditorState::revelar(std::size_t line) {
  const plegado::Proveedor lineas = linea_o_nada();
  std::erase_if(plegados, [&](std::size_t h) {
    const auto p = plegado::plegable_desde(h, lineas);
    // Opens every fold around the line, not just the innermost. A fold whose header is the line
    // itself stays closed.
    return p && p->inicio < line && line <= p->fin;
  });
}

void EditorState::revelar_caret() { revelar(cursor.line); }

void EditorState::rescatar_caret() {
  const geometria::Disposicion d =
      geometria::Disposicion{.lineas = buffer.len_lines()}.con_pliegues(tramos_plegados());
  if (const auto pliegue = d.pliegue_que_oculta(cursor.line)) {
    // A hidden stretch starts right after its header, so one line back is the header. It may be a
    // guard line, hence the snap that follows.
    cursor.set_caret(buffer, pliegue->desde - 1, 0);
    snap_cursor(cursor, 0);
  }
}

bool EditorState::hay_plegable_en(std::size_t line) const {
  return plegado::hay_plegable_en(line, linea_o_nada());
}

std::optional<plegado::Plegable> EditorState::plegable_en_linea(std::size_t line) const {
  return plegado::plegable_desde(line, linea_o_nada());
}

std::vector<std::size_t> EditorState::lineas_pegajosas(std::size_t line, std::size_t max) const {
  if (max == 0) return {};
  std::vector<std::size_t> chain = plegado::cadena_de_bloques(line, 2000, linea_o_nada());
  // Drops entries from the front: {1, 5, 9} with a max of 2 leaves 5 and 9.
  if (chain.size() > max) chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(max));
  return chain;
}
}  // namespace quorvel_widget_text_editor::state
