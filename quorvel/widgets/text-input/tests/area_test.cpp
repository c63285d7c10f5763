#include "quorvel_widget_text_input/area.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "quorvel_widget_text_input/medida.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"

namespace quorvel_widget_text_input {
namespace {
using apoyo::caret;
using apoyo::con_texto;
using apoyo::instante;
using apoyo::tecla;
using area::VisualRow;
using quorvel_entrada::NamedKey;
using quorvel_widget_text_editor_core::clipboard::NullClipboard;
using Pos = std::pair<std::size_t, std::size_t>;

// Monospace rows: widths are whole multiples of one advance.
const Metricas kMono = Metricas::mono(13);
float advance() { return medir_crudo("0", kMono); }
// A wrap width that holds exactly `n` chars.
float holding(std::size_t n) { return (static_cast<float>(n) + 0.5f) * advance(); }

TEST(VisualLayout, rows_of_wrapped_lines) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::size_t fits;  // chars per row; 0: no wrapping
    std::vector<VisualRow> want;
  } cases[] = {
      {"empty", "", 8, {{0, 0, 0}}},
      {"letter and break", "a\n", 8, {{0, 0, 1}, {1, 0, 0}}},
      {"fits", "hello", 8, {{0, 0, 5}}},
      {"breaks after the space", "hello world", 8, {{0, 0, 6}, {0, 6, 11}}},
      {"a long word between chars", "abcdefghij", 4, {{0, 0, 4}, {0, 4, 8}, {0, 8, 10}}},
      {"the last space that fits", "aa bb cc dd", 7, {{0, 0, 6}, {0, 6, 11}}},
      {"trailing spaces hang", "abc    def", 4, {{0, 0, 7}, {0, 7, 10}}},
      {"only spaces break", "ab\tcd\u00A0ef", 4, {{0, 0, 4}, {0, 4, 8}}},
      {"lines wrap each", "one two\nthree", 4, {{0, 0, 4}, {0, 4, 7}, {1, 0, 4}, {1, 4, 5}}},
      {"chars count, not bytes", "ññññ ññ", 4, {{0, 0, 5}, {0, 5, 7}}},
      {"no wrap", "hello world\n\nx", 0, {{0, 0, 11}, {1, 0, 0}, {2, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(area::visual_layout(c.text, c.fits == 0 ? 1 : holding(c.fits), kMono), c.want);
  }
  // Narrower than one char: still one char per row.
  EXPECT_EQ(area::visual_layout("abc", 2, kMono), (std::vector<VisualRow>{{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}));
  // Proportional text breaks where its own widths say.
  const float fits = prefix_width("uno dos ", 8) + 0.5f;
  EXPECT_EQ(area::visual_layout("uno dos tres", fits, Metricas{}), (std::vector<VisualRow>{{0, 0, 8}, {0, 8, 12}}));
}

TEST(VisualLayout, caret_rows_lines_and_segments) {
  const std::vector<VisualRow> rows{{0, 0, 6}, {0, 6, 11}, {1, 0, 0}, {2, 0, 3}};
  const struct {
    std::size_t line, col, want;
  } cases[] = {{0, 0, 0}, {0, 5, 0}, {0, 6, 1}, {0, 11, 1}, {0, 40, 0}, {1, 0, 2}, {2, 3, 3}, {9, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(area::caret_vrow(rows, c.line, c.col), c.want) << c.line << ":" << c.col;
  }
  EXPECT_EQ(area::caret_vrow({}, 0, 0), 0u);
  EXPECT_EQ(area::nth_line("a\nbc\n", 1), "bc");
  EXPECT_EQ(area::nth_line("a\nbc\n", 2), "");
  EXPECT_EQ(area::nth_line("a\nbc\n", 7), "");
  EXPECT_EQ(area::nth_line("", 0), "");
  EXPECT_NEAR(area::seg_width("hello world", 6, 11, kMono), 5 * advance(), 0.01);
  EXPECT_EQ(area::seg_width("hello", 3, 3, kMono), 0);
  EXPECT_EQ(area::seg_width("hello", 4, 2, kMono), 0);
}

// A multi-line field in monospace whose painted box wraps at `fits` chars.
TextInputState campo(std::string_view text, std::size_t fits, std::size_t line, std::size_t col) {
  TextInputState s = con_texto(TextInputState::multiline(), text, line, col);
  s.set_metricas(kMono);
  s.fijar_ancho_caja(holding(fits) + kMono.pad_left + kMono.pad_right);
  return s;
}

// x of a column of a row, relative to the box.
float x_en(std::size_t cols) { return kMono.pad_left + (static_cast<float>(cols) + 0.25f) * advance(); }
// y of the middle of visual row r.
float y_en(std::size_t r) { return kMono.pad_top + (static_cast<float>(r) + 0.5f) * kMono.line_height; }

TEST(MultiLine, rows_and_caret_queries) {
  TextInputState s = campo("hello world", 8, 0, 6);
  EXPECT_EQ(s.renglones_visuales(), 2u);
  EXPECT_EQ(s.vrow_del_caret(), 1u);  // the boundary belongs to the row that starts there
  EXPECT_FALSE(s.en_primer_renglon_visual());
  EXPECT_TRUE(s.en_ultimo_renglon_visual());
  EXPECT_EQ(s.renglones_visuales_de("a b c d e f g h i j"), 3u);
  EXPECT_EQ(s.avance_en_renglon(), 8u);
  EXPECT_EQ(campo("hey", 8, 0, 0).avance_en_renglon(), 3u);
  // Never painted: no wrapping.
  TextInputState unpainted = con_texto(TextInputState::multiline(), "hello world", 0, 0);
  EXPECT_EQ(unpainted.renglones_visuales(), 1u);
  EXPECT_TRUE(unpainted.en_primer_renglon_visual());
  EXPECT_TRUE(unpainted.en_ultimo_renglon_visual());
}

TEST(MultiLine, points_map_to_text_positions) {
  TextInputState s = campo("hello world\nxy", 8, 0, 0);
  const struct {
    std::string_view name;
    float x, y;
    Pos want;
  } cases[] = {
      {"first row", x_en(2), y_en(0), {0, 2}},
      {"second row", x_en(2), y_en(1), {0, 8}},
      {"second line", x_en(1), y_en(2), {1, 1}},
      {"above the first row", x_en(3), -40, {0, 3}},
      {"below the last row", x_en(9), 900, {1, 2}},
      {"left of the text", -10, y_en(1), {0, 6}},
      // Right of a row that does not end its line: before its last char, still on that row.
      {"right of a wrapped row", 400, y_en(0), {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.line_col_at(c.x, c.y), c.want);
  }
  // The vertical scroll moves every row up.
  s.scroll_y.set(kMono.line_height);
  EXPECT_EQ(s.line_col_at(x_en(2), y_en(0)), (Pos{0, 8}));

  TextInputState p = campo("hello world\nxy", 8, 0, 0);
  p.preferred_x = 3;
  p.place_caret_2d_at(x_en(1), y_en(2), instante(0));
  EXPECT_EQ(caret(p), (Pos{1, 1}));
  EXPECT_EQ(p.preferred_x, std::nullopt);
  p.extend_sel_2d(x_en(2), y_en(1));
  EXPECT_EQ(p.editor.selected_text(), "rld\nx");
  p.set_caret_2d(x_en(0), y_en(0));
  EXPECT_FALSE(p.editor.has_selection());
}

TEST(MultiLine, vertical_moves_keep_the_pixel_x) {
  // Rows: "abcdefg " | "hi " | "jklmnop".
  TextInputState s = campo("abcdefg hi jklmnop", 8, 0, 5);
  EXPECT_EQ(s.renglones_visuales(), 3u);
  EXPECT_TRUE(s.move_vertical_visual(1, false));
  // The short row cannot reach x = 5 chars: the caret stays on it, before its trailing space.
  EXPECT_EQ(caret(s), (Pos{0, 10}));
  EXPECT_EQ(s.vrow_del_caret(), 1u);
  EXPECT_TRUE(s.move_vertical_visual(1, false));
  EXPECT_EQ(caret(s), (Pos{0, 16}));
  EXPECT_TRUE(s.move_vertical_visual(-1, false));
  EXPECT_TRUE(s.move_vertical_visual(-1, false));
  EXPECT_EQ(caret(s), (Pos{0, 5}));
  ASSERT_TRUE(s.preferred_x.has_value());
  EXPECT_NEAR(*s.preferred_x, 5 * advance(), 0.01);
  // Past the first row: the text's start; past the last: its end. Both forget the x.
  EXPECT_TRUE(s.move_vertical_visual(-1, false));
  EXPECT_EQ(caret(s), (Pos{0, 0}));
  EXPECT_EQ(s.preferred_x, std::nullopt);
  s.editor.set_caret_at(0, 12);
  EXPECT_TRUE(s.move_vertical_visual(1, true));
  EXPECT_EQ(caret(s), (Pos{0, 18}));
  EXPECT_EQ(s.editor.selected_text(), "klmnop");

  // Up from the end of a long row into a short one lands on the short row, and again above it.
  TextInputState up = campo("hi abcdefg", 8, 0, 10);
  EXPECT_EQ(up.vrow_del_caret(), 1u);
  up.move_vertical_visual(-1, false);
  EXPECT_EQ(up.vrow_del_caret(), 0u);
  EXPECT_EQ(caret(up), (Pos{0, 2}));

  TextInputState empty = campo("", 8, 0, 0);
  empty.move_vertical_visual(-1, false);
  EXPECT_EQ(caret(empty), (Pos{0, 0}));
  empty.move_vertical_visual(1, false);
  EXPECT_EQ(caret(empty), (Pos{0, 0}));
}

TEST(MultiLine, row_start_and_end) {
  TextInputState s = campo("hello world", 8, 0, 2);
  EXPECT_TRUE(s.move_horizontal_visual(true, false));
  EXPECT_EQ(caret(s), (Pos{0, 5}));  // before the space that ends the row
  EXPECT_EQ(s.vrow_del_caret(), 0u);
  s.editor.set_caret_at(0, 8);
  s.move_horizontal_visual(false, true);
  EXPECT_EQ(s.editor.selected_text(), "wo");
  s.move_horizontal_visual(true, false);
  EXPECT_EQ(caret(s), (Pos{0, 11}));
  // A row broken inside a word ends where the next one starts.
  TextInputState word = campo("abcdefghij", 4, 0, 1);
  word.move_horizontal_visual(true, false);
  EXPECT_EQ(caret(word), (Pos{0, 4}));
}

TEST(MultiLine, events_of_the_area) {
  NullClipboard none;
  TextInputState s = campo("hello world\nxy", 8, 0, 9);
  const auto key = [&](NamedKey k, quorvel_entrada::Modifiers m = {}) {
    return s.handle_area_at(evento::Key{tecla(k, m)}, none, instante(0));
  };
  EXPECT_TRUE(key(NamedKey::ArrowUp));
  EXPECT_EQ(caret(s), (Pos{0, 3}));
  // Meta is not looked at: still by visual rows.
  EXPECT_TRUE(key(NamedKey::ArrowDown, {.meta = true}));
  EXPECT_EQ(caret(s), (Pos{0, 9}));
  EXPECT_TRUE(key(NamedKey::End, {.shift = true}));
  EXPECT_EQ(s.editor.selected_text(), "ld");
  EXPECT_TRUE(key(NamedKey::Home));
  EXPECT_EQ(caret(s), (Pos{0, 6}));
  // With Ctrl the editor's bindings move by text lines; with Alt on the first line nothing moves.
  EXPECT_TRUE(key(NamedKey::ArrowDown, {.ctrl = true}));
  EXPECT_EQ(caret(s).first, 1u);
  s.editor.set_caret_at(0, 9);
  s.preferred_x = 1;
  EXPECT_FALSE(key(NamedKey::ArrowUp, {.alt = true}));
  EXPECT_EQ(caret(s), (Pos{0, 9}));
  EXPECT_EQ(s.preferred_x, std::nullopt);
  // A release does nothing.
  quorvel_entrada::KeyEvent release = tecla(NamedKey::ArrowUp);
  release.state = quorvel_entrada::KeyState::Released;
  EXPECT_FALSE(s.handle_area_at(evento::Key{release}, none, instante(0)));
  EXPECT_TRUE(s.handle_area_at(evento::Key{apoyo::letra("!")}, none, instante(0)));
  EXPECT_EQ(s.text(), "hello wor!ld\nxy");

  // Press, drag in two dimensions, release.
  TextInputState d = campo("hello world\nxy", 8, 0, 0);
  EXPECT_TRUE(d.handle_area_at(evento::PointerDown{x_en(1), y_en(0)}, none, instante(5)));
  EXPECT_EQ(caret(d), (Pos{0, 1}));
  EXPECT_TRUE(d.handle_area_at(evento::PointerDrag{x_en(1), y_en(0), advance(), kMono.line_height}, none,
                               instante(5)));
  EXPECT_TRUE(d.dragging);
  EXPECT_EQ(d.editor.selected_text(), "ello wo");
  EXPECT_TRUE(d.handle_area_at(evento::PointerDrag{x_en(1), y_en(0), 0, kMono.line_height}, none, instante(5)));
  EXPECT_EQ(d.editor.selected_text(), "ello world\nxy");
  EXPECT_FALSE(d.handle_area_at(evento::PointerUp{}, none, instante(5)));
  EXPECT_FALSE(d.dragging);
  EXPECT_FALSE(d.handle_area_at(evento::PointerExtra{}, none, instante(5)));
}
}  // namespace
}  // namespace quorvel_widget_text_input
