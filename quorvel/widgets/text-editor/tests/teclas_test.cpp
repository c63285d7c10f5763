/*
 * Checks what single keys and short key sequences do to text, cursors, selection and clipboard.
 * Three tables, for named keys, for Ctrl combinations and for typing, feed one parameterized test:
 * it builds the state from a marked string, sends the keys with an in-memory clipboard and
 * compares the marked text, the last result and the clipboard. The plain tests at the end cover
 * what a table row does not hold: version and undo counts, apply_key without a clipboard, and
 * guard lines.
 */
#include <cctype>

#include <gtest/gtest.h>

#include "notacion.hpp"

namespace {
using namespace notacion;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::NamedKey;
namespace st = quorvel_widget_text_editor::state;
using enum st::Resultado;
using K = NamedKey;

constexpr quorvel_entrada::Modifiers kShift{.shift = true};
constexpr quorvel_entrada::Modifiers kCtrl{.ctrl = true};
constexpr quorvel_entrada::Modifiers kMeta{.meta = true};
constexpr quorvel_entrada::Modifiers kAlt{.alt = true};
constexpr quorvel_entrada::Modifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr quorvel_entrada::Modifiers kCtrlAlt{.ctrl = true, .alt = true};

// In the rows that use it, Enter does nothing, pasted breaks become spaces and an opener gets no
// partner.
const st::EditorOptions kSingleLine{.single_line = true};

// Rows fill the fields by position, so their order here is part of each table. The last three have
// defaults; a row that sets the clipboard but no options writes {} in between.
struct Caso {
  std::string_view nombre;
  std::string antes;
  std::vector<KeyEvent> teclas;
  std::string despues;
  // What the last key reports.
  st::Resultado resultado;
  st::EditorOptions opciones{};
  // No value leaves the clipboard unset, which is not the same as setting it to "".
  std::optional<std::string> portapapeles{};
  // No value means that the clipboard must hold the same as before the keys.
  std::optional<std::string> portapapeles_despues{};
};

// GoogleTest finds it by argument-dependent lookup and prints the name in messages instead of the
// bytes of the row.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class TeclasTabla : public testing::TestWithParam<Caso> {};

// GoogleTest takes letters, digits and underscores in a parameter's name, and each must be unique
// within its table, so two rows may not differ in punctuation alone. "page up keeps the column"
// becomes "page_up_keeps_the_column".
std::string nombre_de(const testing::TestParamInfo<Caso>& info) {
  std::string name;
  // isalnum is undefined for negative values other than EOF, hence the cast.
  for (const char c : info.param.nombre) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

TEST_P(TeclasTabla, text_cursors_and_selection_after_the_keys) {
  const Caso& c = GetParam();
  st::EditorState s = estado(c.antes, c.opciones);
  quorvel_widget_text_editor_core::clipboard::MemClipboard clipboard;
  if (c.portapapeles) clipboard.set(*c.portapapeles);
  st::Resultado result = NoManejado;
  for (const KeyEvent& k : c.teclas) result = s.apply_key_with_clipboard(k, clipboard);
  EXPECT_EQ(marcado(s), c.despues);
  // Compared as ints so that a mismatch prints as two numbers.
  EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.resultado));
  EXPECT_EQ(clipboard.get(), c.portapapeles_despues ? c.portapapeles_despues : c.portapapeles);
}

// Left at the start reports Manejado though the caret stays put, while Backspace there reports
// NoManejado. Up and Down remember the wanted column: from column 2 the caret crosses an empty
// line, at column 0, and lands on column 2 again. Right on "^a|b" moves on from the caret to "ab|"
// instead of stopping at the edge of the selection. A second Ctrl+Alt+Up counts from the primary
// again, so it adds no further cursor but is still Manejado.
const Caso kNombradas[] = {
    {"enter", "ab|cd", {tecla(K::Enter)}, "ab\n|cd", TextoCambiado},
    {"enter keeps the indentation", "  ab|cd", {tecla(K::Enter)}, "  ab\n  |cd", TextoCambiado},
    {"enter in a single line field", "ab|", {tecla(K::Enter)}, "ab|", NoManejado, kSingleLine},
    {"ctrl enter is enter", "a|b", {tecla(K::Enter, kCtrl)}, "a\n|b", TextoCambiado},
    {"backspace", "ab|c", {tecla(K::Backspace)}, "a|c", TextoCambiado},
    {"backspace at the start", "|ab", {tecla(K::Backspace)}, "|ab", NoManejado},
    {"backspace removes the selection", "a^bc|d", {tecla(K::Backspace)}, "a|d", TextoCambiado},
    {"ctrl backspace removes a word", "foo bar|", {tecla(K::Backspace, kCtrl)}, "foo |", TextoCambiado},
    {"meta backspace removes a word", "foo bar|", {tecla(K::Backspace, kMeta)}, "foo |", TextoCambiado},
    {"delete", "a|bc", {tecla(K::Delete)}, "a|c", TextoCambiado},
    {"delete at the end", "ab|", {tecla(K::Delete)}, "ab|", NoManejado},
    {"ctrl delete removes a word", "|foo bar", {tecla(K::Delete, kCtrl)}, "|bar", TextoCambiado},
    {"tab", "a|b", {tecla(K::Tab)}, "a  |b", TextoCambiado},
    {"tab with tabs", "a|b", {tecla(K::Tab)}, "a\t|b", TextoCambiado, {.use_spaces = false}},
    {"tab indents a block", "^a\nb|", {tecla(K::Tab)}, "  ^a\n  b|", TextoCambiado},
    {"shift tab", "    a|b", {tecla(K::Tab, kShift)}, "  a|b", TextoCambiado},
    {"shift tab with nothing to remove", "a|b", {tecla(K::Tab, kShift)}, "a|b", NoManejado},
    {"space types a space", "a|b", {tecla(K::Space)}, "a |b", TextoCambiado},
    {"ctrl space", "a|b", {tecla(K::Space, kCtrl)}, "a|b", NoManejado},
    {"insert types nothing", "a|b", {tecla(K::Insert)}, "a|b", NoManejado},
    {"home goes to the first non-blank", "  ab|c", {tecla(K::Home)}, "  |abc", Manejado},
    {"home twice goes to column 0", "  ab|c", {tecla(K::Home), tecla(K::Home)}, "|  abc", Manejado},
    {"shift home selects", "  ab|c", {tecla(K::Home, kShift)}, "  |ab^c", Manejado},
    {"ctrl home", "ab\ncd|", {tecla(K::Home, kCtrl)}, "|ab\ncd", Manejado},
    {"ctrl shift home selects to the start", "ab\ncd|", {tecla(K::Home, kCtrlShift)}, "|ab\ncd^", Manejado},
    {"ctrl home drops the selection", "a^b|", {tecla(K::Home, kCtrl)}, "|ab", Manejado},
    {"end", "a|bc\nd", {tecla(K::End)}, "abc|\nd", Manejado},
    {"ctrl end", "a|bc\nd", {tecla(K::End, kCtrl)}, "abc\nd|", Manejado},
    {"page up keeps the column", "ab\nc\nde|", {tecla(K::PageUp)}, "ab|\nc\nde", Manejado},
    {"page down", "|a\nb\nc", {tecla(K::PageDown)}, "a\nb\n|c", Manejado},
    {"page down by the page setting",
     "|a\nb\nc",
     {tecla(K::PageDown)},
     "a\n|b\nc",
     Manejado,
     {.page_lines = 1}},
    {"up", "ab\nc|d", {tecla(K::ArrowUp)}, "a|b\ncd", Manejado},
    {"up on the first line goes to column 0", "a|b", {tecla(K::ArrowUp)}, "|ab", Manejado},
    {"up then down returns to the column",
     "abc\n\nab|c",
     {tecla(K::ArrowUp), tecla(K::ArrowUp), tecla(K::ArrowDown), tecla(K::ArrowDown)},
     "abc\n\nab|c",
     Manejado},
    {"shift up selects", "ab\nc|d", {tecla(K::ArrowUp, kShift)}, "a|b\nc^d", Manejado},
    {"ctrl up is up", "ab\nc|d", {tecla(K::ArrowUp, kCtrl)}, "a|b\ncd", Manejado},
    {"alt up moves the line", "a\nb|", {tecla(K::ArrowUp, kAlt)}, "b|\na", TextoCambiado},
    {"alt up on the first line", "a|\nb", {tecla(K::ArrowUp, kAlt)}, "a|\nb", NoManejado},
    {"down", "a|b\ncd", {tecla(K::ArrowDown)}, "ab\nc|d", Manejado},
    {"down on the last line goes to its end", "a|b", {tecla(K::ArrowDown)}, "ab|", Manejado},
    {"alt down moves the line", "a|\nb", {tecla(K::ArrowDown, kAlt)}, "b\na|", TextoCambiado},
    {"alt down on the last line", "a\nb|", {tecla(K::ArrowDown, kAlt)}, "a\nb|", NoManejado},
    {"left", "ab|", {tecla(K::ArrowLeft)}, "a|b", Manejado},
    {"left at the start still reports handled", "|ab", {tecla(K::ArrowLeft)}, "|ab", Manejado},
    {"shift left selects", "ab|", {tecla(K::ArrowLeft, kShift)}, "a|b^", Manejado},
    {"ctrl left goes a word back", "foo.bar|", {tecla(K::ArrowLeft, kCtrl)}, "foo.|bar", Manejado},
    {"right", "|ab", {tecla(K::ArrowRight)}, "a|b", Manejado},
    {"right drops a selection", "^a|b", {tecla(K::ArrowRight)}, "ab|", Manejado},
    {"ctrl right goes a word on", "|foo.bar", {tecla(K::ArrowRight, kCtrl)}, "foo.|bar", Manejado},
    {"escape drops the extra cursors", "^a#b|c", {tecla(K::Escape)}, "^ab|c", Manejado},
    {"escape with one cursor", "a|b", {tecla(K::Escape, kCtrl)}, "a|b", NoManejado},
    {"ctrl alt up adds a cursor above", "ab\nc|d", {tecla(K::ArrowUp, kCtrlAlt)}, "a#b\nc|d", Manejado},
    {"ctrl alt up on the first line", "a|b\ncd", {tecla(K::ArrowUp, kCtrlAlt)}, "a|b\ncd", NoManejado},
    {"ctrl alt down adds a cursor below", "a|b\ncd", {tecla(K::ArrowDown, kCtrlAlt)}, "a|b\nc#d", Manejado},
    {"ctrl alt down on the last line", "ab\nc|d", {tecla(K::ArrowDown, kCtrlAlt)}, "ab\nc|d", NoManejado},
    {"adding a cursor where one is",
     "ab\nc|d",
     {tecla(K::ArrowUp, kCtrlAlt), tecla(K::ArrowUp, kCtrlAlt)},
     "a#b\nc|d",
     Manejado},
    {"ctrl alt home goes to the start", "ab\nc|d", {tecla(K::Home, kCtrlAlt)}, "|ab\ncd", Manejado},
    {"keys past the arrows without text", "a|b", {tecla(K::F5)}, "a|b", NoManejado},
    {"keys past the arrows with command", "a|b", {tecla(K::Unidentified, kCtrl)}, "a|b", NoManejado},
    {"a released key", "a|b", {soltada(K::Backspace)}, "a|b", NoManejado},
};
// The prefix goes in front of the test names, so a row's name has to be unique in its own table
// only.
INSTANTIATE_TEST_SUITE_P(Nombradas, TeclasTabla, testing::ValuesIn(kNombradas), nombre_de);

// After the result come options, clipboard before and clipboard after: {}, std::nullopt, "bc"
// starts with nothing and expects "bc". Copying is Manejado because the text stays the same;
// cutting is TextoCambiado. In a single line CR and LF each turn into a space, so "x\r\ny" is
// pasted with two. The caret keeps its column when a comment is added, hence "/|/ a", and ends at
// the line's end when the uncommented line is shorter. One undo takes back both "b" and "c",
// because typed chars join into one step.
const Caso kControl[] = {
    {"ctrl a selects all", "ab\nc|d", {ctrl("a")}, "^ab\ncd|", Manejado},
    {"ctrl a drops extra cursors", "a#b|", {ctrl("a")}, "^ab|", Manejado},
    {"ctrl alt a", "ab|", {sin_texto("a", kCtrlAlt)}, "ab|", NoManejado},
    {"ctrl c copies", "a^bc|d", {ctrl("c")}, "a^bc|d", Manejado, {}, std::nullopt, "bc"},
    {"ctrl c without a selection", "ab|", {ctrl("c")}, "ab|", NoManejado},
    {"ctrl d duplicates the line", "a|b\nc", {ctrl("d")}, "ab\na|b\nc", TextoCambiado},
    {"ctrl d on the last line", "x|", {ctrl("d")}, "x\nx|", TextoCambiado},
    {"ctrl v pastes", "a|b", {ctrl("v")}, "axy|b", TextoCambiado, {}, "xy"},
    {"ctrl v replaces the selection", "^ab|c", {ctrl("v")}, "xy|c", TextoCambiado, {}, "xy"},
    {"ctrl v with an empty clipboard", "a|b", {ctrl("v")}, "a|b", NoManejado, {}, ""},
    {"ctrl v with no clipboard", "a|b", {ctrl("v")}, "a|b", NoManejado},
    {"ctrl v turns breaks into spaces in a single line",
     "|",
     {ctrl("v")},
     "x  y|",
     TextoCambiado,
     kSingleLine,
     "x\r\ny"},
    {"ctrl x cuts", "a^bc|d", {ctrl("x")}, "a|d", TextoCambiado, {}, std::nullopt, "bc"},
    {"ctrl x without a selection", "ab|", {ctrl("x")}, "ab|", NoManejado},
    {"ctrl z undoes typing", "a|", {caracter("b"), caracter("c"), ctrl("z")}, "a|", TextoCambiado},
    {"ctrl z with nothing to undo", "a|", {ctrl("z")}, "a|", NoManejado},
    {"ctrl shift z redoes", "a|", {caracter("b"), ctrl("z"), ctrl("Z", true)}, "ab|", TextoCambiado},
    {"ctrl y redoes", "a|", {caracter("b"), ctrl("z"), ctrl("y")}, "ab|", TextoCambiado},
    {"ctrl y with nothing to redo", "a|", {ctrl("y")}, "a|", NoManejado},
    {"ctrl slash comments", "a|\nb", {ctrl("/")}, "/|/ a\nb", TextoCambiado},
    {"ctrl slash with the comment prefix",
     "a|",
     {ctrl("/")},
     "#|# a",
     TextoCambiado,
     {.comment_prefix = "##"}},
    {"ctrl slash uncomments", "// a|", {ctrl("/")}, "a|", TextoCambiado},
    {"an unbound ctrl letter", "a|", {ctrl("q")}, "a|", NoManejado},
    {"a two-byte key with ctrl", "a|", {ctrl("ñ")}, "a|", NoManejado},
};
INSTANTIATE_TEST_SUITE_P(Control, TeclasTabla, testing::ValuesIn(kControl), nombre_de);

// An opener gets its partner when a space or the line end follows, not before a letter or
// underscore: "a|" gives "a(|)", "|a" gives "(|a". A quote also looks back, so after a letter it
// stays single. A closer typed before itself steps over it, which leaves the text alone and
// reports Manejado. A control char rejects the key's whole text: "x\n" does not even type the "x".
// With two cursors on a line the later one also shifts by what the earlier one typed: "ab#cd|"
// becomes "abxy#cdxy|".
const Caso kEscritura[] = {
    {"a letter", "x|y", {caracter("a")}, "xa|y", TextoCambiado},
    {"a non-ASCII letter", "x|", {caracter("ñ")}, "xñ|", TextoCambiado},
    {"typing replaces the selection", "^ab|c", {caracter("x")}, "x|c", TextoCambiado},
    {"typing with the anchor on the caret", "a^|b", {caracter("x")}, "ax|b", TextoCambiado},
    {"a key without text", "a|", {sin_texto("a")}, "a|", NoManejado},
    {"a tab char is not typed", "a|", {caracter("\t")}, "a|", NoManejado},
    {"a line feed is not typed", "a|", {caracter("x\n")}, "a|", NoManejado},
    {"a C1 control is not typed", "a|", {caracter("\u0085")}, "a|", NoManejado},
    {"an opener before a letter", "|a", {caracter("(")}, "(|a", TextoCambiado},
    {"an opener before an underscore", "|_a", {caracter("[")}, "[|_a", TextoCambiado},
    {"an opener at the line end", "a|", {caracter("(")}, "a(|)", TextoCambiado},
    {"an opener before a space", "a| b", {caracter("{")}, "a{|} b", TextoCambiado},
    {"a closer before itself", "(|)", {caracter(")")}, "()|", Manejado},
    {"a quote before itself", "\"|\"", {caracter("\"")}, "\"\"|", Manejado},
    {"a quote after a letter", "a|", {caracter("'")}, "a'|", TextoCambiado},
    {"a quote after a space", "a |", {caracter("`")}, "a `|`", TextoCambiado},
    {"a closer alone", "a|", {caracter("]")}, "a]|", TextoCambiado},
    {"no pairs in a single line field", "a|", {caracter("(")}, "a(|", TextoCambiado, kSingleLine},
    {"no pairs when switched off", "a|", {caracter("(")}, "a(|", TextoCambiado, {.auto_pairs = false}},
    {"no pairs over a selection", "^ab|", {caracter("(")}, "(|", TextoCambiado},
    {"no pairs with extra cursors", "a#b|", {caracter("(")}, "a(#b(|", TextoCambiado},
    {"a pair undoes as one step", "a|", {caracter("("), ctrl("z")}, "a|", TextoCambiado},
    {"two cursors on one line", "ab#cd|", {caracter("x"), caracter("y")}, "abxy#cdxy|", TextoCambiado},
    {"two cursors, enter", "a#b|", {tecla(K::Enter)}, "a\n#b\n|", TextoCambiado},
};
INSTANTIATE_TEST_SUITE_P(Escritura, TeclasTabla, testing::ValuesIn(kEscritura), nombre_de);

// Two cursors typing one char count as one version step. Ctrl+Home brings both carets to the
// start, so the Backspace after it has nothing to delete and the version stays at v + 1.
TEST(Teclas, version_moves_once_per_changing_key) {
  st::EditorState s = estado("a#b|");
  const std::uint64_t v = s.version;
  EXPECT_EQ(s.apply_key(caracter("x")), TextoCambiado);
  EXPECT_EQ(s.version, v + 1);
  EXPECT_EQ(s.apply_key(tecla(K::ArrowLeft)), Manejado);
  EXPECT_EQ(s.apply_key(soltada(K::Backspace)), NoManejado);
  EXPECT_EQ(s.apply_key(tecla(K::Home, kCtrl)), Manejado);
  EXPECT_EQ(s.apply_key(tecla(K::Backspace)), NoManejado);
  EXPECT_EQ(s.version, v + 1);
}

// Two keys at two cursors make four undo entries, as chars typed there are not joined across keys;
// with one cursor the second char joins the first and one entry remains.
TEST(Teclas, multi_cursor_typing_pushes_separate_steps) {
  st::EditorState s = estado("ab#cd|");
  s.undo.clear();
  s.apply_key(caracter("x"));
  s.apply_key(caracter("y"));
  EXPECT_EQ(s.undo.undo_entries.size(), 4u);
  st::EditorState one = estado("abcd|");
  one.undo.clear();
  one.apply_key(caracter("x"));
  one.apply_key(caracter("y"));
  EXPECT_EQ(one.undo.undo_entries.size(), 1u);
}

// With no clipboard passed in, copying still reports Manejado but the paste after it finds nothing
// to insert. Cutting removes the selection all the same.
TEST(Teclas, the_null_clipboard_of_apply_key) {
  st::EditorState s = estado("a^bc|d");
  EXPECT_EQ(s.apply_key(ctrl("c")), Manejado);
  EXPECT_EQ(s.apply_key(ctrl("v")), NoManejado);
  EXPECT_EQ(s.apply_key(ctrl("x")), TextoCambiado);
  EXPECT_EQ(marcado(s), "a|d");
}

TEST(Teclas, keys_move_carets_off_guard_lines) {
  st::EditorState s = estado("a\nb\nc|\nd");
  s.set_guard_lines({1});
  s.apply_key(tecla(K::ArrowUp));
  EXPECT_EQ(marcado(s), "a|\nb\nc\nd");
  s.apply_key(tecla(K::ArrowDown));
  EXPECT_EQ(marcado(s), "a\nb\nc|\nd");
  // A selection keeps its caret where the key put it.
  s.apply_key(tecla(K::ArrowUp, kShift));
  EXPECT_EQ(marcado(s), "a\nb|\nc^\nd");
}
}  // namespace
