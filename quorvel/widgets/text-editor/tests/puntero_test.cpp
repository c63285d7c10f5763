/*
 * Runs the editor state through clicks, drags, IME events, folds and replacements, and checks the
 * outcome largely as marked texts. Click times are t0 plus a fixed offset and not read from a
 * clock, so the double-click limit can be tested to the millisecond. Clicks and IME events have
 * tables in which each row starts from a new state; the other tests carry one state through, so
 * the order of their steps matters.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "notacion.hpp"

namespace {
using namespace notacion;
using namespace std::chrono_literals;
namespace st = quorvel_widget_text_editor::state;
using enum st::Resultado;
namespace geo = quorvel_widget_text_editor::geometria;
namespace ime = quorvel_entrada::ime;
using Pos = quorvel_widget_text_editor_core::cursor::Pos;

const st::Instante t0{};

// A click continues the count when it is on the same line, at most one column away and at most 450
// ms after the one before; the count runs 1, 2, 3 and then 1 again. A time that goes backwards
// does not break the count.
TEST(Clics, single_double_and_triple_click_cycle) {
  const struct {
    std::string_view name;
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> clicks;  // time and column, on line 0
    std::string after;
    std::uint32_t count;
  } cases[] = {
      {"one click", {{0ms, 5}}, "foo b|ar baz\n\nx", 1},
      {"two clicks select a word", {{0ms, 5}, {300ms, 5}}, "foo ^bar| baz\n\nx", 2},
      {"one column apart still counts", {{0ms, 5}, {300ms, 6}}, "foo ^bar| baz\n\nx", 2},
      {"three clicks select the paragraph", {{0ms, 5}, {300ms, 5}, {600ms, 4}}, "^foo bar baz|\n\nx", 3},
      {"a fourth click starts over", {{0ms, 5}, {10ms, 5}, {20ms, 5}, {30ms, 5}}, "foo b|ar baz\n\nx", 1},
      {"451 ms later starts over", {{0ms, 5}, {451ms, 5}}, "foo b|ar baz\n\nx", 1},
      {"450 ms later continues", {{0ms, 5}, {450ms, 5}}, "foo ^bar| baz\n\nx", 2},
      {"two columns away starts over", {{0ms, 5}, {100ms, 7}}, "foo bar| baz\n\nx", 1},
      {"an earlier time counts as no time", {{500ms, 5}, {0ms, 5}}, "foo ^bar| baz\n\nx", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st::EditorState s = estado("foo bar baz\n\nx|");
    for (const auto& [t, col] : c.clicks) s.register_click_at(0, col, t0 + t);
    EXPECT_EQ(marcado(s), c.after);
    EXPECT_EQ(s.click_count, c.count);
  }
  // Same column and 10 ms apart, but on another line, so the count starts over at 1.
  st::EditorState s = estado("ab\ncd|");
  s.register_click_at(0, 1, t0);
  s.register_click_at(1, 1, t0 + 10ms);
  EXPECT_EQ(s.click_count, 1u);
}

TEST(Clics, clicks_land_off_guard_lines) {
  st::EditorState s = estado("a\nguard\nb\nlast guard|");
  s.set_guard_lines({3, 1, 1});
  EXPECT_EQ(s.guard_lines, (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(s.is_guard_line(3));
  // A caret already on a new guard line stays there until the next key or click.
  EXPECT_EQ(s.cursor.line, 3u);
  // The caret keeps its column as far as the line allows.
  s.register_click_at(1, 2, t0);
  EXPECT_EQ(marcado(s), "a\nguard\nb|\nlast guard");
  s.register_click_at(3, 0, t0 + 1s);
  EXPECT_EQ(marcado(s), "a\nguard\n|b\nlast guard");
  // A double click on a guard line selects the word there.
  s.register_click_at(1, 2, t0 + 2s);
  s.register_click_at(1, 2, t0 + 2s + 10ms);
  EXPECT_EQ(marcado(s), "a\n^guard|\nb\nlast guard");
  // With no free line to go to, the caret stays on the guard line.
  s.set_guard_lines({0, 1, 2, 3});
  s.set_caret_at(2, 0);
  EXPECT_EQ(s.cursor.line, 2u);
}

// Expected columns come from (x - 10) / 5 and rows from (y - 7) / 10 rounded down: the click at
// (20, 22) is row 1, column 2, and the drag to (30, 12) is row 0, column 4. The anchor stays at
// the click, and a point far outside gives the end of the text.
TEST(Clics, pixel_clicks_and_drags) {
  st::EditorState s = estado("abcdef\nghijkl\nmn|");
  const geo::Viewport v{.ancho = 200, .alto = 100, .metricas = {.line_height = 10, .char_width = 5}};
  s.click_en_at(v, 10 + 5 * 2, 7 + 15, t0);
  EXPECT_EQ(marcado(s), "abcdef\ngh|ijkl\nmn");
  s.arrastrar_a(v, 10 + 5 * 4, 7 + 5);
  EXPECT_EQ(marcado(s), "abcd|ef\ngh^ijkl\nmn");
  s.arrastrar_a(v, 1000, 1000);
  EXPECT_EQ(marcado(s), "abcdef\ngh^ijkl\nmn|");
}

// The arguments are the press point and then a movement. A press 1.5 char widths into the line
// rounds to column 2.
TEST(Clics, the_grid_drag_of_a_text_input) {
  st::EditorState s = estado("abcdef\nghijkl\nmn|");
  const geo::EditorMetrics m{.line_height = 10, .char_width = 5};
  // The press places the caret at the nearest column and anchors the selection there.
  s.pointer_drag(m, 10 + 5 * 1.5f, 7 + 3, 0, 0);
  EXPECT_EQ(marcado(s), "ab^|cdef\nghijkl\nmn");
  s.pointer_drag(m, 10 + 5 * 1.5f, 7 + 3, 5 * 2, 0);
  EXPECT_EQ(marcado(s), "ab^cd|ef\nghijkl\nmn");
  // One line height down with no sideways movement keeps column 4 of the step before, not column 2
  // of the press, so the movements add up.
  s.pointer_drag(m, 10 + 5 * 1.5f, 7 + 3, 0, 10);
  EXPECT_EQ(marcado(s), "ab^cdef\nghij|kl\nmn");
  s.pointer_drag(m, 10 + 5 * 1.5f, 7 + 3, 1000, 1000);
  EXPECT_EQ(marcado(s), "ab^cdef\nghijkl\nmn|");
  // A drag from another point starts afresh.
  s.pointer_drag(m, 10, 7 + 12, 0, 0);
  EXPECT_EQ(marcado(s), "abcdef\n^|ghijkl\nmn");
  // Rows count from the first visible line; the drag goes no higher.
  s.scroll_row = 1;
  s.pointer_drag(m, 10 + 5, 7, 0, 0);
  EXPECT_EQ(marcado(s), "abcdef\ng^|hijkl\nmn");
  s.pointer_drag(m, 10 + 5, 7, -5, -30);
  EXPECT_EQ(marcado(s), "abcdef\n|g^hijkl\nmn");
}

// Positions past the end are cut back to it: (9, 9) becomes the end of the text and column 99
// becomes 7. The cursor asked for at 7 is then a duplicate and the one at (0, 0) meets the
// primary, which leaves one extra.
TEST(Clics, selection_helpers_and_extra_cursors) {
  st::EditorState s = estado("foo bar\n\nbaz|");
  s.select_word_at(0, 5);
  EXPECT_EQ(marcado(s), "foo ^bar|\n\nbaz");
  s.select_paragraph_at(2, 1);
  EXPECT_EQ(marcado(s), "foo bar\n\n^baz|");
  s.extend_selection_to(9, 9);
  EXPECT_EQ(marcado(s), "foo bar\n\n^baz|");
  s.set_caret_at(0, 0);
  s.add_cursor_at(0, 99);
  s.add_cursor_at(0, 7);
  s.add_cursor_at(0, 0);
  EXPECT_EQ(marcado(s), "|foo bar#\n\nbaz");
  EXPECT_EQ(s.extra_cursors[0].desired_col, 7u);
}

// Composed text stays in preedit and out of the buffer until a commit. Clearing a preedit is
// Manejado, clearing when there is none is NoManejado.
TEST(Ime, composition_and_commit) {
  const struct {
    std::string_view name;
    std::string before;
    std::optional<st::Preedit> preedit_before;
    quorvel_entrada::ImeEvent event;
    st::Resultado result;
    std::string after;
    std::optional<st::Preedit> preedit_after;
  } cases[] = {
      {"enabled", "a|", std::nullopt, ime::Enabled{}, NoManejado, "a|", std::nullopt},
      {"preedit", "a|", std::nullopt, ime::Preedit{"ka", std::pair{0, 2}}, Manejado, "a|",
       st::Preedit{"ka", std::pair{0, 2}}},
      {"empty preedit clears", "a|", st::Preedit{"ka", {}}, ime::Preedit{"", {}}, Manejado, "a|",
       std::nullopt},
      {"empty preedit with none", "a|", std::nullopt, ime::Preedit{"", {}}, NoManejado, "a|", std::nullopt},
      {"commit inserts", "a|b", st::Preedit{"か", {}}, ime::Commit{"か"}, TextoCambiado, "aか|b",
       std::nullopt},
      {"commit at every cursor", "#a|", std::nullopt, ime::Commit{"x"}, TextoCambiado, "x#ax|", std::nullopt},
      {"commit keeps line breaks", "a|", std::nullopt, ime::Commit{"\n("}, TextoCambiado, "a\n(|",
       std::nullopt},
      {"empty commit", "a|", st::Preedit{"k", {}}, ime::Commit{""}, Manejado, "a|", std::nullopt},
      {"disabled", "a|", st::Preedit{"k", {}}, ime::Disabled{}, Manejado, "a|", std::nullopt},
      {"disabled with none", "a|", std::nullopt, ime::Disabled{}, NoManejado, "a|", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row runs in a single line field, so the row with "\n(" shows that a commit puts in a
    // line break that the Enter key would not.
    st::EditorState s = estado(c.before, {.single_line = true});
    s.preedit = c.preedit_before;
    const std::uint64_t v = s.version;
    EXPECT_EQ(s.apply_ime_event(c.event), c.result);
    EXPECT_EQ(marcado(s), c.after);
    EXPECT_EQ(s.preedit, c.preedit_after);
    EXPECT_EQ(s.version, v + (c.result == TextoCambiado ? 1 : 0));
  }
}

TEST(Pliegues, toggling_folding_all_and_revealing) {
  const std::string text = "fn a() {\n    x\n    if y {\n        z\n    }\n}\nfn b() {\n    w\n}\nend|";
  st::EditorState s = estado(text);
  EXPECT_FALSE(s.alternar_pliegue(1));
  EXPECT_TRUE(s.plegados.empty());
  EXPECT_TRUE(s.hay_plegable_en(0));
  EXPECT_EQ(s.plegable_en_linea(2), (quorvel_widget_text_editor_core::plegado::Plegable{2, 3}));
  EXPECT_EQ(s.plegables().size(), 3u);
  s.plegar_todo();
  EXPECT_EQ(s.plegados, (std::vector<std::size_t>{0, 6}));
  EXPECT_EQ(s.tramos_plegados(), (std::vector<geo::TramoPlegado>{{1, 4}, {7, 7}}));
  EXPECT_TRUE(s.alternar_pliegue(0));
  EXPECT_FALSE(s.esta_plegado(0));
  EXPECT_TRUE(s.alternar_pliegue(2));
  EXPECT_TRUE(s.alternar_pliegue(0));
  s.revelar(3);
  EXPECT_EQ(s.plegados, (std::vector<std::size_t>{6}));
  s.set_caret_at(7, 2);
  s.revelar_caret();
  EXPECT_TRUE(s.plegados.empty());
}

// The primary goes to column 0 of the header line, while the extra caret keeps its place inside
// the fold.
TEST(Pliegues, folding_rescues_the_primary_caret_only) {
  st::EditorState s = estado("head\n  a|\n  #b\ntail");
  ASSERT_TRUE(s.alternar_pliegue(0));
  EXPECT_EQ(marcado(s), "|head\n  a\n  #b\ntail");
  // A fold whose region is gone hides nothing.
  s.set_text("head\ntail");
  EXPECT_EQ(s.plegados, (std::vector<std::size_t>{0}));
  EXPECT_TRUE(s.tramos_plegados().empty());
}

TEST(Pliegues, sticky_header_lines) {
  st::EditorState s = estado("mod m {\n    fn f() {\n        let x;\n        let y;\n    }\n}|");
  EXPECT_EQ(s.lineas_pegajosas(3, 5), (std::vector<std::size_t>{0, 1}));
  // With room for one line, the innermost header wins.
  EXPECT_EQ(s.lineas_pegajosas(3, 1), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(s.lineas_pegajosas(3, 0).empty());
}

// An empty needle or one without a match changes nothing. Replacing all is one step whatever the
// number of matches: two "x" raise the version once and add one undo entry, so a single undo
// brings both back.
TEST(Reemplazo, next_and_all_are_recorded_edits) {
  st::EditorState s = estado("|xaxa");
  const std::uint64_t v = s.version;
  EXPECT_FALSE(s.reemplazar_siguiente({.needle = ""}, "b"));
  EXPECT_FALSE(s.reemplazar_siguiente({.needle = "q"}, "b"));
  EXPECT_TRUE(s.reemplazar_siguiente({.needle = "a"}, "bb"));
  EXPECT_EQ(marcado(s), "xbb|xa");
  EXPECT_EQ(s.version, v + 1);
  EXPECT_EQ(s.reemplazar_todo({.needle = "x"}, "yy"), 2u);
  EXPECT_EQ(s.text(), "yybbyya");
  EXPECT_EQ(s.version, v + 2);
  EXPECT_EQ(s.reemplazar_todo({.needle = ""}, "z"), 0u);
  EXPECT_EQ(s.undo.undo_entries.size(), 2u);
  EXPECT_EQ(s.pending_edits.size(), 2u);
  s.apply_key(ctrl("z"));
  EXPECT_EQ(s.text(), "xbbxa");
}
}  // namespace
