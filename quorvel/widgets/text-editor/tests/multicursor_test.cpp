/*
 * Checks that one key sent to an editor with several cursors has the same outcome as the matching
 * single-cursor operation run at each caret in turn. The random test draws an operation, a text
 * and some carets from a seed, lets EditorState handle the key and replays the operation on a
 * separate Buffer; text, result, undo count and carets must then agree. The other two tests use
 * small fixed texts to pin how cursors that meet are merged.
 */
#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "notacion.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/ops.hpp"

namespace {
using namespace notacion;
namespace st = quorvel_widget_text_editor::state;
namespace core = quorvel_widget_text_editor_core;
namespace ops = core::ops;
using core::buffer::Buffer;
using core::cursor::Cursor;
using quorvel_entrada::NamedKey;

// One key and the edit operation a single cursor makes for it.
struct Operacion {
  std::string_view nombre;
  quorvel_entrada::KeyEvent tecla;
  // An empty result means that nothing changed; the random test then counts no edit and shifts no
  // caret.
  std::function<std::optional<ops::EditDelta>(Buffer&, Cursor&)> op;
};

// The arguments written out here, such as spaces with a width of 2 and "//", must agree with what
// a default-constructed EditorState does for the same key, or the two texts differ.
const std::vector<Operacion>& operaciones() {
  static const std::vector<Operacion> all = {
      {"type", caracter("x"), [](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, "x"); }},
      {"type two chars", caracter("ñe"),
       [](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, "ñe"); }},
      {"enter", tecla(NamedKey::Enter), ops::insert_newline_auto_indent},
      {"backspace", tecla(NamedKey::Backspace), ops::delete_backward},
      {"delete", tecla(NamedKey::Delete), ops::delete_forward},
      {"word backspace", tecla(NamedKey::Backspace, {.ctrl = true}), ops::delete_word_backward},
      {"word delete", tecla(NamedKey::Delete, {.ctrl = true}), ops::delete_word_forward},
      {"tab", tecla(NamedKey::Tab),
       [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, true, 2); }},
      {"shift tab", tecla(NamedKey::Tab, {.shift = true}),
       [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 2); }},
      {"duplicate", ctrl("d"), ops::duplicate_line},
      {"comment", ctrl("/"), [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); }},
      {"line up", tecla(NamedKey::ArrowUp, {.alt = true}), ops::move_line_up},
      {"line down", tecla(NamedKey::ArrowDown, {.alt = true}), ops::move_line_down},
  };
  return all;
}

std::string random_text(std::mt19937_64& rng, std::size_t lines) {
  // "ñu" takes three bytes for two chars, so a mix-up of byte offsets and char columns shows.
  static const std::vector<std::string> words = {"foo", "bar_1", "x", "ñu", "  ", "(", ")", ".", "//", "\t"};
  std::string text;
  for (std::size_t l = 0; l < lines; ++l) {
    if (l > 0) text += '\n';
    for (std::size_t w = rng() % 5; w > 0; --w) text += words[rng() % words.size()] + (rng() % 2 ? " " : "");
  }
  return text;
}

// Each cursor on a line of its own, two lines at least between any two, so that no two edits touch the
// same text; the reference then applies the single-cursor operation at each caret, last caret first.
TEST(MultiCursor, edits_match_single_cursor_edits_applied_from_the_last_caret) {
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    std::mt19937_64 rng(seed);
    const Operacion& op = operaciones()[rng() % operaciones().size()];
    SCOPED_TRACE(testing::Message() << "seed " << seed << " " << op.nombre);
    const std::string text = random_text(rng, 12);
    const Buffer start = Buffer::from_str(text);
    std::vector<Cursor> carets;
    for (std::size_t line = rng() % 3; line < start.len_lines(); line += 3 + rng() % 2) {
      const std::size_t col = rng() % (start.line_len_chars(line) + 1);
      carets.push_back({.anchor = std::nullopt, .line = line, .col = col, .desired_col = col});
    }
    std::shuffle(carets.begin(), carets.end(), rng);

    st::EditorState s;
    s.set_text(text);
    s.cursor = carets.front();
    s.extra_cursors.assign(carets.begin() + 1, carets.end());
    s.undo.clear();
    const st::Resultado result = s.apply_key(op.tecla);

    // The reference: every caret's edit on the text, from the last caret to the first; each caret ends
    // where its own edit put it, moved by the change in length of the edits made before it in the text.
    std::vector<std::size_t> order(carets.size());
    // Sorting indices leaves carets in the editor's order, primary first, which the merged list
    // below needs.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return start.pos_to_offset(carets[a].line, carets[a].col) >
             start.pos_to_offset(carets[b].line, carets[b].col);
    });
    Buffer reference = start;
    std::vector<std::optional<std::size_t>> caret_at(carets.size());
    std::size_t edits = 0;
    for (const std::size_t i : order) {
      Cursor c = carets[i];
      const std::optional<ops::EditDelta> d = op.op(reference, c);
      // Carets placed so far lie further on in the text, so this edit shifts them by its change in
      // chars: typing "ñe" adds 2, a backspace takes 1. It comes before caret_at[i] is set,
      // because c already includes its own edit.
      for (std::size_t k = 0; k < caret_at.size(); ++k) {
        if (caret_at[k] && d) {
          *caret_at[k] = *caret_at[k] + platform::unicode::char_count(d->inserted) -
                         platform::unicode::char_count(d->removed);
        }
      }
      caret_at[i] = reference.pos_to_offset(c.line, c.col);
      edits += d ? 1U : 0U;
    }
    ASSERT_EQ(s.text(), reference.text());
    EXPECT_EQ(result, edits > 0 ? st::Resultado::TextoCambiado : st::Resultado::NoManejado);
    EXPECT_EQ(s.undo.undo_entries.size(), edits);
    // Cursors that end on the same caret are merged, the primary first.
    std::vector<std::size_t> want;
    // The loop above visits each index once, so each entry holds a value by now. Offsets 7, 3, 7
    // become 7, 3.
    for (const auto& at : caret_at) {
      if (std::find(want.begin(), want.end(), *at) == want.end()) want.push_back(*at);
    }
    std::vector<std::size_t> got;
    for (const Cursor& c : s.all_cursors()) got.push_back(s.buffer.pos_to_offset(c.line, c.col));
    EXPECT_EQ(got, want);
  }
}

// Right moves the carets from columns 1 and 3 to 2 and 4; End then takes both to column 4, where
// the extra is dropped and the primary stays.
TEST(MultiCursor, moves_run_at_every_cursor_and_merge) {
  st::EditorState s = estado("a#bc|d\nefgh");
  s.apply_key(tecla(NamedKey::ArrowRight));
  EXPECT_EQ(marcado(s), "ab#cd|\nefgh");
  s.apply_key(tecla(NamedKey::End));
  EXPECT_EQ(marcado(s), "abcd|\nefgh");
  EXPECT_TRUE(s.extra_cursors.empty());
}

// Extras are compared by caret alone: the first sits on the primary at column 2 and goes despite
// its other desired_col, the third repeats column 0 and goes despite its anchor.
TEST(MultiCursor, dedupe_keeps_the_primary_and_the_first_of_each_caret) {
  st::EditorState s = estado("ab|c");
  s.extra_cursors = {{.anchor = std::nullopt, .line = 0, .col = 2, .desired_col = 0},
                     {.anchor = std::nullopt, .line = 0, .col = 0, .desired_col = 0},
                     {.anchor = core::cursor::Pos{0, 3}, .line = 0, .col = 0, .desired_col = 0}};
  s.dedupe_cursors();
  ASSERT_EQ(s.extra_cursors.size(), 1u);
  EXPECT_EQ(s.extra_cursors[0].caret(), (core::cursor::Pos{0, 0}));
  EXPECT_FALSE(s.extra_cursors[0].anchor);
}
}  // namespace
