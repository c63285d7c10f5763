/*
 * Implements text editing and the single-line pointer side of the field. Keys pass through tecla,
 * which applies the masking rule before the editor sees them; insertar and borrar_seleccion
 * register their edits for undo, while push_str, pop and clear replace the whole text. Pointer x
 * becomes a column in col_at_x, which measures the displayed text shifted by scroll_x. Masking
 * shows one bullet per char, so a column in the display is also a column in the real text.
 */
#include "quorvel_widget_text_input/text_input_state.hpp"

#include <algorithm>
#include <variant>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_input/medida.hpp"
#include "texto.hpp"

namespace quorvel_widget_text_input {
namespace state = quorvel_widget_text_editor::state;
namespace ops = quorvel_widget_text_editor_core::ops;

namespace {
constexpr std::string_view kBala = "•";
// Insets of the single-line text from the field's edges: a 1-pixel frame and 10 pixels of padding.
constexpr float kInsetTexto = 11;
// How far inside the right end of the text area the caret is kept.
constexpr float kMargenCaret = 8;

// Whether the bindings would take the key as a copy or a cut: a command modifier and "c" or "x".
bool copia_o_corte(const quorvel_entrada::KeyEvent& key) {
  const auto* c = std::get_if<quorvel_entrada::Character>(&key.key);
  // The size is in bytes, so only a one-byte text can match.
  if (c == nullptr || c->text.size() != 1 || !(key.modifiers.ctrl || key.modifiers.meta)) return false;
  const char ch = c->text[0];
  return ch == 'c' || ch == 'C' || ch == 'x' || ch == 'X';
}
}  // namespace

state::EditorOptions TextInputState::opciones(bool single_line) {
  return {.comment_prefix = "//",
          .indent_width = 2,
          .page_lines = 12,
          .use_spaces = true,
          .single_line = single_line,
          .auto_pairs = true};
}

TextInputState TextInputState::multiline() {
  TextInputState s;
  // Replaces the single-line editor that default construction made; the other members keep their
  // defaults.
  s.editor = EditorState::with_options(opciones(false));
  return s;
}

TextInputState TextInputState::masked_input() {
  TextInputState s;
  s.masked = true;
  return s;
}

void TextInputState::clear() { editor.set_text(""); }

void TextInputState::push_str(std::string_view s) { editor.set_text(text() + std::string(s)); }

std::optional<char32_t> TextInputState::pop() {
  const std::string all = text();
  if (all.empty()) return std::nullopt;
  const std::size_t n = platform::unicode::char_count(all);
  // Cuts at a char boundary, not one byte from the end: for "añ" the cut is at byte 1, and both
  // bytes of "ñ" go.
  const std::size_t cut = detail::byte_de_char(all, n - 1);
  std::size_t at = cut;
  const char32_t last = platform::unicode::decode_at(all, at);
  editor.set_text(std::string_view(all).substr(0, cut));
  return last;
}

void TextInputState::insertar(std::string_view s) {
  // Without this return an empty string would delete the selection, which is how borrar_seleccion
  // uses the same operation.
  if (s.empty()) return;
  editor.registrar_edicion(ops::replace_selection(editor.buffer, editor.cursor, s));
}

bool TextInputState::borrar_seleccion() {
  const auto [start, end] = editor.cursor.selection_range(editor.buffer);
  // Equal ends mean nothing is selected; leaving here keeps an empty edit out of the undo history.
  if (start == end) return false;
  editor.registrar_edicion(ops::replace_selection(editor.buffer, editor.cursor, ""));
  return true;
}

Resultado TextInputState::tecla(const quorvel_entrada::KeyEvent& key, Clipboard& clipboard) {
  // The editor copies whatever is selected; a masked field gives nothing away, and a cut that could
  // not copy would only lose the text.
  if (masked && key.state == quorvel_entrada::KeyState::Pressed && copia_o_corte(key)) {
    // Reported as handled, so the caller sees the key as consumed although nothing was copied or
    // removed.
    return state::Resultado::Manejado;
  }
  return editor.apply_key_with_clipboard(key, clipboard);
}

bool TextInputState::apply_key(const quorvel_entrada::KeyEvent& key) {
  // Going through tecla keeps the masking rule in force on this path as well.
  quorvel_widget_text_editor_core::clipboard::NullClipboard none;
  return tecla(key, none) != state::Resultado::NoManejado;
}

bool TextInputState::apply_key_with_clipboard(const quorvel_entrada::KeyEvent& key, Clipboard& clipboard) {
  return tecla(key, clipboard) != state::Resultado::NoManejado;
}

bool TextInputState::apply_ime(const quorvel_entrada::ImeEvent& event) {
  return editor.apply_ime_event(event) != state::Resultado::NoManejado;
}

std::string TextInputState::display_text() const {
  std::string shown = text();
  if (!masked) return shown;
  // Counted before the clear below, and in chars: "añ" is three bytes but shows two bullets.
  const std::size_t n = platform::unicode::char_count(shown);
  shown.clear();
  shown.reserve(n * kBala.size());
  for (std::size_t i = 0; i < n; ++i) shown += kBala;
  return shown;
}

void TextInputState::fijar_ancho_caja(float w) const { box_width.set(quorvel_widget_scroll::tamano_positivo(w)); }

float TextInputState::ancho_caracter() const { return prefix_width_m("0", 1, metricas()); }

std::size_t TextInputState::col_at_x(float x) const {
  const std::string d = display_text();
  // Adding the scroll turns a field x into a text x: x = 50 with scroll 30 and the inset of 11 is
  // 69 pixels into the text. The default metrics match those scroll_x measures with.
  return col_from_x_pad_m(d, x + scroll_x(d), kInsetTexto, Metricas{});
}

void TextInputState::pointer_click(float x) { pointer_click_at(x, std::chrono::steady_clock::now()); }

void TextInputState::pointer_click_at(float x, Instante now) { editor.register_click_at(0, col_at_x(x), now); }

void TextInputState::pointer_drag(float x) { editor.extend_selection_to(0, col_at_x(x)); }

float TextInputState::scroll_x(std::string_view d) const {
  const float w = box_width.get();
  // Before the first paint the width is 0, and the text counts as unscrolled.
  if (w <= 1) return 0;
  const float area = w - 2 * kInsetTexto;
  const std::size_t n = platform::unicode::char_count(d);
  const float total = prefix_width(d, n);
  // Besides skipping text that fits, this keeps total - area positive, as std::clamp needs an
  // upper bound that is not below the lower one.
  if (area <= 1 || total <= area) return 0;
  // The caret column is limited to the length of d, which is the caller's string and may be
  // shorter than the field's text.
  const float caret = prefix_width(d, std::min(n, editor.cursor.col));
  // With area 178 and total 300, a caret at 250 scrolls by 80. One at 300 would ask for 130 and
  // gets 122, so no gap opens after the text; one at 100 gives 0.
  return std::clamp(caret - area + kMargenCaret, 0.0f, total - area);
}

bool TextInputState::handle(const TextInputEvent& event, Clipboard& clipboard) {
  return handle_at(event, clipboard, std::chrono::steady_clock::now());
}

bool TextInputState::handle_at(const TextInputEvent& event, Clipboard& clipboard, Instante now) {
  if (const auto* k = std::get_if<evento::Key>(&event)) return apply_key_with_clipboard(k->key, clipboard);
  if (const auto* ime = std::get_if<evento::Ime>(&event)) return apply_ime(ime->ime);
  if (const auto* down = std::get_if<evento::PointerDown>(&event)) {
    dragging = false;
    drag_pos.first = down->x;
    editor.register_click_at(0, col_at_x(down->x), now);
    return true;
  }
  if (const auto* drag = std::get_if<evento::PointerDrag>(&event)) {
    // The first drag event sets the selection's anchor at its own x; later ones only add their dx
    // to the running position.
    if (!dragging) {
      editor.set_caret_at(0, col_at_x(drag->x));
      drag_pos.first = drag->x;
      dragging = true;
    }
    drag_pos.first += drag->dx;
    // col_at_x uses the scroll for the caret as it stood before this extension. As the caret
    // moves, the scroll may change, so the same x can map to a different column at the next event.
    editor.extend_selection_to(0, col_at_x(drag_pos.first));
    return true;
  }
  // The release only ends the drag and is reported as not consumed.
  if (std::holds_alternative<evento::PointerUp>(event)) dragging = false;
  return false;
}

float float_target(bool focused, const TextInputState& state) {
  return !focused && state.is_empty() ? 0.0f : 1.0f;
}
}  // namespace quorvel_widget_text_input
