/*
 * Drives the state behind a text field the way its owner and its view do: edits, keys, clipboard,
 * layout cells and pointer events. Copies of a state share the cells for box width, metrics and
 * activity, so what the view writes into its copy reaches the owner. Box width and caret decide
 * the horizontal scroll, and pointer positions are turned into columns of the shown text, which
 * for a masked field is a row of bullets. Times are passed in, so repeated presses don't depend on
 * the real clock.
 */
#include "quorvel_widget_text_input/text_input_state.hpp"

#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "quorvel_widget_text_input/medida.hpp"

namespace quorvel_widget_text_input {
namespace {
using apoyo::caret;
using apoyo::con_texto;
using apoyo::ctrl;
using apoyo::instante;
using apoyo::letra;
using apoyo::tecla;
using quorvel_entrada::NamedKey;
using quorvel_widget_text_editor_core::clipboard::MemClipboard;
using quorvel_widget_text_editor_core::clipboard::NullClipboard;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TextInputState, the_three_kinds_of_field) {
  const TextInputState line;
  const TextInputState area = TextInputState::multiline();
  const TextInputState secret = TextInputState::masked_input();
  EXPECT_TRUE(line.editor.options.single_line);
  EXPECT_FALSE(area.editor.options.single_line);
  EXPECT_TRUE(secret.editor.options.single_line);
  EXPECT_FALSE(line.masked);
  EXPECT_TRUE(secret.masked);
  // The kinds differ in line mode and masking; these editing options and the starting values of
  // the cells are common to them.
  for (const TextInputState* s : {&line, &area, &secret}) {
    EXPECT_EQ(s->editor.options.comment_prefix, "//");
    EXPECT_EQ(s->editor.options.indent_width, 2u);
    EXPECT_EQ(s->editor.options.page_lines, 12u);
    EXPECT_TRUE(s->editor.options.use_spaces);
    EXPECT_TRUE(s->editor.options.auto_pairs);
    EXPECT_EQ(s->box_width.get(), 0);
    EXPECT_EQ(s->metricas(), Metricas{});
    EXPECT_FALSE(s->dragging);
  }
  // Every field has cells of its own; a copy shares them.
  EXPECT_FALSE(line.box_width.comparte(area.box_width));
  // Sharing is what lets a painter that captured a copy report the box width back to the original.
  const TextInputState copy = line;
  EXPECT_TRUE(copy.box_width.comparte(line.box_width));
  EXPECT_TRUE(copy.metricas_compartidas.comparte(line.metricas_compartidas));
  EXPECT_TRUE(copy.actividad.comparte(line.actividad));
}

TEST(TextInputState, text_operations) {
  TextInputState s;
  s.push_str("añ");
  EXPECT_EQ(s.text(), "añ");
  // The column counts characters: "añ" takes three bytes, but the caret is at 2.
  EXPECT_EQ(caret(s), (std::pair<std::size_t, std::size_t>{0, 2}));
  // The history went with `set_text`: nothing to undo.
  EXPECT_FALSE(s.apply_key(ctrl("z")));
  // Removes a whole character, both bytes of the ñ, and not just the last byte.
  EXPECT_EQ(s.pop(), U'ñ');
  EXPECT_EQ(s.text(), "a");
  EXPECT_EQ(s.pop(), U'a');
  EXPECT_EQ(s.pop(), std::nullopt);
  EXPECT_TRUE(s.is_empty());

  s.push_str("hola mundo");
  // Selects "hola" backwards, from column 4 to 0, so the caret sits before the anchor.
  s.editor.set_caret_at(0, 4);
  s.editor.extend_selection_to(0, 0);
  const auto version = s.editor.version;
  // Inserting nothing must neither count as an edit nor drop the selection; the next insertion can
  // replace "hola" only because it is still selected.
  s.insertar("");
  EXPECT_EQ(s.editor.version, version);
  s.insertar("chau");
  EXPECT_EQ(s.text(), "chau mundo");
  EXPECT_GT(s.editor.version, version);
  EXPECT_EQ(caret(s), (std::pair<std::size_t, std::size_t>{0, 4}));
  // The insertion left no selection, so there is nothing to delete and the call says so.
  EXPECT_FALSE(s.borrar_seleccion());
  // Extends from the caret at 4 to the end, which selects " mundo" with its blank.
  s.editor.extend_selection_to(0, 10);
  EXPECT_TRUE(s.borrar_seleccion());
  EXPECT_EQ(s.text(), "chau");
  // Both edits are undo steps.
  EXPECT_TRUE(s.apply_key(ctrl("z")));
  EXPECT_EQ(s.text(), "chau mundo");
  EXPECT_TRUE(s.apply_key(ctrl("z")));
  EXPECT_EQ(s.text(), "hola mundo");
  s.clear();
  EXPECT_TRUE(s.is_empty());
  EXPECT_FALSE(s.apply_key(ctrl("z")));
}

TEST(TextInputState, keys_through_the_editor) {
  TextInputState line;
  EXPECT_TRUE(line.apply_key(letra("x")));
  // Enter is refused in a single-line field, while the multi-line area below takes it as a line
  // break.
  EXPECT_FALSE(line.apply_key(tecla(NamedKey::Enter)));
  EXPECT_FALSE(line.apply_key(tecla(NamedKey::F5)));
  EXPECT_EQ(line.text(), "x");
  TextInputState area = TextInputState::multiline();
  EXPECT_TRUE(area.apply_key(letra("x")));
  EXPECT_TRUE(area.apply_key(tecla(NamedKey::Enter)));
  EXPECT_EQ(area.text(), "x\n");
  EXPECT_TRUE(line.apply_ime(quorvel_entrada::ime::Commit{"ñ"}));
  // Only a commit carries text; the notice that the input method was enabled changes nothing.
  EXPECT_FALSE(line.apply_ime(quorvel_entrada::ime::Enabled{}));
  EXPECT_EQ(line.text(), "xñ");
}

TEST(TextInputState, a_masked_field_shows_bullets_and_never_copies) {
  TextInputState secret = con_texto(TextInputState::masked_input(), "abc", 0, 3);
  EXPECT_EQ(secret.display_text(), "•••");
  // The bullet takes three bytes in UTF-8, so three of them make 9.
  EXPECT_EQ(secret.display_text().size(), 9u);
  // One bullet stands for one character, not one byte: "ñu" has three bytes but shows two bullets.
  EXPECT_EQ(con_texto(TextInputState::masked_input(), "ñu", 0, 0).display_text(), "••");
  EXPECT_EQ(con_texto(TextInputState{}, "abc", 0, 0).display_text(), "abc");

  MemClipboard clipboard;
  // Without a selection, copy and cut would have nothing to take and the checks below would prove
  // nothing.
  secret.select_all();
  for (const char* key : {"c", "C", "x", "X"}) {
    SCOPED_TRACE(key);
    // The key is reported as handled although nothing is copied or cut. Both letter cases are
    // tried because Shift or Caps Lock delivers the capital.
    EXPECT_TRUE(secret.apply_key_with_clipboard(ctrl(key), clipboard));
    EXPECT_TRUE(secret.handle(evento::Key{ctrl(key)}, clipboard));
    EXPECT_EQ(clipboard.get(), std::nullopt);
    EXPECT_EQ(secret.text(), "abc");
  }
  // Nor with Meta, nor through the bindings without a clipboard.
  quorvel_entrada::KeyEvent meta_x = ctrl("x");
  // Assigning the whole set clears Ctrl, so Meta is the only modifier held.
  meta_x.modifiers = {.meta = true};
  EXPECT_TRUE(secret.apply_key_with_clipboard(meta_x, clipboard));
  EXPECT_TRUE(secret.apply_key(ctrl("x")));
  EXPECT_EQ(secret.text(), "abc");
  EXPECT_EQ(clipboard.get(), std::nullopt);
  // Pasting into it works, and a plain field copies.
  clipboard.set("xyz");
  // The text is still selected from above, so the paste replaces "abc" instead of adding to it.
  EXPECT_TRUE(secret.apply_key_with_clipboard(ctrl("v"), clipboard));
  EXPECT_EQ(secret.text(), "xyz");
  TextInputState plain = con_texto(TextInputState{}, "abc", 0, 3);
  plain.select_all();
  EXPECT_TRUE(plain.apply_key_with_clipboard(ctrl("c"), clipboard));
  EXPECT_EQ(clipboard.get(), "abc");
  // Typing into a masked field still goes in.
  EXPECT_TRUE(secret.apply_key(letra("c")));
  EXPECT_EQ(secret.text(), "xyzc");
}

TEST(TextInputState, cells) {
  const TextInputState s;
  const TextInputState view_side = s;
  // Negative and NaN widths are stored as 0, the same value as a field that was never painted.
  for (const auto& [in, want] : {std::pair{120.0f, 120.0f}, std::pair{-5.0f, 0.0f}, std::pair{kNaN, 0.0f}}) {
    s.fijar_ancho_caja(in);
    EXPECT_EQ(view_side.box_width.get(), want) << in;
  }
  view_side.marcar_actividad(123456);
  EXPECT_EQ(s.actividad_ms(), 123456u);
  view_side.aplicar_metricas(Metricas::mono(13));
  EXPECT_EQ(s.metricas(), Metricas::mono(13));
  EXPECT_NEAR(s.ancho_caracter(), 13 * 1229.0f / 2048, 0.01f);
  // The target is 0 only when the flag is false and the text is empty; either the flag or some
  // text raises it to 1.
  EXPECT_EQ(float_target(false, s), 0);
  EXPECT_EQ(float_target(true, s), 1);
  EXPECT_EQ(float_target(false, con_texto(TextInputState{}, "a", 0, 0)), 1);
}

TEST(TextInputState, horizontal_scroll_keeps_the_caret_inside_the_box) {
  const std::string text = "una frase bastante larga para un campo tan angosto";
  const std::size_t n = text.size();
  const float total = prefix_width(text, n);
  TextInputState s = con_texto(TextInputState{}, text, 0, n);
  EXPECT_EQ(s.scroll_x(text), 0);  // never painted
  s.fijar_ancho_caja(1);
  EXPECT_EQ(s.scroll_x(text), 0);
  // The frame and padding take 11 pixels on each side, so the text gets the box width less 22.
  s.fijar_ancho_caja(total + 22);
  EXPECT_EQ(s.scroll_x(text), 0);  // everything fits
  s.fijar_ancho_caja(23);
  EXPECT_EQ(s.scroll_x(text), 0);  // an area of one pixel is no area
  const float w = 122, area = w - 22;
  s.fijar_ancho_caja(w);
  // The visible area is 100 pixels. With the caret at the end, the text's right end meets the
  // area's right edge, and no margin is added past it.
  EXPECT_FLOAT_EQ(s.scroll_x(text), total - area);
  s.editor.set_caret_at(0, 0);
  EXPECT_EQ(s.scroll_x(text), 0);
  s.editor.set_caret_at(0, 20);
  // In the middle of the text the caret keeps 8 pixels free to its right, so the scroll is its
  // position less 100 plus 8.
  EXPECT_FLOAT_EQ(s.scroll_x(text), prefix_width(text, 20) - area + 8);
  // The caret column is counted in the shown string.
  EXPECT_FLOAT_EQ(s.scroll_x("corto"), 0);
}

TEST(TextInputState, pointer_events_of_a_single_line_field) {
  NullClipboard none;
  const std::string text = "hola mundo";
  TextInputState s = con_texto(TextInputState{}, text, 0, 0);
  // The extra half pixel puts the point just past the middle of character k, so a press there
  // gives column k + 1. No box width is set in this test, so no scroll shifts the positions.
  const auto x_of = [&](std::size_t k) {
    // The middle of char k, measured from the field's left edge (11 pixels of frame and padding).
    return 11 + (prefix_width(text, k) + prefix_width(text, k + 1)) / 2 + 0.5f;
  };
  EXPECT_TRUE(s.handle_at(evento::PointerDown{x_of(2), 7}, none, instante(0)));
  EXPECT_EQ(caret(s), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_FALSE(s.editor.has_selection());
  // A second press at once selects the word.
  EXPECT_TRUE(s.handle_at(evento::PointerDown{x_of(2), 7}, none, instante(0)));
  EXPECT_EQ(s.editor.selected_text(), "hola");

  // A drag with no press before it starts at its own press point; movements add up.
  TextInputState d = con_texto(TextInputState{}, text, 0, 0);
  // One pixel back from x_of(0) lies just before the middle of the "h", so the drag is anchored at
  // column 0.
  const float start = x_of(0) - 1;
  const float step = prefix_width(text, 5) - prefix_width(text, 1);
  EXPECT_TRUE(d.handle_at(evento::PointerDrag{start, 0, step / 2, 0}, none, instante(1)));
  EXPECT_TRUE(d.dragging);
  // The event repeats the press point and carries only the movement since the last one. Both
  // halves must be added to reach start + step, which falls between the middles of the "a" and the
  // blank: column 4, the end of "hola".
  EXPECT_TRUE(d.handle_at(evento::PointerDrag{start, 0, step / 2, 0}, none, instante(1)));
  EXPECT_EQ(d.drag_pos.first, start + step);
  EXPECT_EQ(d.editor.selected_text(), "hola");
  // Releasing ends the drag but returns false, and the selection stays.
  EXPECT_FALSE(d.handle_at(evento::PointerUp{}, none, instante(1)));
  EXPECT_FALSE(d.dragging);
  EXPECT_FALSE(d.handle_at(evento::PointerExtra{3, 4}, none, instante(1)));
  EXPECT_EQ(d.editor.selected_text(), "hola");

  // The same through the plain calls, on a scrolled masked field: columns count bullets.
  TextInputState m = con_texto(TextInputState::masked_input(), "abc", 0, 3);
  const std::string bullets = m.display_text();
  // Positions are measured on the bullets, not on "abc", whose letters have other widths. Half a
  // pixel past two bullets is still before the middle of the third, so the column is 2.
  m.pointer_click_at(11 + prefix_width(bullets, 2) + 0.5f, instante(2));
  EXPECT_EQ(caret(m), (std::pair<std::size_t, std::size_t>{0, 2}));
  // Left of the text means column 0. The caret is now before the anchor, yet the range comes out
  // in ascending order.
  m.pointer_drag(0);
  EXPECT_EQ(m.editor.cursor.selection_range(m.editor.buffer), (std::pair<std::size_t, std::size_t>{0, 2}));
  // A point far to the right stops at the last column, counted in characters.
  EXPECT_EQ(m.col_at_x(1000), 3u);
}
}  // namespace
}  // namespace quorvel_widget_text_input
