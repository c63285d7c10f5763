/*
 * Plays timed scripts of key, modifier and window events into a small test bench and checks what
 * the application receives and what the runtime keeps for itself: repeats of held keys, Tab focus
 * moves, copying a selection and the debug trace of keys. The repeat tests turn each key event
 * into a comparable record with its time in milliseconds and match the whole sequence, so an
 * extra, missing or late event fails. The other tests read the bench's recorded keys, the focus or
 * the clipboard after the run. Callbacks that need the bench reach it through a pointer set
 * between construction and run().
 */
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entrada_prueba.hpp"
#include "quorvel_ui/detail/eventloop/helpers/teclas.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace wnd = platform::window;
using kc = platform::window::KeyCode;
namespace helpers = quorvel_ui::eventloop::helpers;

/// A key the application saw: when, which key (its text, or # and its number), repeat, pressed,
/// and whether shift was held.
struct Visto {
  long long ms = 0;
  std::string key;
  bool repeat = false;
  bool pressed = true;
  bool shift = false;
  // Compares all five fields, so a repeat at the right time but with the wrong shift state still
  // counts as a difference.
  friend bool operator==(const Visto&, const Visto&) = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, which then
// read like "700ms a repeat pressed" instead of a dump of bytes.
void PrintTo(const Visto& v, std::ostream* os) {
  *os << v.ms << "ms " << v.key << (v.repeat ? " repeat" : "") << (v.pressed ? " pressed" : " released")
      << (v.shift ? " shift" : "");
}

// Named keys become their enum number, so Escape is "#1" and Backspace "#2" in the tables below.
// Reordering that enum changes the expected values.
std::string nombre(const quorvel_entrada::Key& key) {
  if (const auto* c = std::get_if<quorvel_entrada::Character>(&key)) return c->text;
  return "#" + std::to_string(static_cast<int>(std::get<quorvel_entrada::NamedKey>(key)));
}

/// Runs a script and records every key the application saw.
std::vector<Visto> teclas_vistas(std::vector<wnd::ScriptEntry> script) {
  // The close comes long after the last scripted event, at 2 s at the latest. A repeat that
  // wrongly goes on after a release therefore has time to show up in the record.
  script.push_back(cerrar(5s));
  BancoChico b(std::move(script));
  std::vector<Visto> seen;
  // Gives no message back, so recording a key leaves the model alone and the run behaves as if
  // nobody were listening.
  b.sonda->on_key = [&](const quorvel_entrada::KeyEvent& k) -> std::optional<Msg> {
    seen.push_back({ms(b.backend->elapsed()), nombre(k.key), k.repeat, k.state == quorvel_entrada::KeyState::Pressed,
                    k.modifiers.shift});
    return std::nullopt;
  };
  b.run();
  return seen;
}

/// The runtime's repeats of `key` every 40 ms from `first` while before `until`.
std::vector<Visto> repeticiones(const std::string& key, long long first, long long until, bool shift = false) {
  std::vector<Visto> out;
  // The end is exclusive, as the release happens at that moment. From 700 until 1000 this gives
  // eight entries, 700, 740 and so on up to 980.
  for (long long t = first; t < until; t += 40) out.push_back({t, key, true, true, shift});
  return out;
}
// Joins the parts in the order given and doesn't sort them, so callers must pass them in time
// order.
std::vector<Visto> junto(std::vector<std::vector<Visto>> parts) {
  std::vector<Visto> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Teclado, the_runtime_repeats_held_keys_after_600_ms_every_40_ms_until_told_otherwise) {
  const wnd::ModifiersState ctrl{.ctrl = true};
  const wnd::ModifiersState shift{.shift = true};
  // An entry such as {100, "a"} is a first press without shift, by the defaults of Visto. A key
  // pressed at 100 is due to repeat at 700. In the shift case, shift goes up at 720 and the repeat
  // at 740 already lacks it, so modifiers are read afresh for each repeat. With two keys, b
  // pressed at 500 first repeats at 1100 and a's repeat due at 700 never comes. After the window
  // system's own repeat at 650, b is held from 1100 to 2000 without one from the runtime, although
  // 1700 would be its time.
  const struct {
    const char* name;
    std::vector<wnd::ScriptEntry> script;
    std::vector<Visto> want;
  } cases[] = {
      {"a held where the window system does not repeat",
       {tecla(100ms, caracter("a", "a", true)), tecla(1000ms, caracter("a", "", false))},
       junto({{{100, "a"}}, repeticiones("a", 700, 1000), {{1000, "a", false, false}}})},
      {"ctrl+a does not repeat",
       {modificadores(50ms, ctrl), tecla(100ms, caracter("a", "", true)),
        tecla(1000ms, caracter("a", "", false))},
       {{100, "a"}, {1000, "a", false, false}}},
      {"ctrl+backspace repeats",
       {modificadores(50ms, ctrl), tecla(100ms, nombrada(kc::Backspace, true)),
        tecla(800ms, nombrada(kc::Backspace, false))},
       junto({{{100, "#2"}}, repeticiones("#2", 700, 800), {{800, "#2", false, false}}})},
      {"shift+a repeats, and releasing shift does not stop it",
       {modificadores(50ms, shift), tecla(100ms, caracter("A", "A", true)), modificadores(720ms, {}),
        tecla(800ms, caracter("A", "", false))},
       {{100, "A", false, true, true},
        {700, "A", true, true, true},
        {740, "A", true, true, false},
        {780, "A", true, true, false},
        {800, "A", false, false, false}}},
      {"the window system's own repeat turns the runtime's off for good",
       {tecla(100ms, caracter("a", "a", true)), tecla(650ms, caracter("a", "a", true, true)),
        tecla(1000ms, caracter("a", "", false)), tecla(1100ms, caracter("b", "b", true)),
        tecla(2000ms, caracter("b", "", false))},
       {{100, "a"}, {650, "a", true}, {1000, "a", false, false}, {1100, "b"}, {2000, "b", false, false}}},
      {"a second key that repeats takes over; the first one's release does not stop it",
       {tecla(100ms, caracter("a", "a", true)), tecla(500ms, caracter("b", "b", true)),
        tecla(800ms, caracter("a", "", false)), tecla(1200ms, caracter("b", "", false))},
       junto({{{100, "a"}, {500, "b"}, {800, "a", false, false}},
              repeticiones("b", 1100, 1200),
              {{1200, "b", false, false}}})},
      {"a key that does not repeat cancels the repeat",
       {tecla(100ms, caracter("a", "a", true)), tecla(300ms, nombrada(kc::Escape, true)),
        tecla(400ms, nombrada(kc::Escape, false)), tecla(1000ms, caracter("a", "", false))},
       {{100, "a"}, {300, "#1"}, {400, "#1", false, false}, {1000, "a", false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(teclas_vistas(c.script), c.want);
  }
}

/// Three focusable boxes, keys 1 to 3.
View tres_enfocables(const Modelo&) {
  std::vector<View> boxes;
  // The boxes start at x = 110, 210 and 310 and are 80 wide, so they don't overlap. Keys rise in
  // the order the boxes are added, which is the order Tab is expected to follow.
  for (std::uint64_t k = 1; k <= 3; ++k) boxes.push_back(caja(10.0f + 100.0f * static_cast<float>(k), 10, 80, 30).focus_key(k));
  return raiz(std::move(boxes));
}

TEST(Teclado, tab_and_shift_tab_walk_the_focusable_views_and_the_application_never_sees_the_press) {
  std::vector<std::optional<std::uint64_t>> focus;
  BancoChico* self = nullptr;
  // Records the focus at the same time as the Tab before it. This relies on entries with equal
  // times running in the order they were added to the script.
  const auto mark = [&](std::chrono::nanoseconds at) {
    return llamar(at, [&] { focus.push_back(self->rt->state->puntero.focused); });
  };
  std::vector<wnd::ScriptEntry> script;
  // Three boxes and four presses: the focus goes 1, 2, 3 and then wraps round to 1.
  for (int i = 0; i < 4; ++i) {
    const auto at = std::chrono::milliseconds(100 * (i + 1));
    script.push_back(tecla(at, nombrada(kc::Tab, true)));
    script.push_back(tecla(at, nombrada(kc::Tab, false)));
    script.push_back(mark(at));
  }
  // Going back from box 1 wraps to 3. This Tab and the next one get no release in the script,
  // which is why just four releases are expected at the end.
  script.push_back(modificadores(500ms, {.shift = true}));
  script.push_back(tecla(500ms, nombrada(kc::Tab, true)));
  script.push_back(mark(500ms));
  // A message right before a Tab drops the cached tree; the Tab still moves the focus.
  script.push_back(modificadores(600ms, {}));
  script.push_back(a_ventana(600ms, ev::DroppedFile{"1"}));
  // Moves forward from 3 and wraps to 1. Shift was lifted first, otherwise the focus would go back
  // to 2.
  script.push_back(tecla(600ms, nombrada(kc::Tab, true)));
  script.push_back(mark(600ms));
  script.push_back(cerrar(1s));
  BancoChico b(std::move(script));
  self = &b;
  b.sonda->view = tres_enfocables;
  b.run();
  using F = std::optional<std::uint64_t>;
  EXPECT_EQ(focus, (std::vector<F>{1, 2, 3, 1, 3, 1}));
  for (const auto& k : b.sonda->teclas) EXPECT_EQ(k.state, quorvel_entrada::KeyState::Released);
  EXPECT_EQ(b.sonda->teclas.size(), 4u) << "only the releases";
}

// The counterpart of the walk above: with nothing to focus, the press isn't swallowed, and the
// focus stays empty.
TEST(Teclado, tab_without_focusable_views_reaches_the_application) {
  BancoChico b({tecla(100ms, nombrada(kc::Tab, true)), cerrar(1s)});
  b.run();
  ASSERT_EQ(b.sonda->teclas.size(), 1u);
  EXPECT_EQ(b.sonda->teclas[0].key, quorvel_entrada::Key{quorvel_entrada::NamedKey::Tab});
  EXPECT_FALSE(b.rt->state->puntero.focused.has_value());
}

/// A selectable text "hola mundo" under key 7.
View texto_seleccionable(const Modelo&) {
  // Key 7 has to match the one in the selection that the copy test sets, as that is what ties the
  // selection to this text.
  return raiz({caja(10, 10, 400, 40).text("hola mundo", 20, platform::vector::Color::rgba8(0, 0, 0)).rare_with(
      [](auto& r) { r.selectable = 7; })});
}

TEST(Teclado, ctrl_or_meta_with_c_copies_a_non_empty_selection_instead_of_reaching_the_application) {
  using platform::textlayout::Cursor;
  // Cursors are offsets into "hola mundo": 0 to 4 is "hola". The selection from 10 back to 5 runs
  // backwards and must still copy "mundo". An empty clipboard field means that nothing may be
  // copied and the key must reach the application.
  const struct {
    const char* name;
    wnd::ModifiersState mods;
    const char* key;
    std::optional<platform::textlayout::Selection> selection;
    std::optional<std::string> clipboard;
  } cases[] = {
      {"ctrl+c", {.ctrl = true}, "c", platform::textlayout::Selection{Cursor{0}, Cursor{4}}, "hola"},
      {"ctrl+shift+c", {.shift = true, .ctrl = true}, "C", platform::textlayout::Selection{Cursor{10}, Cursor{5}},
       "mundo"},
      {"meta+c", {.super = true}, "c", platform::textlayout::Selection{Cursor{0}, Cursor{4}}, "hola"},
      {"alt+c", {.alt = true}, "c", platform::textlayout::Selection{Cursor{0}, Cursor{4}}, std::nullopt},
      {"ctrl+x", {.ctrl = true}, "x", platform::textlayout::Selection{Cursor{0}, Cursor{4}}, std::nullopt},
      {"an empty selection", {.ctrl = true}, "c", platform::textlayout::Selection{Cursor{3}, Cursor{3}}, std::nullopt},
      {"no selection", {.ctrl = true}, "c", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BancoChico* self = nullptr;
    BancoChico b({llamar(50ms,
                    [&] {
                      // The selection is written straight into the pointer state, with no mouse
                      // drag. It is set at 50 ms, before the modifiers at 60 and the key at 100,
                      // because it must be there when the key arrives.
                      if (c.selection) self->rt->state->puntero.seleccion = quorvel_ui::TextSelection{*c.selection, 7, false};
                    }),
             modificadores(60ms, c.mods), tecla(100ms, caracter(c.key, "", true)), cerrar(1s)});
    self = &b;
    b.sonda->view = texto_seleccionable;
    b.run();
    EXPECT_EQ(b.backend->fake_clipboard().text(), c.clipboard);
    // The script sends a press and no release, so the application sees one key event when nothing
    // is copied and none when the copy takes it.
    EXPECT_EQ(b.sonda->teclas.size(), c.clipboard ? 0u : 1u) << "a copy consumes the key";
  }
}

TEST(Teclado, a_released_key_reaches_the_application_as_released_and_not_repeated) {
  BancoChico b({tecla(100ms, caracter("q", "q", true)), tecla(150ms, caracter("q", "", false)), cerrar(1s)});
  b.run();
  ASSERT_EQ(b.sonda->teclas.size(), 2u);
  EXPECT_EQ(b.sonda->teclas[1].state, quorvel_entrada::KeyState::Released);
  EXPECT_FALSE(b.sonda->teclas[1].repeat);
  // The script's release carries an empty text, and the application must get no text at all rather
  // than an empty string.
  EXPECT_EQ(b.sonda->teclas[1].text, std::nullopt);
  EXPECT_EQ(b.sonda->teclas[0].text, "q");
}

TEST(Teclado, key_is_char_compares_the_first_character_and_ascii_letters_in_either_case) {
  // "ca" matches because only the first character counts. Case is ignored for ASCII letters alone,
  // so "C" matches c but "Ñ" doesn't match ñ. An empty text, a byte that isn't valid UTF-8 and the
  // named Space key match nothing, the last even when compared with a blank.
  const struct {
    quorvel_entrada::Key key;
    char32_t c;
    bool want;
  } cases[] = {
      {quorvel_entrada::Character{"c"}, U'c', true},   {quorvel_entrada::Character{"C"}, U'c', true},
      {quorvel_entrada::Character{"ca"}, U'c', true},  {quorvel_entrada::Character{"ç"}, U'c', false},
      {quorvel_entrada::Character{""}, U'c', false},   {quorvel_entrada::NamedKey::Space, U' ', false},
      {quorvel_entrada::Character{"ñ"}, U'ñ', true},   {quorvel_entrada::Character{"Ñ"}, U'ñ', false},
      {quorvel_entrada::Character{"\xff"}, U'c', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nombre(c.key));
    EXPECT_EQ(helpers::key_is_char(c.key, c.c), c.want);
  }
}

TEST(Teclado, the_trace_line_shows_the_event_and_hides_what_goes_into_a_masked_field) {
  // A fixed time of 1234 ms after the epoch makes the t= field predictable, so the whole line can
  // be compared.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
  const quorvel_entrada::Modifiers shift{.shift = true};
  const auto a = caracter("a", "a", true);
  EXPECT_EQ(helpers::linea_tecla(a, shift, false, at),
            "quorvel-key: t=1234 state=Pressed repeat=false logical=Character(\"a\") text=Some(\"a\") "
            "text_all_mods=None mods=Modifiers { shift: true, ctrl: false, alt: false, meta: false }");
  // The same event with the masked argument set: the character disappears from both logical and
  // text, while state, repeat and modifiers are still shown.
  EXPECT_EQ(helpers::linea_tecla(a, {}, true, at),
            "quorvel-key: t=1234 state=Pressed repeat=false logical=Character(<oculto>) text=Some(<oculto>) "
            "text_all_mods=None mods=Modifiers { shift: false, ctrl: false, alt: false, meta: false }");
  // A named key keeps its name even in a masked field, but the text it would type is hidden.
  const auto space = nombrada(kc::Space, true, " ");
  EXPECT_NE(helpers::linea_tecla(space, {}, true, at).find("logical=Named(Space) text=Some(<oculto>)"),
            std::string::npos);
  const auto released = caracter("a", "", false);
  // A clock before the epoch is shown as t=0, not as a negative number. The release has no text,
  // so it prints None.
  EXPECT_NE(helpers::linea_tecla(released, {}, false, std::chrono::system_clock::time_point(-5s))
                .find("t=0 state=Released repeat=false logical=Character(\"a\") text=None"),
            std::string::npos);
}

class TeclaDeathTest : public ::testing::Test {
 protected:
  // In this style GoogleTest runs the test binary again for the child instead of just forking. The
  // child then reads the trace switch for itself; a plain fork would inherit the value if an
  // earlier test had already caused it to be read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// A field masked and focused while the model is 0; a plain one afterwards.
View campo(const Modelo& m) {
  auto field = caja(10, 10, 200, 30).semantics_with([&](auto& s) {
    s.role = quorvel_compositor::semantics::Role::TextInput;
    s.focused = true;
    // The mask depends on the model, so the file dropped at 200 ms turns the same field into a
    // plain one in the middle of the run.
    if (m.valor == 0) s.masked = true;
  });
  return raiz({std::move(field)});
}

// The trace switch is read once per process: the run happens in a child with it set, which
// exits 0 only when its trace lines are as wanted.
TEST_F(TeclaDeathTest, the_key_trace_never_prints_what_is_typed_into_a_masked_field) {
  // The press and release of s at 100 and 110 ms fall while the field is masked, the press of t at
  // 300 ms after the change. The inner block ends the capture before the trace lines are printed
  // again, so they reach the real stderr and help to explain a failure. The empty pattern accepts
  // any output, so the exit code alone decides.
  EXPECT_EXIT(
      {
        gpu_en_memoria();
        setenv("QUORVEL_DEBUG_KEY", "1", 1);
        std::vector<std::string> lines;
        {
          CapturaStderr captura;
          BancoChico b({tecla(100ms, caracter("s", "s", true)), tecla(110ms, caracter("s", "", false)),
                   a_ventana(200ms, ev::DroppedFile{"1"}), tecla(300ms, caracter("t", "t", true)), cerrar(1s)});
          b.sonda->view = campo;
          b.run();
          lines = captura.lineas();
        }
        std::vector<std::string> keys;
        for (const auto& l : lines) {
          // Other stderr output is left out, because the check asks for exactly three trace lines:
          // one for each of the three scripted key events.
          if (l.starts_with("quorvel-key: ")) keys.push_back(l);
        }
        const bool ok = keys.size() == 3 && keys[0].find("logical=Character(<oculto>) text=Some(<oculto>)") != std::string::npos &&
                        keys[1].find("logical=Character(<oculto>) text=None") != std::string::npos &&
                        keys[2].find("logical=Character(\"t\") text=Some(\"t\")") != std::string::npos;
        for (const auto& k : keys) std::fprintf(stderr, "%s\n", k.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
}  // namespace
