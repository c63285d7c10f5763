/*
 * Checks the helpers that turn an editor state into what a view draws: which lines, columns and
 * pieces fall in a window of rows, how runs and spans are cut to one row, how deep a line counts
 * as indented, and the palette's colours. The window tests build a state, take its disposicion and
 * lay a Ventana over it, so row results count from the window's first row. The cutting tests need
 * no state and pass their rows by hand.
 */
#include <gtest/gtest.h>

#include "notacion.hpp"
#include "quorvel_widget_text_editor/view/palette.hpp"
#include "quorvel_widget_text_editor/view/recorte.hpp"
#include "quorvel_widget_text_editor/view/sangria.hpp"
#include "quorvel_widget_text_editor/view/ventana.hpp"

namespace {
using namespace notacion;
namespace st = quorvel_widget_text_editor::state;
namespace geo = quorvel_widget_text_editor::geometria;
namespace view = quorvel_widget_text_editor::view;
namespace hl = quorvel_widget_text_editor_core::highlight;
using view::TramoFila;
using Color = view::Color;
using Corrida = quorvel_compositor::TextRun;

const geo::EditorMetrics kRejilla{.line_height = 10, .char_width = 5};

// "0123456789abcdefghij" wraps at 8 columns into rows starting at 0, 8 and 16; then a short line.
st::EditorState tres_filas() {
  st::EditorState s = estado("0123456789abcdefghij\nxy|");
  s.set_ajuste(true);
  s.preparar_ajuste(60, kRejilla);
  return s;
}

TEST(Ventana, lines_and_positions_of_a_window) {
  const st::EditorState s = tres_filas();
  const geo::Disposicion d = s.disposicion(kRejilla);
  const view::Ventana empty{.disposicion = d, .primera_fila = 1, .filas = 0};
  EXPECT_EQ(empty.rango_lineas(), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(empty.ubicar(0, 9), std::nullopt);
  const view::Ventana w{.disposicion = d, .primera_fila = 1, .filas = 3};
  EXPECT_EQ(w.rango_lineas(), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(w.linea_de(2), 1u);
  EXPECT_EQ(w.fila_de(1), (geo::RowSpan{0, 16, std::nullopt}));
  EXPECT_EQ(w.ubicar(0, 9), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(w.ubicar(0, 3), std::nullopt);
  EXPECT_EQ(w.ubicar(1, 2), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST(Ventana, pieces_of_a_column_range) {
  const st::EditorState s = tres_filas();
  const geo::Disposicion d = s.disposicion(kRejilla);
  // Only the middle of three rows is in the window.
  const view::Ventana middle{.disposicion = d, .primera_fila = 1, .filas = 1};
  // Columns 2 to 18 are clipped to the row's 8 to 16 and then counted from the row's start, which
  // gives 0 to 8.
  EXPECT_EQ(middle.tramos(0, 2, 18), (std::vector<TramoFila>{{0, 0, 8, false}}));
  const view::Ventana all{.disposicion = d, .primera_fila = 0, .filas = 4};
  EXPECT_EQ(all.tramos(0, 6, 20),
            (std::vector<TramoFila>{{0, 6, 8, false}, {1, 0, 8, false}, {2, 0, 4, true}}));
  // Column 8 belongs to the row that starts there, so row 0 adds no empty piece. The flag stays
  // false although the range ends here, because row 1 is not the last row of its line.
  EXPECT_EQ(all.tramos(0, 8, 9), (std::vector<TramoFila>{{1, 0, 1, false}}));
  EXPECT_TRUE(all.tramos(0, 5, 5).empty());
  // The last row of a line has no end column, so 99 passes through unclipped though the line is
  // far shorter.
  EXPECT_EQ(all.tramos(1, 0, 99), (std::vector<TramoFila>{{3, 0, 99, true}}));
}

TEST(Ventana, folded_lines_have_no_place) {
  st::EditorState s = estado("a\n  b\n  c\nd|");
  ASSERT_TRUE(s.alternar_pliegue(0));
  const geo::Disposicion d = s.disposicion(kRejilla);
  const view::Ventana w{.disposicion = d, .primera_fila = 0, .filas = 5};
  EXPECT_EQ(w.ubicar(1, 0), std::nullopt);
  EXPECT_TRUE(w.tramos(2, 0, 3).empty());
  EXPECT_EQ(w.ubicar(3, 1), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(Recorte, a_whole_line_row_lends_its_input) {
  const std::vector<Corrida> runs{{0, 3, Color{}}};
  const std::vector<hl::Span> spans{{0, 3, hl::SpanKind::Keyword}};
  const std::vector<view::StyledSpan> styled{{.start = 0, .end = 3}};
  const geo::RowSpan whole{0, 0, std::nullopt};
  const auto r = view::runs_de_fila(runs, "abc\n", whole);
  EXPECT_TRUE(r.es_prestado());
  // Equal data pointers show that nothing was copied, so the input must outlive the result.
  EXPECT_EQ(r.items().data(), runs.data());
  EXPECT_EQ(view::spans_de_fila(spans, whole).items().data(), spans.data());
  EXPECT_EQ(view::styled_de_fila(styled, whole).items().data(), styled.data());
}

TEST(Recorte, runs_and_spans_cut_to_a_row) {
  const Color red{1, 0, 0, 1};
  // "ñandú ñu": chars 0-7, the row shows columns [2, 6).
  const std::vector<Corrida> runs{{0, 3, red}, {3, 6, red}, {7, 11, red}};
  const geo::RowSpan row{0, 2, 6};
  // Runs count bytes while the row counts chars, so the text is needed to convert: ñ and ú take
  // two bytes each, which puts chars 2 to 6 at bytes 3 to 8. The run ending at byte 3 only touches
  // the row and is dropped.
  const auto r = view::runs_de_fila(runs, "ñandú ñu\r\n", row);
  EXPECT_FALSE(r.es_prestado());
  // Bytes of the row "ndú " start at byte 3: runs clipped to [3, 8) and shifted.
  EXPECT_EQ(std::vector<Corrida>(r.items().begin(), r.items().end()),
            (std::vector<Corrida>{{0, 3, red}, {4, 5, red}}));
  // Spans count chars, so no text is passed. Against columns 2 to 6, the first keeps 2 to 3, the
  // second 3 to 6, and the third starts too late.
  const std::vector<hl::Span> spans{
      {0, 3, hl::SpanKind::Type}, {3, 7, hl::SpanKind::Plain}, {7, 9, hl::SpanKind::Number}};
  const auto cut = view::spans_de_fila(spans, row);
  EXPECT_EQ(std::vector<hl::Span>(cut.items().begin(), cut.items().end()),
            (std::vector<hl::Span>{{0, 1, hl::SpanKind::Type}, {1, 4, hl::SpanKind::Plain}}));
  const auto last = view::spans_de_fila(spans, {0, 8, std::nullopt});
  EXPECT_EQ(std::vector<hl::Span>(last.items().begin(), last.items().end()),
            (std::vector<hl::Span>{{0, 1, hl::SpanKind::Number}}));
  const std::vector<view::StyledSpan> styled{
      {.tooltip = "t", .color = red, .start = 1, .end = 4, .underline = red, .weight = 700, .flags = 3}};
  const auto s = view::styled_de_fila(styled, row);
  ASSERT_EQ(s.items().size(), 1u);
  EXPECT_EQ(
      s.items()[0],
      (view::StyledSpan{
          .tooltip = "t", .color = red, .start = 0, .end = 2, .underline = red, .weight = 700, .flags = 3}));
}

TEST(Sangria, effective_indentation_for_guides) {
  // A tab advances to the next multiple of 4, so two spaces and a tab give 4, not 6. A blank line
  // ignores its own spaces and takes the width of an earlier line with text, or 0 if there is
  // none; a line past the end gives 0.
  const struct {
    std::string_view text;
    std::size_t line;
    std::size_t width;
  } cases[] = {
      {"    x", 0, 4},     {"  \tx", 0, 4},   {"\t\tx", 0, 8},      {"  x\n    \n", 1, 2},
      {"  x\n\n\n", 2, 2}, {"   \n  ", 1, 0}, {"a\n  b\r\n", 1, 2}, {"x\n  ", 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(view::sangria_efectiva(estado(c.text), c.line), c.width);
  }
  // Blank lines look back 64 lines at most.
  const std::string far = "  x\n" + std::string(64, '\n');
  EXPECT_EQ(view::sangria_efectiva(estado(far), 64), 2u);
  EXPECT_EQ(view::sangria_efectiva(estado(far), 65), 0u);
}

TEST(Paleta, alpha_and_the_default_colours) {
  // Halves go down for opacity and up for a colour channel: 127.5 becomes 127 here but 128 for the
  // green below. Opacity is held to the range 0 to 1.
  EXPECT_EQ(view::with_alpha({1, 1, 1, 1}, 0.5f).a, 127 / 255.0f);
  EXPECT_EQ(view::with_alpha({0.2f, 0.5f, 1, 1}, 2.0f), (Color{51 / 255.0f, 128 / 255.0f, 1, 1}));
  EXPECT_EQ(view::with_alpha({0, 0, 0, 0.5f}, -1).a, 0);
  const view::EditorPalette p;
  EXPECT_EQ(p.fondo, (Color{16 / 255.0f, 20 / 255.0f, 28 / 255.0f, 1}));
  EXPECT_EQ(p.seleccion, Color::rgba8(0x3A, 0x4E, 0x80));
  EXPECT_EQ(p.numero_linea_actual, Color::rgba8(0x6E, 0x8C, 0xDC));
  EXPECT_EQ(p.aviso, Color::rgba8(0xE5, 0xC0, 0x7B));
  EXPECT_EQ(p.pista, Color::rgba8(0x8C, 0x98, 0xAA));
}
}  // namespace
