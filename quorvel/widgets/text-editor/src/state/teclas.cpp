/*
 * Turns key events into edits, caret moves, selection changes and clipboard actions. A press goes
 * by its kind to the named-key, command or typed-text path, and each path reports whether the text
 * changed, the key was handled without a change, or it was not handled. The entry point then
 * raises the version after a change and moves the caret off guard lines, so the paths leave both
 * to it. Edits for the whole set of cursors go through apply_edit_all, while paste, cut and undo
 * pass their change to cambio_sin_descripcion themselves.
 */
#include <algorithm>
#include <variant>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"
#include "quorvel_widget_text_editor_core/word.hpp"
#include "state/edicion.hpp"

namespace quorvel_widget_text_editor::state {
namespace {
using quorvel_entrada::NamedKey;
namespace ops = core::ops;

Resultado cambio_o_nada(bool edited) { return edited ? Resultado::TextoCambiado : Resultado::NoManejado; }

// Leaves out the underscore so that callers can treat it apart: a quote typed after "_" may still
// pair, while an opener typed before "_" does not.
bool alfanumerico(char32_t c) { return c != U'_' && core::is_word_char(c); }

// A quote is its own closer, so it comes back unchanged; nullopt marks a char that opens no pair.
std::optional<char32_t> cierre_de(char32_t open) {
  switch (open) {
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    case U'"':
    case U'\'':
    case U'`':
      return open;
    default:
      return std::nullopt;
  }
}

bool es_comilla(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }

// Typed text holds no control chars: nothing below U+0020 and nothing in U+007F to U+009F.
bool imprimible(std::string_view text) {
  // The loop has no step of its own: decode_at moves i past the char it reads.
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = platform::unicode::decode_at(text, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}
}  // namespace

Resultado EditorState::apply_key_with_clipboard(const quorvel_entrada::KeyEvent& event,
                                                core::clipboard::Clipboard& clipboard) {
  if (event.state != quorvel_entrada::KeyState::Pressed) return Resultado::NoManejado;
  const quorvel_entrada::Modifiers& m = event.modifiers;
  const std::size_t line_before = cursor.line;
  Resultado result = Resultado::NoManejado;
  // The split below rests on enum order: keys declared after ArrowRight, plus Space and Insert, go
  // to typed_text, and the rest to named_key. Reordering NamedKey would reroute keys.
  if (const NamedKey* named = std::get_if<NamedKey>(&event.key)) {
    if (*named == NamedKey::Escape) {
      // With no extra cursors to drop, Escape is reported as not handled, which leaves it to the
      // caller.
      if (extra_cursors.empty()) return Resultado::NoManejado;
      extra_cursors.clear();
      result = Resultado::Manejado;
    } else if (*named > NamedKey::ArrowRight || *named == NamedKey::Space || *named == NamedKey::Insert) {
      // These type their text, and do nothing with a command modifier.
      result = m.ctrl || m.meta ? Resultado::NoManejado : typed_text(event.text);
    } else {
      result = named_key(*named, m);
    }
  } else if (m.ctrl || m.meta) {
    // Named keys are ruled out above; std::get throws if the key holds anything but a Character.
    const std::string& text = std::get<quorvel_entrada::Character>(event.key).text;
    // Commands are single ASCII bytes. A char such as "ñ" takes two bytes in UTF-8 and stays
    // unhandled.
    if (text.size() == 1) {
      // Folding the case lets Shift+Z, which may arrive as "Z", reach the 'z' case, where the
      // shift modifier picks redo.
      const char c = text[0] >= 'A' && text[0] <= 'Z' ? static_cast<char>(text[0] - 'A' + 'a') : text[0];
      result = command_char(c, m, clipboard);
    }
  } else {
    result = typed_text(event.text);
  }
  if (result == Resultado::NoManejado) return result;
  caret_movido = true;
  // The highlight cache compares this number, so raising it makes the cached spans stale.
  if (result == Resultado::TextoCambiado) ++version;
  if (!guard_lines.empty() && !cursor.has_selection()) snap_off_guards(cursor.line < line_before ? -1 : 1);
  return result;
}

Resultado EditorState::named_key(NamedKey key, const quorvel_entrada::Modifiers& m) {
  const bool command = m.ctrl || m.meta;
  const bool extend = m.shift;
  const bool use_spaces = options.use_spaces;
  const std::size_t width = options.indent_width;
  const std::size_t page = options.page_lines;
  // Capped at INT64_MAX so that the value fits the signed type and can be negated for PageUp
  // without overflow.
  const auto page_rows = static_cast<std::int64_t>(std::min<std::size_t>(page, INT64_MAX));
  // A vertical move tries the visual rows of soft wrap first.
  const auto row_move = [&](std::int64_t rows, auto fallback) {
    // mover_renglones returns false when it did not make the move; the line-based fallback then
    // runs.
    if (!mover_renglones(rows, extend)) apply_move_all(fallback);
    return Resultado::Manejado;
  };
  const auto edge_move = [&](bool to_start, auto fallback) {
    if (!borde_de_renglon(to_start, extend)) apply_move_all(fallback);
    return Resultado::Manejado;
  };
  const auto move = [&](auto each) {
    apply_move_all(each);
    return Resultado::Manejado;
  };
  // Tested before the switch, because the arrow cases there would take the same keys as plain
  // vertical moves.
  if (command && m.alt && (key == NamedKey::ArrowUp || key == NamedKey::ArrowDown)) {
    const bool up = key == NamedKey::ArrowUp;
    if (up ? cursor.line == 0 : cursor.line + 1 >= buffer.len_lines()) return Resultado::NoManejado;
    add_cursor_at(up ? cursor.line - 1 : cursor.line + 1, cursor.desired_col);
    return Resultado::Manejado;
  }
  switch (key) {
    case NamedKey::Enter:
      // Enter stays unhandled in a single-line editor, so the caller can give it another use.
      if (options.single_line) return Resultado::NoManejado;
      apply_edit_all(ops::insert_newline_auto_indent, false);
      return Resultado::TextoCambiado;
    case NamedKey::Backspace:
      return cambio_o_nada(apply_edit_all(command ? ops::delete_word_backward : ops::delete_backward, false));
    case NamedKey::Delete:
      return cambio_o_nada(apply_edit_all(command ? ops::delete_word_forward : ops::delete_forward, false));
    case NamedKey::Tab:
      if (m.shift) {
        return cambio_o_nada(apply_edit_all(
            [&](Buffer& b, Cursor& c) { return ops::dedent(b, c, use_spaces, width); }, false));
      }
      return cambio_o_nada(apply_edit_all(
          [&](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, use_spaces, width); }, false));
    case NamedKey::Home:
      if (command) {
        return move([&](Cursor& c) {
          if (!extend) {
            c.anchor.reset();
          } else if (!c.anchor) {
            // Must run before line and col are reset, or the selection would start at the
            // document's start. An anchor already set is kept, so the selection goes on from it.
            c.anchor = c.caret();
          }
          c.line = 0;
          c.col = 0;
          c.desired_col = 0;
        });
      }
      return edge_move(true, [&](Cursor& c) { c.move_home(buffer, extend); });
    case NamedKey::End:
      if (command) return move([&](Cursor& c) { c.move_doc_end(buffer, extend); });
      return edge_move(false, [&](Cursor& c) { c.move_end(buffer, extend); });
    case NamedKey::PageUp:
      return row_move(-page_rows, [&](Cursor& c) { c.move_page_up(buffer, extend, page); });
    case NamedKey::PageDown:
      return row_move(page_rows, [&](Cursor& c) { c.move_page_down(buffer, extend, page); });
    case NamedKey::ArrowUp:
      if (m.alt && !command) return cambio_o_nada(apply_edit_all(ops::move_line_up, false));
      return row_move(-1, [&](Cursor& c) { c.move_up(buffer, extend); });
    case NamedKey::ArrowDown:
      if (m.alt && !command) return cambio_o_nada(apply_edit_all(ops::move_line_down, false));
      return row_move(1, [&](Cursor& c) { c.move_down(buffer, extend); });
    case NamedKey::ArrowLeft:
      if (command) return move([&](Cursor& c) { c.move_word_left(buffer, extend); });
      return move([&](Cursor& c) { c.move_left(buffer, extend); });
    case NamedKey::ArrowRight:
      if (command) return move([&](Cursor& c) { c.move_word_right(buffer, extend); });
      return move([&](Cursor& c) { c.move_right(buffer, extend); });
    default:
      return Resultado::NoManejado;
  }
}

Resultado EditorState::command_char(char c, const quorvel_entrada::Modifiers& m,
                                    core::clipboard::Clipboard& clipboard) {
  switch (c) {
    case 'a':
      if (m.alt) return Resultado::NoManejado;
      select_all();
      return Resultado::Manejado;
    case 'c':
      if (const auto text = selected_text()) {
        clipboard.set(*text);
        return Resultado::Manejado;
      }
      return Resultado::NoManejado;
    case 'd':
      return cambio_o_nada(apply_edit_all(ops::duplicate_line, false));
    case 'v': {
      std::optional<std::string> text = clipboard.get();
      if (!text || text->empty()) return Resultado::NoManejado;
      if (options.single_line) {
        // CR and LF are replaced one by one, so "a\r\nb" is pasted with two spaces between the
        // letters.
        std::replace_if(
            text->begin(), text->end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
      }
      ops::EditDelta delta = ops::replace_selection(buffer, cursor, *text);
      // Reads the delta, so it has to come before the push that moves it away.
      cambio_sin_descripcion(delta.pos, delta.inserted);
      undo.push(std::move(delta));
      return Resultado::TextoCambiado;
    }
    case 'x': {
      // Without a selection nothing is cut and the clipboard keeps what it holds.
      const auto text = selected_text();
      if (!text) return Resultado::NoManejado;
      clipboard.set(*text);
      ops::EditDelta delta = ops::replace_selection(buffer, cursor, "");
      cambio_sin_descripcion(delta.pos, delta.inserted);
      undo.push(std::move(delta));
      return Resultado::TextoCambiado;
    }
    case 'y':
      return undo_step(true);
    case 'z':
      return undo_step(m.shift);
    case '/': {
      const std::string_view prefix = options.comment_prefix;
      return cambio_o_nada(apply_edit_all(
          [prefix](Buffer& b, Cursor& cur) { return ops::toggle_line_comment(b, cur, prefix); }, false));
    }
    default:
      return Resultado::NoManejado;
  }
}

Resultado EditorState::undo_step(bool redo) {
  // Fails when there is no step to take, and then neither stack below may be read.
  if (!(redo ? undo.redo(buffer, cursor) : undo.undo(buffer, cursor))) return Resultado::NoManejado;
  // Undo puts the entry on the redo stack and redo back on the undo stack.
  const ops::EditDelta& d = redo ? undo.undo_entries.back() : undo.redo_entries.back();
  // Passes the text that is now in the buffer. If "ab" was typed over "x", undo brings back "x",
  // the removed text, and redo brings back "ab", the inserted one.
  cambio_sin_descripcion(d.pos, redo ? d.inserted : d.removed);
  return Resultado::TextoCambiado;
}

Resultado EditorState::typed_text(const std::optional<std::string>& text) {
  if (!text || text->empty() || !imprimible(*text)) return Resultado::NoManejado;
  const bool one_char = platform::unicode::char_count(*text) == 1;
  // Pairing needs one caret, no selection and a single char; other input is inserted as it is.
  if (options.auto_pairs && !options.single_line && extra_cursors.empty() && !cursor.has_selection() &&
      one_char) {
    std::size_t at = 0;
    const char32_t c = platform::unicode::decode_at(*text, at);
    const std::size_t offset = buffer.pos_to_offset(cursor.line, cursor.col);
    const std::optional<char32_t> next = buffer.char_at(offset);
    // The test on offset keeps offset - 1 from wrapping at the start of the buffer.
    const std::optional<char32_t> prev = offset > 0 ? buffer.char_at(offset - 1) : std::nullopt;
    const bool closer = c == U')' || c == U']' || c == U'}' || es_comilla(c);
    // Steps over a closer that is already there: typing ")" at "(|)" gives "()|". The text stays
    // the same, so the result does not raise the version.
    if (closer && next == c) {
      cursor.move_right(buffer, false);
      return Resultado::Manejado;
    }
    const std::optional<char32_t> close = cierre_de(c);
    // A quote after a letter or digit is taken as an apostrophe or a closing quote: "don" and then
    // ' gets no pair. An opener right before a word gets none either, so "(" typed before "x"
    // gives "(x".
    const bool plain = !close || (es_comilla(c) && prev && alfanumerico(*prev)) ||
                       (next && (alfanumerico(*next) || *next == U'_'));
    if (!plain) {
      insert_pair(c, *close);
      return Resultado::TextoCambiado;
    }
  }
  const std::string& typed = *text;
  apply_edit_all([&typed](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, typed); }, true);
  return Resultado::TextoCambiado;
}
}  // namespace quorvel_widget_text_editor::state
