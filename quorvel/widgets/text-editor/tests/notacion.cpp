/*
 * Converts between strings with cursor marks and editor states, and builds the key events that the
 * tests send. estado strips the marks while counting chars, loads the bare text and then turns the
 * counts into positions; marcado sorts the cursors by offset and weaves their marks back into the
 * text. Both count UTF-8 code points, so a mark falls between chars and not inside one.
 */
#include "notacion.hpp"

#include <algorithm>
#include <vector>

namespace notacion {
namespace st = quorvel_widget_text_editor::state;

// A repeated '|' or '^' replaces the one before it, while each '#' adds a cursor. "a#bc|d" yields
// the text "abcd", an extra caret at 1 and the primary at 3.
st::EditorState estado(std::string_view marked, st::EditorOptions options) {
  std::string text;
  std::vector<std::size_t> extras;
  std::optional<std::size_t> caret;
  std::optional<std::size_t> anchor;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    if (c == '|') {
      caret = chars;
    } else if (c == '^') {
      anchor = chars;
    } else if (c == '#') {
      extras.push_back(chars);
    } else {
      text += c;
      // Bytes of the form 10xxxxxx continue a char: "ñ|" has two bytes before the mark but puts
      // the caret at 1.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
  }
  st::EditorState s = st::EditorState::with_options(options);
  s.set_text(text);
  if (caret) {
    const auto [line, col] = s.buffer.offset_to_pos(*caret);
    s.cursor = {.anchor = std::nullopt, .line = line, .col = col, .desired_col = col};
  }
  // Has to follow the caret, whose assignment resets the anchor.
  if (anchor) {
    const auto [line, col] = s.buffer.offset_to_pos(*anchor);
    s.cursor.anchor = quorvel_widget_text_editor_core::cursor::Pos{line, col};
  }
  for (const std::size_t e : extras) {
    const auto [line, col] = s.buffer.offset_to_pos(e);
    s.extra_cursors.push_back({.anchor = std::nullopt, .line = line, .col = col, .desired_col = col});
  }
  return s;
}

// Marks at one offset come out as '^', '#', '|', so expected strings must use that order. Anchors
// of extra cursors are not shown.
std::string marcado(const st::EditorState& s) {
  struct Marca {
    std::size_t offset;
    int order;
    char c;
  };
  std::vector<Marca> marks;
  const auto offset = [&](std::size_t line, std::size_t col) { return s.buffer.pos_to_offset(line, col); };
  if (s.cursor.anchor) marks.push_back({offset(s.cursor.anchor->line, s.cursor.anchor->col), 0, '^'});
  for (const auto& e : s.extra_cursors) marks.push_back({offset(e.line, e.col), 1, '#'});
  marks.push_back({offset(s.cursor.line, s.cursor.col), 2, '|'});
  std::stable_sort(marks.begin(), marks.end(), [](const Marca& a, const Marca& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
  });
  const std::string text = s.buffer.text();
  std::string out;
  std::size_t chars = 0;
  auto m = marks.begin();
  // The pass at i == text.size() emits the marks that stand after the last char.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool boundary = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (boundary) {
      for (; m != marks.end() && m->offset == chars; ++m) out += m->c;
      ++chars;
    }
    if (i < text.size()) out += text[i];
  }
  return out;
}

quorvel_entrada::KeyEvent tecla(quorvel_entrada::NamedKey key, quorvel_entrada::Modifiers m) {
  std::optional<std::string> text;
  if (key == quorvel_entrada::NamedKey::Space) text = " ";
  return {.key = key, .text = text, .modifiers = m};
}

quorvel_entrada::KeyEvent caracter(std::string text, quorvel_entrada::Modifiers m) {
  return {.key = quorvel_entrada::Character{text}, .text = text, .modifiers = m};
}

quorvel_entrada::KeyEvent ctrl(std::string text, bool shift) {
  return sin_texto(std::move(text), {.shift = shift, .ctrl = true});
}

quorvel_entrada::KeyEvent sin_texto(std::string key, quorvel_entrada::Modifiers m) {
  return {.key = quorvel_entrada::Character{std::move(key)}, .text = std::nullopt, .modifiers = m};
}

quorvel_entrada::KeyEvent soltada(quorvel_entrada::NamedKey key) {
  quorvel_entrada::KeyEvent e = tecla(key);
  e.state = quorvel_entrada::KeyState::Released;
  return e;
}
}  // namespace notacion
