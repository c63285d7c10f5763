#include <cctype>

#include <gtest/gtest.h>

#include "notacion.hpp"

namespace {
using namespace notacion;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::NamedKey;
namespace st = quorvel_widget_text_editor::state;
using K = NamedKey;

constexpr quorvel_entrada::Modifiers kShift{.shift = true};
constexpr quorvel_entrada::Modifiers kCtrl{.ctrl = true};
constexpr quorvel_entrada::Modifiers kMeta{.meta = true};
constexpr quorvel_entrada::Modifiers kAlt{.alt = true};
constexpr quorvel_entrada::Modifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr quorvel_entrada::Modifiers kCtrlAlt{.ctrl = true, .alt = true};

const st::EditorOptions kSingleLine{.single_line = true};

struct Caso {
  std::string_view nombre;
  std::string antes;
  std::vector<KeyEvent> teclas;
  std::string despues;
  // What the last key reports.
  std::uint8_t resultado;
  st::EditorOptions opciones{};
  std::optional<std::string> portapapeles{};
  std::optional<std::string> portapapeles_despues{};
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class TeclasTabla : public testing::TestWithParam<Caso> {};

std::string nombre_de(const testing::TestParamInfo<Caso>& info) {
  std::string name;
  for (const char c : info.param.nombre) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

TEST_P(TeclasTabla, text_cursors_and_selection_after_the_keys) {
  const Caso& c = GetParam();
  st::EditorState s = estado(c.antes, c.opciones);
  quorvel_widget_text_editor_core::clipboard::MemClipboard clipboard;
  if (c.portapapeles) clipboard.set(*c.portapapeles);
  std::uint8_t result = st::kNoManejado;
  for (const KeyEvent& k : c.teclas) result = s.apply_key_with_clipboard(k, clipboard);
  EXPECT_EQ(marcado(s), c.despues);
  EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.resultado));
  EXPECT_EQ(clipboard.get(), c.portapapeles_despues ? c.portapapeles_despues : c.portapapeles);
}

const Caso kNombradas[] = {
    {"enter", "ab|cd", {tecla(K::Enter)}, "ab\n|cd", st::kTextoCambiado},
    {"enter keeps the indentation", "  ab|cd", {tecla(K::Enter)}, "  ab\n  |cd", st::kTextoCambiado},
    {"enter in a single line field", "ab|", {tecla(K::Enter)}, "ab|", st::kNoManejado, kSingleLine},
    {"ctrl enter is enter", "a|b", {tecla(K::Enter, kCtrl)}, "a\n|b", st::kTextoCambiado},
    {"backspace", "ab|c", {tecla(K::Backspace)}, "a|c", st::kTextoCambiado},
    {"backspace at the start", "|ab", {tecla(K::Backspace)}, "|ab", st::kNoManejado},
    {"backspace removes the selection", "a^bc|d", {tecla(K::Backspace)}, "a|d", st::kTextoCambiado},
    {"ctrl backspace removes a word", "foo bar|", {tecla(K::Backspace, kCtrl)}, "foo |", st::kTextoCambiado},
    {"meta backspace removes a word", "foo bar|", {tecla(K::Backspace, kMeta)}, "foo |", st::kTextoCambiado},
    {"delete", "a|bc", {tecla(K::Delete)}, "a|c", st::kTextoCambiado},
    {"delete at the end", "ab|", {tecla(K::Delete)}, "ab|", st::kNoManejado},
    {"ctrl delete removes a word", "|foo bar", {tecla(K::Delete, kCtrl)}, "|bar", st::kTextoCambiado},
    {"tab", "a|b", {tecla(K::Tab)}, "a  |b", st::kTextoCambiado},
    {"tab with tabs", "a|b", {tecla(K::Tab)}, "a\t|b", st::kTextoCambiado, {.use_spaces = false}},
    {"tab indents a block", "^a\nb|", {tecla(K::Tab)}, "  ^a\n  b|", st::kTextoCambiado},
    {"shift tab", "    a|b", {tecla(K::Tab, kShift)}, "  a|b", st::kTextoCambiado},
    {"shift tab with nothing to remove", "a|b", {tecla(K::Tab, kShift)}, "a|b", st::kNoManejado},
    {"space types a space", "a|b", {tecla(K::Space)}, "a |b", st::kTextoCambiado},
    {"ctrl space", "a|b", {tecla(K::Space, kCtrl)}, "a|b", st::kNoManejado},
    {"insert types nothing", "a|b", {tecla(K::Insert)}, "a|b", st::kNoManejado},
    {"home goes to the first non-blank", "  ab|c", {tecla(K::Home)}, "  |abc", st::kManejado},
    {"home twice goes to column 0", "  ab|c", {tecla(K::Home), tecla(K::Home)}, "|  abc", st::kManejado},
    {"shift home selects", "  ab|c", {tecla(K::Home, kShift)}, "  |ab^c", st::kManejado},
    {"ctrl home", "ab\ncd|", {tecla(K::Home, kCtrl)}, "|ab\ncd", st::kManejado},
    {"ctrl shift home selects to the start",
     "ab\ncd|",
     {tecla(K::Home, kCtrlShift)},
     "|ab\ncd^",
     st::kManejado},
    {"ctrl home drops the selection", "a^b|", {tecla(K::Home, kCtrl)}, "|ab", st::kManejado},
    {"end", "a|bc\nd", {tecla(K::End)}, "abc|\nd", st::kManejado},
    {"ctrl end", "a|bc\nd", {tecla(K::End, kCtrl)}, "abc\nd|", st::kManejado},
    {"page up keeps the column", "ab\nc\nde|", {tecla(K::PageUp)}, "ab|\nc\nde", st::kManejado},
    {"page down", "|a\nb\nc", {tecla(K::PageDown)}, "a\nb\n|c", st::kManejado},
    {"page down by the page setting",
     "|a\nb\nc",
     {tecla(K::PageDown)},
     "a\n|b\nc",
     st::kManejado,
     {.page_lines = 1}},
    {"up", "ab\nc|d", {tecla(K::ArrowUp)}, "a|b\ncd", st::kManejado},
    {"up on the first line goes to column 0", "a|b", {tecla(K::ArrowUp)}, "|ab", st::kManejado},
    {"up then down returns to the column",
     "abc\n\nab|c",
     {tecla(K::ArrowUp), tecla(K::ArrowUp), tecla(K::ArrowDown), tecla(K::ArrowDown)},
     "abc\n\nab|c",
     st::kManejado},
    {"shift up selects", "ab\nc|d", {tecla(K::ArrowUp, kShift)}, "a|b\nc^d", st::kManejado},
    {"ctrl up is up", "ab\nc|d", {tecla(K::ArrowUp, kCtrl)}, "a|b\ncd", st::kManejado},
    {"alt up moves the line", "a\nb|", {tecla(K::ArrowUp, kAlt)}, "b|\na", st::kTextoCambiado},
    {"alt up on the first line", "a|\nb", {tecla(K::ArrowUp, kAlt)}, "a|\nb", st::kNoManejado},
    {"down", "a|b\ncd", {tecla(K::ArrowDown)}, "ab\nc|d", st::kManejado},
    {"down on the last line goes to its end", "a|b", {tecla(K::ArrowDown)}, "ab|", st::kManejado},
    {"alt down moves the line", "a|\nb", {tecla(K::ArrowDown, kAlt)}, "b\na|", st::kTextoCambiado},
    {"alt down on the last line", "a\nb|", {tecla(K::ArrowDown, kAlt)}, "a\nb|", st::kNoManejado},
    {"left", "ab|", {tecla(K::ArrowLeft)}, "a|b", st::kManejado},
    {"left at the start still reports handled", "|ab", {tecla(K::ArrowLeft)}, "|ab", st::kManejado},
    {"shift left selects", "ab|", {tecla(K::ArrowLeft, kShift)}, "a|b^", st::kManejado},
    {"ctrl left goes a word back", "foo.bar|", {tecla(K::ArrowLeft, kCtrl)}, "foo.|bar", st::kManejado},
    {"right", "|ab", {tecla(K::ArrowRight)}, "a|b", st::kManejado},
    {"right drops a selection", "^a|b", {tecla(K::ArrowRight)}, "ab|", st::kManejado},
    {"ctrl right goes a word on", "|foo.bar", {tecla(K::ArrowRight, kCtrl)}, "foo.|bar", st::kManejado},
    {"escape drops the extra cursors", "^a#b|c", {tecla(K::Escape)}, "^ab|c", st::kManejado},
    {"escape with one cursor", "a|b", {tecla(K::Escape, kCtrl)}, "a|b", st::kNoManejado},
    {"ctrl alt up adds a cursor above", "ab\nc|d", {tecla(K::ArrowUp, kCtrlAlt)}, "a#b\nc|d", st::kManejado},
    {"ctrl alt up on the first line", "a|b\ncd", {tecla(K::ArrowUp, kCtrlAlt)}, "a|b\ncd", st::kNoManejado},
    {"ctrl alt down adds a cursor below",
     "a|b\ncd",
     {tecla(K::ArrowDown, kCtrlAlt)},
     "a|b\nc#d",
     st::kManejado},
    {"ctrl alt down on the last line",
     "ab\nc|d",
     {tecla(K::ArrowDown, kCtrlAlt)},
     "ab\nc|d",
     st::kNoManejado},
    {"adding a cursor where one is",
     "ab\nc|d",
     {tecla(K::ArrowUp, kCtrlAlt), tecla(K::ArrowUp, kCtrlAlt)},
     "a#b\nc|d",
     st::kManejado},
    {"ctrl alt home goes to the start", "ab\nc|d", {tecla(K::Home, kCtrlAlt)}, "|ab\ncd", st::kManejado},
    {"keys past the arrows without text", "a|b", {tecla(K::F5)}, "a|b", st::kNoManejado},
    {"keys past the arrows with command", "a|b", {tecla(K::Unidentified, kCtrl)}, "a|b", st::kNoManejado},
    {"a released key", "a|b", {soltada(K::Backspace)}, "a|b", st::kNoManejado},
};
INSTANTIATE_TEST_SUITE_P(Nombradas, TeclasTabla, testing::ValuesIn(kNombradas), nombre_de);

const Caso kControl[] = {
    {"ctrl a selects all", "ab\nc|d", {ctrl("a")}, "^ab\ncd|", st::kManejado},
    {"ctrl a drops extra cursors", "a#b|", {ctrl("a")}, "^ab|", st::kManejado},
    {"ctrl alt a", "ab|", {sin_texto("a", kCtrlAlt)}, "ab|", st::kNoManejado},
    {"ctrl c copies", "a^bc|d", {ctrl("c")}, "a^bc|d", st::kManejado, {}, std::nullopt, "bc"},
    {"ctrl c without a selection", "ab|", {ctrl("c")}, "ab|", st::kNoManejado},
    {"ctrl d duplicates the line", "a|b\nc", {ctrl("d")}, "ab\na|b\nc", st::kTextoCambiado},
    {"ctrl d on the last line", "x|", {ctrl("d")}, "x\nx|", st::kTextoCambiado},
    {"ctrl v pastes", "a|b", {ctrl("v")}, "axy|b", st::kTextoCambiado, {}, "xy"},
    {"ctrl v replaces the selection", "^ab|c", {ctrl("v")}, "xy|c", st::kTextoCambiado, {}, "xy"},
    {"ctrl v with an empty clipboard", "a|b", {ctrl("v")}, "a|b", st::kNoManejado, {}, ""},
    {"ctrl v with no clipboard", "a|b", {ctrl("v")}, "a|b", st::kNoManejado},
    {"ctrl v turns breaks into spaces in a single line",
     "|",
     {ctrl("v")},
     "x  y|",
     st::kTextoCambiado,
     kSingleLine,
     "x\r\ny"},
    {"ctrl x cuts", "a^bc|d", {ctrl("x")}, "a|d", st::kTextoCambiado, {}, std::nullopt, "bc"},
    {"ctrl x without a selection", "ab|", {ctrl("x")}, "ab|", st::kNoManejado},
    {"ctrl z undoes typing", "a|", {caracter("b"), caracter("c"), ctrl("z")}, "a|", st::kTextoCambiado},
    {"ctrl z with nothing to undo", "a|", {ctrl("z")}, "a|", st::kNoManejado},
    {"ctrl shift z redoes", "a|", {caracter("b"), ctrl("z"), ctrl("Z", true)}, "ab|", st::kTextoCambiado},
    {"ctrl y redoes", "a|", {caracter("b"), ctrl("z"), ctrl("y")}, "ab|", st::kTextoCambiado},
    {"ctrl y with nothing to redo", "a|", {ctrl("y")}, "a|", st::kNoManejado},
    {"ctrl slash comments", "a|\nb", {ctrl("/")}, "/|/ a\nb", st::kTextoCambiado},
    {"ctrl slash with the comment prefix",
     "a|",
     {ctrl("/")},
     "#|# a",
     st::kTextoCambiado,
     {.comment_prefix = "##"}},
    {"ctrl slash uncomments", "// a|", {ctrl("/")}, "a|", st::kTextoCambiado},
    {"an unbound ctrl letter", "a|", {ctrl("q")}, "a|", st::kNoManejado},
    {"a two-byte key with ctrl", "a|", {ctrl("ñ")}, "a|", st::kNoManejado},
};
INSTANTIATE_TEST_SUITE_P(Control, TeclasTabla, testing::ValuesIn(kControl), nombre_de);

const Caso kEscritura[] = {
    {"a letter", "x|y", {caracter("a")}, "xa|y", st::kTextoCambiado},
    {"a non-ASCII letter", "x|", {caracter("ñ")}, "xñ|", st::kTextoCambiado},
    {"typing replaces the selection", "^ab|c", {caracter("x")}, "x|c", st::kTextoCambiado},
    {"typing with the anchor on the caret", "a^|b", {caracter("x")}, "ax|b", st::kTextoCambiado},
    {"a key without text", "a|", {sin_texto("a")}, "a|", st::kNoManejado},
    {"a tab char is not typed", "a|", {caracter("\t")}, "a|", st::kNoManejado},
    {"a line feed is not typed", "a|", {caracter("x\n")}, "a|", st::kNoManejado},
    {"a C1 control is not typed", "a|", {caracter("\u0085")}, "a|", st::kNoManejado},
    {"an opener before a letter", "|a", {caracter("(")}, "(|a", st::kTextoCambiado},
    {"an opener before an underscore", "|_a", {caracter("[")}, "[|_a", st::kTextoCambiado},
    {"an opener at the line end", "a|", {caracter("(")}, "a(|)", st::kTextoCambiado},
    {"an opener before a space", "a| b", {caracter("{")}, "a{|} b", st::kTextoCambiado},
    {"a closer before itself", "(|)", {caracter(")")}, "()|", st::kManejado},
    {"a quote before itself", "\"|\"", {caracter("\"")}, "\"\"|", st::kManejado},
    {"a quote after a letter", "a|", {caracter("'")}, "a'|", st::kTextoCambiado},
    {"a quote after a space", "a |", {caracter("`")}, "a `|`", st::kTextoCambiado},
    {"a closer alone", "a|", {caracter("]")}, "a]|", st::kTextoCambiado},
    {"no pairs in a single line field", "a|", {caracter("(")}, "a(|", st::kTextoCambiado, kSingleLine},
    {"no pairs when switched off", "a|", {caracter("(")}, "a(|", st::kTextoCambiado, {.auto_pairs = false}},
    {"no pairs over a selection", "^ab|", {caracter("(")}, "(|", st::kTextoCambiado},
    {"no pairs with extra cursors", "a#b|", {caracter("(")}, "a(#b(|", st::kTextoCambiado},
    {"a pair undoes as one step", "a|", {caracter("("), ctrl("z")}, "a|", st::kTextoCambiado},
    {"two cursors on one line", "ab#cd|", {caracter("x"), caracter("y")}, "abxy#cdxy|", st::kTextoCambiado},
    {"two cursors, enter", "a#b|", {tecla(K::Enter)}, "a\n#b\n|", st::kTextoCambiado},
};
INSTANTIATE_TEST_SUITE_P(Escritura, TeclasTabla, testing::ValuesIn(kEscritura), nombre_de);

TEST(Teclas, version_moves_once_per_changing_key) {
  st::EditorState s = estado("a#b|");
  const std::uint64_t v = s.version;
  EXPECT_EQ(s.apply_key(caracter("x")), st::kTextoCambiado);
  EXPECT_EQ(s.version, v + 1);
  EXPECT_EQ(s.apply_key(tecla(K::ArrowLeft)), st::kManejado);
  EXPECT_EQ(s.apply_key(soltada(K::Backspace)), st::kNoManejado);
  EXPECT_EQ(s.apply_key(tecla(K::Home, kCtrl)), st::kManejado);
  EXPECT_EQ(s.apply_key(tecla(K::Backspace)), st::kNoManejado);
  EXPECT_EQ(s.version, v + 1);
}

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

TEST(Teclas, the_null_clipboard_of_apply_key) {
  st::EditorState s = estado("a^bc|d");
  EXPECT_EQ(s.apply_key(ctrl("c")), st::kManejado);
  EXPECT_EQ(s.apply_key(ctrl("v")), st::kNoManejado);
  EXPECT_EQ(s.apply_key(ctrl("x")), st::kTextoCambiado);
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
