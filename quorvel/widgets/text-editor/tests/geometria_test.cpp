/*
 * Checks the geometry layer on a small grid whose results can be worked out by hand: where lines
 * break, how wrap maps and folds turn lines into rows, and how pixels, scrolling and arrow keys
 * use those rows. Editor states are written as marked text, with "|" for the caret and "^" for the
 * selection's other end. Tests that need soft wrap build the state, prepare its map for a width
 * and then ask for the layout, in that order, since the layout reads the prepared map.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "notacion.hpp"
#include "quorvel_widget_text_editor/geometria/disposicion.hpp"
#include "quorvel_widget_text_editor/geometria/mapa_ajuste.hpp"
#include "quorvel_widget_text_editor/geometria/medidor.hpp"
#include "quorvel_widget_text_editor/geometria/viewport.hpp"

namespace {
using namespace notacion;
namespace st = quorvel_widget_text_editor::state;
namespace geo = quorvel_widget_text_editor::geometria;
using geo::RowSpan;
using quorvel_entrada::NamedKey;
using Buffer = quorvel_widget_text_editor_core::buffer::Buffer;

// Rows 10 pixels high and columns 5 wide; a 60-pixel width holds 8 columns.
const geo::EditorMetrics kRejilla{.line_height = 10, .char_width = 5};
// The text starts 10 pixels in, and with the same margin on the right 40 pixels remain: 40 / 5 =
// 8.
constexpr float kOchoColumnas = 60;

// The map is made by preparar_ajuste, so a test that changes the text, the width or the minimum
// rows has to call it again before it looks at the rows.
st::EditorState envuelto(std::string_view marked, float width = kOchoColumnas) {
  st::EditorState s = estado(marked);
  s.set_ajuste(true);
  s.preparar_ajuste(width, kRejilla);
  return s;
}

TEST(Geometria, line_breaking) {
  // The starts are the columns where the second and later rows begin, so a line that fits has
  // none. Columns count chars, not bytes: the second "ñandú" starts at column 6 though it is at
  // byte 8. A line's CR LF takes no column, and a no-break space does allow a break after it.
  const struct {
    std::string_view line;
    std::size_t columns;
    std::vector<std::size_t> starts;
  } cases[] = {
      {"abcd", 4, {}},          {"abcde", 4, {4}},   {"abc def", 4, {4}},      {"abcdefghij", 4, {4, 8}},
      {"a b c d e", 4, {4, 8}}, {"abcd\r\n", 4, {}}, {"ab\u00a0cdef", 4, {3}}, {"ñandú ñandú", 6, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(geo::cortes_de_linea(c.line, c.columns), c.starts);
  }
}

TEST(Geometria, wrap_columns_of_a_width) {
  // The results fit 20 pixels of margin and a floor of 8 columns: (100 - 20) / 8 = 10, (60 - 20) /
  // 8 = 5 is raised to 8, and a width of 20 leaves no room at all.
  const geo::EditorMetrics eight{.char_width = 8};
  EXPECT_EQ(geo::ancho_ajuste_cols(100, eight), 10u);
  EXPECT_EQ(geo::ancho_ajuste_cols(60, eight), 8u);
  EXPECT_EQ(geo::ancho_ajuste_cols(20, eight), std::nullopt);
  EXPECT_EQ(geo::ancho_ajuste_cols(std::nanf(""), eight), std::nullopt);
  EXPECT_EQ(geo::ancho_ajuste_cols(100, {.char_width = 0.01f}), std::nullopt);
}

TEST(Geometria, wrap_maps_identity_and_fillers) {
  const Buffer b = Buffer::from_str("abcdefghij\nab");
  const auto map = geo::MapaAjuste::construir(4, 2, b.line_lens(), b);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->primeras_filas, (std::vector<std::uint32_t>{0, 3, 4}));
  // One start column for each row, with 0 at the first row of a line.
  EXPECT_EQ(map->cortes, (std::vector<std::uint32_t>{0, 4, 8, 0}));
  // The longest line has exactly 10 chars, so nothing wraps and no map is made.
  EXPECT_EQ(geo::MapaAjuste::construir(10, 2, b.line_lens(), b), std::nullopt);
  EXPECT_EQ(geo::MapaAjuste::identidad(0), std::nullopt);
  const geo::MapaAjuste id = *geo::MapaAjuste::identidad(2);
  const geo::MapaAjuste floor = geo::MapaAjuste::con_piso(id, {1, 3});
  EXPECT_EQ(floor.primeras_filas, (std::vector<std::uint32_t>{0, 1, 4}));
  EXPECT_EQ(floor.cortes, (std::vector<std::uint32_t>{0, 0, geo::kFilaRelleno, geo::kFilaRelleno}));
  // Three minimums do not match two lines, so the map comes back unchanged.
  EXPECT_EQ(geo::MapaAjuste::con_piso(id, {1, 2, 3}), id);
}

// Soft wrap at 8 columns: visible rows, and the row of each caret position.
TEST(Geometria, soft_wrap_rows_and_carets_at_their_boundaries) {
  // A column on a break belongs to the row that starts there, as column 8 of nine digits does.
  // With eight digits there is no second row, and the caret stays on row 0. A line past the end is
  // taken as the last one.
  const struct {
    std::string_view text;
    std::size_t rows;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::size_t>> row_of;
  } cases[] = {
      {"12345678", 1, {{{0, 8}, 0}}},
      {"123456789", 2, {{{0, 7}, 0}, {{0, 8}, 1}, {{0, 9}, 1}}},
      {"abcd efgh ij", 2, {{{0, 4}, 0}, {{0, 5}, 1}, {{0, 12}, 1}}},
      {"a\n\n123456789012345678", 5, {{{1, 0}, 1}, {{2, 7}, 2}, {{2, 8}, 3}, {{2, 15}, 3}, {{2, 16}, 4}}},
      {"ñandú ñandú\nx", 3, {{{0, 5}, 0}, {{0, 6}, 1}, {{1, 0}, 2}, {{9, 0}, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    st::EditorState s = envuelto(c.text);
    const geo::Disposicion d = s.disposicion(kRejilla);
    EXPECT_EQ(d.filas(), c.rows);
    for (const auto& [pos, row] : c.row_of) {
      SCOPED_TRACE(testing::Message() << pos.first << "," << pos.second);
      EXPECT_EQ(d.fila_de_pos(pos.first, pos.second), row);
    }
  }
}

TEST(Geometria, row_spans_and_row_text) {
  st::EditorState s = envuelto("abcd efgh ij\nxy");
  const geo::Disposicion d = s.disposicion(kRejilla);
  EXPECT_EQ(d.linea_de_fila(0), (RowSpan{0, 0, 5}));
  EXPECT_EQ(d.linea_de_fila(1), (RowSpan{0, 5, std::nullopt}));
  EXPECT_EQ(d.linea_de_fila(2), (RowSpan{1, 0, std::nullopt}));
  // A row past the end gives the last row.
  EXPECT_EQ(d.linea_de_fila(99), (RowSpan{1, 0, std::nullopt}));
  EXPECT_EQ(geo::texto_de_fila("abcd efgh ij\n", d.linea_de_fila(0)), "abcd ");
  EXPECT_EQ(geo::texto_de_fila("abcd efgh ij\r\n", d.linea_de_fila(1)), "efgh ij");
  EXPECT_EQ(geo::texto_de_fila("ab", {0, geo::kFilaRelleno, std::nullopt}), "");
  EXPECT_EQ(geo::byte_de_columna("ñb", 1), 2u);
  // A column past the end gives the line's length in bytes: two for "ñ" and one for "b".
  EXPECT_EQ(geo::byte_de_columna("ñb", 9), 3u);
}

TEST(Geometria, wrap_without_a_long_line_builds_no_map) {
  st::EditorState s = envuelto("ab\ncd");
  EXPECT_EQ(s.ajuste, nullptr);
  EXPECT_EQ(s.disposicion(kRejilla).filas(), 2u);
  // Minimum rows that fit the line count give an identity map with filler rows, wrap on or off.
  s.pisos = {2, 1};
  s.preparar_ajuste(kOchoColumnas, kRejilla);
  // Two rows for the first line and one for the second.
  EXPECT_EQ(s.disposicion(kRejilla).filas(), 3u);
  s.set_ajuste(false);
  s.preparar_ajuste(kOchoColumnas, kRejilla);
  const geo::Disposicion d = s.disposicion(kRejilla);
  EXPECT_EQ(d.filas(), 3u);
  // The filler row still belongs to the line above it.
  EXPECT_EQ(d.linea_de_fila(1).linea, 0u);
  EXPECT_EQ(d.linea_de_fila(1).desde, geo::kFilaRelleno);
  // Three minimums for two lines are ignored, which leaves no reason for a map.
  s.pisos = {2, 1, 1};
  s.preparar_ajuste(kOchoColumnas, kRejilla);
  EXPECT_EQ(s.ajuste, nullptr);
}

TEST(Geometria, a_narrow_width_keeps_the_map) {
  st::EditorState s = envuelto("123456789");
  const auto map = s.ajuste;
  ASSERT_NE(map, nullptr);
  // 15 pixels are less than the margins, so no column count comes out and the map in use stays.
  s.preparar_ajuste(15, kRejilla);
  EXPECT_EQ(s.ajuste, map);
  // The same key reuses the map; a text change rebuilds it.
  s.preparar_ajuste(kOchoColumnas, kRejilla);
  EXPECT_EQ(s.ajuste, map);
  s.apply_key(caracter("x"));
  s.preparar_ajuste(kOchoColumnas, kRejilla);
  EXPECT_NE(s.ajuste, map);
  EXPECT_FALSE(s.alternar_ajuste());
  EXPECT_EQ(s.ajuste, nullptr);
}

TEST(Geometria, folded_ranges) {
  // Lays out 12 lines of one row each; a range hides both its first and its last line.
  const auto layout = [](std::vector<geo::TramoPlegado> ranges) {
    return geo::Disposicion{.lineas = 12, .alto_fila = 10}.con_pliegues(std::move(ranges));
  };
  EXPECT_TRUE(layout({{0, 2}}).tramos.empty());
  // Ranges are sorted, and those that touch are joined.
  EXPECT_EQ(layout({{6, 8}, {3, 5}}).tramos, (std::vector<geo::TramoPlegado>{{3, 8}}));
  // An end past the text is cut to the last line, 11; below, a reversed range and one that starts
  // past the text are dropped.
  EXPECT_EQ(layout({{10, 40}}).tramos, (std::vector<geo::TramoPlegado>{{10, 11}}));
  EXPECT_EQ(layout({{5, 4}, {12, 13}}).tramos, (std::vector<geo::TramoPlegado>{}));
  const geo::Disposicion d = layout({{3, 5}, {8, 9}});
  EXPECT_EQ(d.filas(), 7u);
  EXPECT_EQ(d.fila_de_pos(4, 3), 2u);
  EXPECT_EQ(d.fila_de_pos(6, 0), 3u);
  EXPECT_EQ(d.fila_de_pos(11, 0), 6u);
  EXPECT_EQ(d.linea_de_fila(3).linea, 6u);
  EXPECT_EQ(d.linea_de_fila(5).linea, 10u);
  EXPECT_EQ(d.linea_de_fila(50).linea, 11u);
  EXPECT_TRUE(d.esta_oculta(9));
  EXPECT_FALSE(d.esta_oculta(10));
  EXPECT_EQ(d.pliegue_que_oculta(4), (geo::TramoPlegado{3, 5}));
}

TEST(Geometria, folds_and_wrap_together) {
  st::EditorState s = envuelto("head\n  123456789\n  x\ntail 123456789");
  ASSERT_TRUE(s.alternar_pliegue(0));
  const geo::Disposicion d = s.disposicion(kRejilla);
  // The header row, then the last line's three rows: after "tail " and inside the long number.
  EXPECT_EQ(d.filas(), 4u);
  EXPECT_EQ(d.fila_de_pos(1, 9), 0u);
  EXPECT_EQ(d.linea_de_fila(1), (RowSpan{3, 0, 5}));
  EXPECT_EQ(d.fila_de_pos(3, 6), 2u);
  EXPECT_EQ(d.fila_de_pos(3, 13), 3u);
  s.revelar(2);
  EXPECT_EQ(s.disposicion(kRejilla).filas(), 8u);
}

TEST(Geometria, pixel_points_to_text_positions) {
  st::EditorState s = envuelto("abcd efgh ij\nxy");
  const geo::Viewport v{.ancho = kOchoColumnas, .alto = 100, .metricas = kRejilla};
  // Right of the first row's text: the row's end column, shown at the start of the next row.
  EXPECT_EQ(s.pos_en(v, 10 + 5 * 20, 7 + 5), (quorvel_widget_text_editor_core::cursor::Pos{0, 5}));
  // The text starts 10 pixels from the left and 7 from the top. The point is 2.4 columns into the
  // second row, which rounds to 2, and that row starts at column 5: 5 + 2 = 7.
  EXPECT_EQ(s.pos_en(v, 10 + 5 * 2.4f, 7 + 15), (quorvel_widget_text_editor_core::cursor::Pos{0, 7}));
  // Points outside the text go to the nearest row and column.
  EXPECT_EQ(s.pos_en(v, 0, 1000), (quorvel_widget_text_editor_core::cursor::Pos{1, 0}));
  EXPECT_EQ(s.pos_en(v, -50, -50), (quorvel_widget_text_editor_core::cursor::Pos{0, 0}));
}

TEST(Geometria, viewport_height_unknown_or_known) {
  // 299 line feeds make 300 lines, 3000 pixels in all.
  st::EditorState s = estado(std::string(299, '\n'));
  const geo::Disposicion d = s.disposicion(kRejilla);
  const geo::Viewport unknown{.metricas = kRejilla};
  // With no known height, 200 rows are assumed: 3000 - 2000 = 1000.
  EXPECT_FLOAT_EQ(unknown.max_y(d), 1000);
  EXPECT_EQ(unknown.filas_completas(d), 200u);
  EXPECT_EQ(unknown.rango_visible(d), (geo::RangoVisible{0, 202, 0}));
  const geo::Viewport known{.desplazamiento = {.fila = 297, .dy = 4}, .alto = 45, .metricas = kRejilla};
  EXPECT_EQ(known.filas_completas(d), 4u);
  // The range stops at the 300 rows there are, and the first one is drawn 4 pixels higher because
  // it is partly scrolled away.
  EXPECT_EQ(known.rango_visible(d), (geo::RangoVisible{297, 300, -4}));
  // The lowest scroll is 3000 - 45 = 2955 pixels, which is row 295 and 5 pixels.
  EXPECT_EQ(known.desplazar_y(d, 1000), (geo::Desplazamiento{295, 5, 0}));
  EXPECT_EQ(known.desplazar_y(d, -1e9f), (geo::Desplazamiento{0, 0, 0}));
  EXPECT_EQ(geo::Viewport::por_lineas(0, kRejilla).alto, 10);
}

TEST(Geometria, keeping_the_caret_in_view) {
  st::EditorState s = estado(std::string(99, '\n'));
  s.set_caret_at(50, 0);
  const geo::Viewport v{.margen_filas = 1, .alto = 50, .metricas = kRejilla};
  s.ensure_caret_visible(v);
  // The caret row's bottom plus one row of margin at the bottom edge: 510 + 10 - 50.
  EXPECT_EQ(s.scroll_row, 47u);
  EXPECT_FLOAT_EQ(s.scroll_dy, 0);
  s.desplazar_px(v, -1000);
  EXPECT_EQ(s.scroll_row, 0u);
  s.ensure_caret_visible(10);
  // Given a row count instead of a viewport, no margin is added: row 50 is the last of ten when
  // row 41 is at the top.
  EXPECT_EQ(s.scroll_row, 41u);
  s.set_caret_at(3, 0);
  s.ensure_caret_visible(10);
  // A caret above the window becomes its top row.
  EXPECT_EQ(s.scroll_row, 3u);
  s.scroll_by(-10);
  EXPECT_EQ(s.scroll_row, 0u);
  s.scroll_by(1000);
  // Scrolling by rows can go on until the last of the 100 rows is at the top.
  EXPECT_EQ(s.scroll_row, 99u);
}

TEST(Geometria, arrow_keys_move_by_visual_rows_under_soft_wrap) {
  // Moves keep the offset within the row: up from column 8, on a row that starts at 5, goes to
  // column 3. End on a first row stops at column 4, because column 5 would show at the start of
  // the next row. Up from the first row goes to the text's start, and down from the last row to
  // its end.
  const struct {
    std::string_view name;
    std::string before;
    quorvel_entrada::KeyEvent key;
    std::string after;
  } cases[] = {
      {"up keeps the offset in the row", "abcd efg|h ij\nxy", tecla(NamedKey::ArrowUp), "abc|d efgh ij\nxy"},
      {"down keeps the offset in the row", "ab|cd efgh ij\nxy", tecla(NamedKey::ArrowDown),
       "abcd ef|gh ij\nxy"},
      {"down stops before a row's end", "abcd|\n123456789", tecla(NamedKey::ArrowDown), "abcd\n1234|56789"},
      {"up from the first row", "ab|cd efgh ij", tecla(NamedKey::ArrowUp), "|abcd efgh ij"},
      {"down from the last row", "abcd efgh i|j", tecla(NamedKey::ArrowDown), "abcd efgh ij|"},
      {"home on a continuation row", "abcd efg|h ij", tecla(NamedKey::Home), "abcd |efgh ij"},
      {"end on a first row", "a|bcd efgh ij", tecla(NamedKey::End), "abcd| efgh ij"},
      {"end on a last row", "abcd ef|gh ij", tecla(NamedKey::End), "abcd efgh ij|"},
      {"shift home selects the row", "abcd efg|h ij", tecla(NamedKey::Home, {.shift = true}),
       "abcd |efg^h ij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st::EditorState s = envuelto(c.before);
    EXPECT_EQ(s.apply_key(c.key), st::Resultado::Manejado);
    EXPECT_EQ(marcado(s), c.after);
  }
  // Without a map the text lines rule.
  st::EditorState plain = estado("abcd efg|h ij\nxy");
  plain.apply_key(tecla(NamedKey::ArrowUp));
  EXPECT_EQ(marcado(plain), "|abcd efgh ij\nxy");
}

TEST(Geometria, the_fixed_width_measurer) {
  const geo::Monoespaciada m(8);
  // Two chars of 8 pixels; the three bytes do not count.
  EXPECT_FLOAT_EQ(m.ancho("ñu"), 16);
  EXPECT_FLOAT_EQ(m.x_de_columna("", 3), 24);
  EXPECT_EQ(m.columna_en_x("", -1), 0u);
  // The nearest column boundary wins: 11.9 / 8 is just under 1.5 and gives 1, while 12 / 8 is 1.5
  // and gives 2.
  EXPECT_EQ(m.columna_en_x("", 11.9f), 1u);
  EXPECT_EQ(m.columna_en_x("", 12), 2u);
  // The column is not held to the text's length: 800 / 8 = 100, though the text has two chars.
  EXPECT_EQ(m.columna_en_x("ab", 800), 100u);
  EXPECT_EQ(m.columna_en_x("", std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::size_t>::max());
}
}  // namespace
