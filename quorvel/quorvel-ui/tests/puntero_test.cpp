/*
 * Runs scripted pointer, wheel, pinch and selection input through the event loop on the fake back
 * end, and checks which messages and handler calls come out and when. A case builds a script and a
 * view, hands both to a Corrida and compares what the model received or what the handlers wrote
 * into a vector of the test. Script time stands in for real time, so limits such as 400 ms or 550
 * ms are tested to the millisecond. The wheel policy and the selected text belong to the whole
 * process, so tests that set them put them back. Velocity, wheel steps, zoom factors and text
 * cutting are also tested as plain functions.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "entrada_prueba.hpp"
#include "quorvel_entrada/rueda.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/helpers/seleccion.hpp"
#include "quorvel_ui/detail/eventloop/input/puntero.hpp"
#include "quorvel_ui/detail/eventloop/input/rueda.hpp"
#include "quorvel_ui/detail/seleccion.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace wnd = platform::window;
using quorvel_compositor::DragPhase;
using wnd::MouseButton;

/// A message the model received: when and its number.
struct Llegada {
  long long ms = 0;
  int valor = 0;
  friend bool operator==(const Llegada&, const Llegada&) = default;
};
// Found by GoogleTest through argument-dependent lookup, so a failed comparison prints "5@200ms"
// and not raw bytes.
void PrintTo(const Llegada& l, std::ostream* os) { *os << l.valor << "@" << l.ms << "ms"; }

/// A fake-loop run that records every message the model receives.
struct Corrida {
  BancoChico b;
  std::vector<Llegada> llegadas;

  explicit Corrida(std::vector<wnd::ScriptEntry> script, std::function<View(const Modelo&)> view)
      : b(con_cierre(std::move(script))) {
    b.sonda->view = std::move(view);
    // The callback holds this, so a Corrida must stay where it was built; a copy or a move would
    // leave it writing to the old object.
    b.sonda->on_update = [this](const Msg& m, quorvel_ui::Handle<Msg>&) {
      // Stamped with the back end's script time, which is what makes the exact arrival times in
      // the tests repeatable.
      llegadas.push_back({ms(b.backend->elapsed()), m.valor});
    };
  }
  std::vector<Llegada> run() {
    b.run();
    return llegadas;
  }
  quorvel_ui::EstadoPuntero<Msg>& puntero() { return b.rt->state->puntero; }

 private:
  // Static because it runs while b is still being built. The close comes at 10 s, long after the
  // other entries, so pending deadlines such as a held-back click can still expire before the loop
  // ends.
  static std::vector<wnd::ScriptEntry> con_cierre(std::vector<wnd::ScriptEntry> script) {
    script.push_back(cerrar(10s));
    return script;
  }
};

/// One box of 200 × 100 at (100, 100) made by `configure`.
template <class F>
std::function<View(const Modelo&)> una_caja(F configure) {
  // The box covers x 100 to 300 and y 100 to 200, so the usual press at (150, 150) is at (50, 50)
  // inside it.
  return [configure](const Modelo&) { return raiz({configure(caja(100, 100, 200, 100))}); };
}

// The limit itself still counts as still: from 150 to 156 the click arrives at 200 ms, the time of
// the release, and at 156.01 it is lost.
TEST(Puntero, a_click_arrives_at_the_release_unless_the_pointer_moved_more_than_6_px) {
  const struct {
    const char* name;
    double to_x;
    std::vector<Llegada> want;
  } cases[] = {
      {"still", 150, {{200, 5}}},
      {"6 px", 156, {{200, 5}}},
      {"6.01 px", 156.01, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(150ms, c.to_x, 150), soltar(200ms)},
              una_caja([](View v) { return std::move(v).on_click(Msg{5}); }));
    EXPECT_EQ(r.run(), c.want);
  }
}

TEST(Puntero, a_canvas_press_applies_its_click_then_every_move_and_the_release_go_to_the_drag) {
  // The handlers write to these by reference, so they are declared before the run that uses them.
  std::vector<std::tuple<DragPhase, float, float, float, float>> drag_calls;
  std::vector<std::array<float, 4>> clicks;
  // The second move to (160, 155) repeats the position on purpose, to show that a move without a
  // change is not passed on.
  Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(110ms, 160, 155), mover(120ms, 160, 155),
             mover(130ms, 170, 165), soltar(140ms)},
            una_caja([&](View v) {
              return std::move(v)
                  .on_click_at([&](float x, float y, float w, float h) -> std::optional<Msg> {
                    clicks.push_back({x, y, w, h});
                    return Msg{1};
                  })
                  .draggable_at([&](DragPhase phase, float dx, float dy, float px, float py) -> std::optional<Msg> {
                    drag_calls.emplace_back(phase, dx, dy, px, py);
                    return Msg{phase == DragPhase::End ? 3 : 2};
                  });
            }));
  // The click's message arrives with the press at 100 ms and does not wait for the release, unlike
  // a plain click.
  EXPECT_EQ(r.run(), (std::vector<Llegada>{{100, 1}, {110, 2}, {130, 2}, {140, 3}}));
  // The point is relative to the box, (150 − 100, 150 − 100), and is followed by the box's width
  // and height.
  EXPECT_EQ(clicks, (std::vector<std::array<float, 4>>{{50, 50, 200, 100}}));
  using C = std::tuple<DragPhase, float, float, float, float>;
  // Each delta is measured from the previous move: 150 to 160 and then 160 to 170 give 10 twice.
  // The last two numbers stay at the press point, and the end carries no delta of its own.
  EXPECT_EQ(drag_calls, (std::vector<C>{{DragPhase::Move, 10, 5, 50, 50},
                                        {DragPhase::Move, 10, 10, 50, 50},
                                        {DragPhase::End, 0, 0, 50, 50}}))
      << "a move to the same position calls nothing";
  EXPECT_FALSE(r.puntero().drag.has_value());
}

TEST(Puntero, a_press_while_a_drag_never_released_ends_that_drag_first) {
  std::vector<DragPhase> calls;
  // There is no release between the presses at 100 and 200 ms, as when the release was lost
  // outside the window.
  Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(110ms, 160, 150), pulsar(200ms), mover(210ms, 165, 150),
             soltar(300ms)},
            una_caja([&](View v) {
              return std::move(v).rare_with([&](auto& rare) {
                rare.draggable = std::make_shared<const std::function<std::optional<Msg>(DragPhase, float, float)>>(
                    [&](DragPhase phase, float, float) -> std::optional<Msg> {
                      calls.push_back(phase);
                      // No message is needed, since the order of the phases is what the test looks
                      // at.
                      return std::nullopt;
                    });
              });
            }));
  r.run();
  // The first End comes from the second press and the last one from the release. Without the
  // first, a handler would see a new drag begin while its old one was still open.
  EXPECT_EQ(calls, (std::vector<DragPhase>{DragPhase::Move, DragPhase::End, DragPhase::Move, DragPhase::End}));
}
}  // namespace

namespace {
using H4 = std::array<float, 4>;

TEST(Puntero, a_screen_click_handler_takes_the_press_alone_and_its_message_waits_for_the_release) {
  const struct {
    const char* name;
    float x, w;
    double cursor_x;
    H4 want;
  } cases[] = {
      {"the node's rectangle", 100, 200, 150, {100, 100, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<H4> args;
    bool dragged = false;
    Corrida r({mover(50ms, c.cursor_x, 150), pulsar(100ms), soltar(200ms)}, [&](const Modelo&) {
      // The node also takes focus, drags and ripples, so the checks after the run can show that
      // the press handler keeps the press from all three.
      auto node = caja(c.x, 100, c.w, 100).focus_key(9).rare_with([&](auto& rare) {
        rare.on_press_at = manejador<float, float, float, float>([&](float x, float y, float w, float h) {
          args.push_back({x, y, w, h});
          return std::optional(Msg{4});
        });
        rare.draggable = manejador<DragPhase, float, float>([&](DragPhase, float, float) {
          dragged = true;
          return std::optional<Msg>();
        });
        rare.ripple = quorvel_compositor::RippleSpec{platform::vector::Color::rgba8(0, 0, 0), 1, 100ms};
      });
      return raiz({std::move(node)});
    });
    // The handler runs at the press, but its message is held until the release at 200 ms.
    EXPECT_EQ(r.run(), (std::vector<Llegada>{{200, 4}}));
    // Unlike the canvas click, this handler is given the node's rectangle in window coordinates
    // and not the point pressed.
    EXPECT_EQ(args, (std::vector<H4>{c.want}));
    EXPECT_FALSE(r.puntero().focused.has_value());
    EXPECT_FALSE(dragged);
    EXPECT_TRUE(r.b.rt->state->ripples.splashes.empty());
  }
}

/// A box with a click (1) and a double tap (2).
std::function<View(const Modelo&)> doble(bool exclusive) {
  // With exclusive set, a click waits to see whether a second tap follows; without it, clicks go
  // out at their releases.
  return una_caja([exclusive](View v) {
    return std::move(v).on_click(Msg{1}).rare_with([exclusive](auto& rare) {
      rare.on_double_tap = Msg{2};
      rare.double_tap_exclusive = exclusive;
    });
  });
}

// Time is counted from press to press, and both limits are inclusive. Presses at 100 and 500 ms
// make a pair. With the second at 501 ms, the first click has already gone out at 100 + 400 = 500,
// and the second follows at 501 + 400 = 901. A second press too far away settles the first click
// at once, at 400 ms, without waiting for 500.
TEST(Puntero, two_taps_within_400_ms_and_16_px_make_a_double_tap) {
  const struct {
    const char* name;
    bool exclusive;
    std::vector<wnd::ScriptEntry> script;
    std::vector<Llegada> want;
  } cases[] = {
      {"400 ms and 16 px apart: only the double tap",
       true,
       {mover(50ms, 150, 150), pulsar(100ms), soltar(150ms), mover(450ms, 166, 150), pulsar(500ms), soltar(550ms)},
       {{500, 2}}},
      {"401 ms apart: two clicks, each 400 ms after its press",
       true,
       {mover(50ms, 150, 150), pulsar(100ms), soltar(150ms), mover(450ms, 166, 150), pulsar(501ms), soltar(550ms)},
       {{500, 1}, {901, 1}}},
      {"16.01 px apart: the second press makes the first click final",
       true,
       {mover(50ms, 150, 150), pulsar(100ms), soltar(150ms), mover(350ms, 166.01, 150), pulsar(400ms),
        soltar(450ms)},
       {{400, 1}, {800, 1}}},
      {"a click still held at its deadline arrives at the release",
       true,
       {mover(50ms, 150, 150), pulsar(100ms), soltar(700ms)},
       {{700, 1}}},
      {"a target that does not hold taps back gets both clicks and the double tap",
       false,
       {mover(50ms, 150, 150), pulsar(100ms), soltar(150ms), pulsar(300ms), soltar(350ms)},
       {{150, 1}, {300, 2}, {350, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corrida r(c.script, doble(c.exclusive));
    EXPECT_EQ(r.run(), c.want);
  }
}

// Two limits are at work: a click survives 6 px of movement and a long press 8 px. A move of 8 px
// therefore loses the click and keeps the long press, which fires at 100 + 500 = 600 ms. A long
// press does not use up the click, so holding still yields both.
TEST(Puntero, a_long_press_fires_500_ms_after_a_still_press) {
  const struct {
    const char* name;
    double moved_x;
    std::chrono::milliseconds release;
    std::vector<Llegada> want;
  } cases[] = {
      {"held still: the long press, then the click at the release", 150, 1000ms, {{600, 3}, {1000, 1}}},
      {"moved 8 px: the long press stays, the click is gone", 158, 1000ms, {{600, 3}}},
      {"moved 8.01 px: both are gone", 158.01, 1000ms, {}},
      {"released at 499 ms: only the click", 150, 599ms, {{599, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(200ms, c.moved_x, 150), soltar(c.release)},
              una_caja([](View v) { return std::move(v).on_click(Msg{1}).rare_with([](auto& rare) { rare.on_long_press = Msg{3}; }); }));
    EXPECT_EQ(r.run(), c.want);
  }
}

TEST(Puntero, the_release_velocity_counts_the_last_100_ms_of_at_most_8_samples) {
  // A fixed instant far from the clock's zero, so the result does not depend on when the test
  // runs.
  const wnd::Instant now = wnd::Instant{} + 1000h;
  const auto at = [&](std::chrono::microseconds before, double dx, double dy) {
    return std::tuple{now - before, dx, dy};
  };
  // The speed is the sum of the kept deltas over the time from the first kept sample to now. In
  // the 50 ms case that is 20 px and 4 px over 0.05 s, so 400 and 80 px/s. Dropping the 150 ms
  // sample leaves 20 px over 0.04 s, or 500. Samples spanning just 0.5 ms give 0, where dividing
  // would give 40,000.
  const struct {
    const char* name;
    quorvel_ui::DragSamples samples;
    std::pair<float, float> want;
  } cases[] = {
      {"no samples", {}, {0, 0}},
      {"the last sample older than 100 ms", {at(101ms, 10, 0)}, {0, 0}},
      {"two samples 0.5 ms apart at the end", {at(500us, 10, 0), at(0us, 10, 0)}, {0, 0}},
      {"50 ms of movement", {at(50ms, 10, 0), at(10ms, 10, 4)}, {400, 80}},
      {"an older sample is left out", {at(150ms, 100, 0), at(40ms, 10, 0), at(20ms, 10, 0)}, {500, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [vx, vy] = quorvel_ui::compute_drag_velocity(c.samples, now);
    EXPECT_FLOAT_EQ(vx, c.want.first);
    EXPECT_FLOAT_EQ(vy, c.want.second);
  }
}

/// A box whose velocity drag records its calls.
std::function<View(const Modelo&)> veloz(std::vector<H4>& calls) {
  return una_caja([&calls](View v) {
    return std::move(v).rare_with([&calls](auto& rare) {
      rare.draggable_velocity =
          manejador<DragPhase, float, float, float, float>([&calls](DragPhase phase, float dx, float dy, float vx, float vy) {
            // Moves are ignored, so a vector with one entry means the drag ended exactly once. The
            // vector is held by reference and must outlive the run.
            if (phase == DragPhase::End) calls.push_back({dx, dy, vx, vy});
            return std::optional<Msg>();
          });
    });
  });
}

TEST(Puntero, a_velocity_drag_ends_with_the_speed_of_its_last_8_moves_or_none_when_the_focus_goes) {
  std::vector<wnd::ScriptEntry> script = {mover(50ms, 110, 150), pulsar(100ms)};
  // Ten moves of 10 px, one every 10 ms, from 110 to 200 ms: two more than the eight samples that
  // are kept.
  for (int i = 1; i <= 10; ++i) script.push_back(mover(std::chrono::milliseconds(100 + 10 * i), 110 + 10 * i, 150));
  std::vector<H4> released;
  {
    // A copy, because the same press and moves are used again below with a loss of focus in place
    // of the release.
    auto s = script;
    s.push_back(soltar(200ms));
    Corrida r(s, veloz(released));
    r.run();
  }
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0][0], 0);
  // The eight kept moves are those from 130 to 200 ms, and the release also falls at 200 ms. That
  // gives 80 px in 0.07 s, about 1143 px/s.
  EXPECT_NEAR(released[0][2], 80 / 0.07, 0.01) << "8 samples of 10 px over the 70 ms since the first kept";
  EXPECT_EQ(released[0][3], 0);

  std::vector<H4> lost;
  script.push_back(a_ventana(200ms, ev::Focused{false}));
  Corrida r(script, veloz(lost));
  r.run();
  // Losing the focus still ends the drag, so the handler can clean up, but with no speed, so
  // nothing is flung.
  EXPECT_EQ(lost, (std::vector<H4>{{0, 0, 0, 0}}));
  EXPECT_FALSE(r.puntero().drag.has_value());
}
}  // namespace

namespace {
namespace input = quorvel_ui::eventloop::input;

TEST(Rueda, a_step_becomes_lines_with_the_vertical_negated_and_reversed_per_device_when_natural) {
  using Delta = std::variant<ev::LineDelta, ev::PixelDelta>;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Wheel up is positive in the event and negative in the result. Pixels are divided by 20, so
  // (40, −10) becomes (2, 0.5). The natural setting flips both axes, and it does so for its own
  // kind of device alone.
  const struct {
    const char* name;
    bool mouse_natural, touchpad_natural;
    Delta delta;
    std::pair<float, float> want;
  } cases[] = {
      {"mouse lines", false, false, ev::LineDelta{1, 2}, {1, -2}},
      {"touchpad pixels, 20 to a line", false, false, ev::PixelDelta{40, -10}, {2, 0.5f}},
      {"natural mouse", true, false, ev::LineDelta{1, 2}, {-1, 2}},
      {"natural mouse leaves the touchpad", true, false, ev::PixelDelta{40, 0}, {2, 0}},
      {"natural touchpad", false, true, ev::PixelDelta{40, 20}, {-2, 1}},
      {"a component that is not finite is 0", false, false, ev::LineDelta{kInf, std::nanf("")}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvel_entrada::fijar_politica_rueda(c.mouse_natural, c.touchpad_natural);
    EXPECT_EQ(input::normalizar_rueda(ev::MouseWheel{0, c.delta, wnd::TouchPhase::Moved}), c.want);
  }
  // The policy is process-wide, and the later wheel tests count on neither device being reversed.
  quorvel_entrada::fijar_politica_rueda(false, false);
}

// A zero or negative factor would collapse or mirror what is scaled, so those become the minimum.
// Infinity becomes the maximum, and NaN becomes 1, which changes nothing.
TEST(Rueda, a_zoom_factor_is_never_zero_negative_infinite_or_nan) {
  const struct {
    float in, want;
  } cases[] = {
      {1.1f, 1.1f},
      {0, input::kFactorMinimo},
      {-3, input::kFactorMinimo},
      {std::numeric_limits<float>::infinity(), input::kFactorMaximo},
      {std::nanf(""), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(input::factor_seguro(c.in), c.want) << c.in;
  EXPECT_GT(input::factor_seguro(std::pow(input::kZoomPorLinea, 1e6f)), 0) << "a huge wheel step";
}

TEST(Seleccion, the_selected_text_is_cut_only_on_character_boundaries_within_the_text) {
  const std::string text = "añ€b";  // a, ñ (2 bytes), € (3 bytes), b
  // The characters start at bytes 0, 1, 3 and 6 and the text ends at 7. So 2..3 begins inside ñ
  // and 3..5 ends inside €, and both are refused. An empty range is allowed at the very end, 7..7,
  // but not beyond it.
  const struct {
    std::size_t start, end;
    std::optional<std::string> want;
  } cases[] = {
      {0, 0, ""},       {0, 1, "a"},          {1, 3, "ñ"},          {3, 6, "€"},
      {0, 7, text},     {2, 3, std::nullopt}, {3, 5, std::nullopt}, {0, 8, std::nullopt},
      {7, 7, ""},       {8, 8, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorvel_ui::eventloop::helpers::recorte_utf8(text, c.start, c.end), c.want) << c.start << ".." << c.end;
  }
}
}  // namespace

namespace {
using quorvel_compositor::GesturePhase;

// Drops the arrival times, for tests where the order of the messages is all that matters.
std::vector<int> valores(const std::vector<Llegada>& llegadas) {
  std::vector<int> out;
  for (const auto& l : llegadas) out.push_back(l.valor);
  return out;
}

TEST(Puntero, hover_leaves_the_old_target_before_entering_the_new_one) {
  // Hover targets (the nodes with a hover background): A at x 100..300 enters 1 and leaves 2; B
  // beside it at x 300..400 enters 3 and leaves 4.
  const auto gris = platform::vector::Color::rgba8(200, 200, 200);
  const auto vista = [gris](const Modelo&) {
    return raiz({caja(100, 100, 200, 100).hover_background(gris).rare_with([](auto& r) {
                   r.on_pointer_enter = Msg{1};
                   r.on_pointer_leave = Msg{2};
                 }),
                 caja(300, 100, 100, 100).hover_background(gris).rare_with([](auto& r) {
                   r.on_pointer_enter = Msg{3};
                   r.on_pointer_leave = Msg{4};
                 }),
                 caja(400, 100, 100, 100).rare_with([](auto& r) { r.on_pointer_enter = Msg{5}; })});
  };
  // The messages 1, 2, 3, 4, 1 show each leave coming before the next enter. Runs that end with
  // the pointer inside a box expect no closing leave: shutting the window does not produce one.
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> moves;
    std::vector<int> want;
  } cases[] = {
      {"in and out", {{150, 150}, {50, 150}}, {1, 2}},
      {"moves inside call nothing more", {{150, 150}, {160, 150}, {290, 190}}, {1}},
      {"straight from A into B", {{150, 150}, {350, 150}, {150, 150}}, {1, 2, 3, 4, 1}},
      {"a move outside every target", {{50, 50}, {60, 60}}, {}},
      {"no hover background: not a target", {{50, 50}, {450, 150}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<wnd::ScriptEntry> script;
    // One move every 50 ms, so each is handled at its own moment.
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      script.push_back(mover(std::chrono::milliseconds(50 + 50 * i), c.moves[i].first, c.moves[i].second));
    }
    Corrida r(script, vista);
    EXPECT_EQ(valores(r.run()), c.want);
  }
}

TEST(Puntero, a_drag_over_a_drop_target_for_550_ms_sends_its_hover_and_the_release_drops) {
  // The dragged box (id 42) at x 100..200; the target at x 250..350 answers a drop with the id and
  // a 550 ms hover with 7.
  const auto vista = [](const Modelo&) {
    return raiz({caja(100, 100, 100, 100).drag_id(42).rare_with([](auto& r) {
                   // The handler sends nothing but has to be there: it makes the box draggable,
                   // while the id is what a target receives.
                   r.draggable = manejador<DragPhase, float, float>([](DragPhase, float, float) { return std::optional<Msg>(); });
                 }),
                 caja(250, 100, 100, 100).on_hover(Msg{7}).on_drop([](std::uint64_t id) {
                   return std::optional(Msg{static_cast<int>(id)});
                 })});
  };
  using P = std::pair<int, double>;  // ms, x; y is 150
  // The wait starts with the first move over the target: 110 + 550 = 660 ms. It is checked when
  // the pointer moves and not by a timer. That is why the second case sends no 7: its last move
  // comes at 549 ms, and the release at 700 ms just drops. Coming back at 400 ms restarts the
  // wait, so the 7 arrives at 950.
  const struct {
    const char* name;
    std::vector<P> moves;
    int release;
    std::vector<Llegada> want;
  } cases[] = {
      {"held 550 ms over the target", {{110, 260}, {659, 262}, {660, 264}}, 700, {{660, 7}, {700, 42}}},
      {"549 ms is not enough", {{110, 260}, {659, 262}}, 700, {{700, 42}}},
      {"leaving the target starts the wait again",
       {{110, 260}, {300, 220}, {400, 260}, {949, 262}, {950, 264}},
       1000,
       {{950, 7}, {1000, 42}}},
      {"released off the target: no drop", {{110, 260}, {700, 220}}, 800, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<wnd::ScriptEntry> script = {mover(50ms, 150, 150), pulsar(100ms)};
    // Height stays at 150, inside both boxes, so x alone decides what the pointer is over.
    for (const auto& [at, x] : c.moves) script.push_back(mover(std::chrono::milliseconds(at), x, 150));
    script.push_back(soltar(std::chrono::milliseconds(c.release)));
    Corrida r(script, vista);
    EXPECT_EQ(r.run(), c.want);
  }
}

TEST(Puntero, a_drag_and_drop_forces_the_cursor_until_the_release) {
  const auto vista = [](const Modelo&) {
    return raiz({caja(100, 100, 100, 100).drag_id(42).rare_with([](auto& r) {
                   r.draggable = manejador<DragPhase, float, float>([](DragPhase, float, float) { return std::optional<Msg>(); });
                 }),
                 caja(250, 100, 100, 100).on_drop([](std::uint64_t) { return std::optional<Msg>(); })});
  };
  std::vector<platform::window::Cursor> seen;
  // The script is built before the run exists, so its callbacks reach the run through this
  // pointer, which must be set before run().
  Corrida* self = nullptr;
  const auto look = [&](std::chrono::milliseconds at) {
    return llamar(at, [&] { seen.push_back(self->b.ventana()->cursor()); });
  };
  Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(110ms, 160, 150), look(120ms), mover(130ms, 260, 150),
             look(140ms), modificadores(150ms, {.ctrl = true}), mover(160ms, 270, 150), look(170ms),
             modificadores(180ms, {}), soltar(190ms), look(200ms)},
            vista);
  self = &r;
  r.run();
  using enum platform::window::Cursor;
  // The drag sets the cursor by what a release would do there: nothing, drop, or copy while Ctrl
  // is held. After the release the forced cursor is gone.
  EXPECT_EQ(seen, (std::vector<platform::window::Cursor>{NoDrop, Grabbing, Copy, Unset}))
      << "off a target, over one, with Ctrl held, released";
}

/// What a scale, rotate or scroll handler was called with.
struct Llamada {
  char que = ' ';  // s scale, r rotate, i/o inner/outer scroll
  GesturePhase phase = GesturePhase::Change;
  float a = 0;
  float b = 0;
  friend bool operator==(const Llamada&, const Llamada&) = default;
};
void PrintTo(const Llamada& l, std::ostream* os) {
  *os << l.que << " phase " << static_cast<int>(l.phase) << " (" << l.a << ", " << l.b << ")";
}

/// A box at (100, 100) of 200 × 100 with scale, rotate and scroll handlers, and inside it at
/// (120, 110) a box of 50 × 50 whose scroll takes at most one line and passes the rest on.
std::function<View(const Modelo&)> gestos(std::vector<Llamada>& calls) {
  // The inner box's position is relative to its parent: (20, 10) inside (100, 100) is (120, 110)
  // in the window.
  return [&calls](const Modelo&) {
    auto inner = caja(20, 10, 50, 50).rare_with([&calls](auto& r) {
      r.on_scroll_rest = std::make_shared<const std::function<std::tuple<std::optional<Msg>, float, float>(float, float)>>(
          [&calls](float dx, float dy) {
            // Takes at most one line either way. For −3 it takes −1 and returns −2, which is what
            // the next box up the chain is given.
            const float taken = std::clamp(dy, -1.0f, 1.0f);
            calls.push_back({'i', GesturePhase::Change, dx, taken});
            return std::tuple{std::optional(Msg{1}), dx, dy - taken};
          });
    });
    auto outer = caja(100, 100, 200, 100)
                     .on_scroll([&calls](float dx, float dy) {
                       calls.push_back({'o', GesturePhase::Change, dx, dy});
                       return std::optional(Msg{2});
                     })
                     .rare_with([&calls](auto& r) {
                       r.on_scale = manejador<GesturePhase, float, float, float>([&calls](GesturePhase p, float f, float, float) {
                         calls.push_back({'s', p, f, 0});
                         // No message, just the recorded call, so the model is left unchanged by a
                         // gesture.
                         return std::optional<Msg>();
                       });
                       r.on_rotate = manejador<GesturePhase, float, float, float>([&calls](GesturePhase p, float a, float, float) {
                         calls.push_back({'r', p, a, 0});
                         return std::optional<Msg>();
                       });
                     });
    return raiz({std::move(outer).children({std::move(inner)})});
  };
}

// Positive lines mean wheel up, which reaches the scroll handlers as a negative dy.
inline wnd::ScriptEntry rueda(std::chrono::nanoseconds at, float lines) {
  return a_ventana(at, ev::MouseWheel{0, ev::LineDelta{0, lines}, wnd::TouchPhase::Moved});
}

TEST(Rueda, the_wheel_scrolls_the_chain_under_the_pointer_or_zooms_with_ctrl) {
  const float kZoom = input::kZoomPorLinea;
  // Three lines up become −3, split into −1 for the inner box and −2 for the outer. When the inner
  // box takes the whole step, the outer is not called at all. With Ctrl the factor is the zoom per
  // line raised to the number of lines, so two lines down give 1 / zoom². Over the inner box,
  // which has no scale handler, the zoom reaches the outer one.
  const struct {
    const char* name;
    std::pair<double, double> at;
    bool ctrl;
    float lines;
    std::vector<Llamada> want;
  } cases[] = {
      {"the outer box alone", {250, 150}, false, 2, {{'o', GesturePhase::Change, 0, -2}}},
      {"the inner box takes one line, the outer the rest",
       {130, 120},
       false,
       3,
       {{'i', GesturePhase::Change, 0, -1}, {'o', GesturePhase::Change, 0, -2}}},
      {"the inner box takes all of one line", {130, 120}, false, -1, {{'i', GesturePhase::Change, 0, 1}}},
      {"ctrl: one line up zooms in", {250, 150}, true, 1, {{'s', GesturePhase::Change, kZoom, 0}}},
      {"ctrl: two lines down zoom out", {130, 120}, true, -2, {{'s', GesturePhase::Change, 1 / (kZoom * kZoom), 0}}},
      {"outside every node", {50, 50}, true, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Llamada> calls;
    Corrida r({mover(50ms, c.at.first, c.at.second), modificadores(60ms, {.ctrl = c.ctrl}), rueda(100ms, c.lines)},
              gestos(calls));
    r.run();
    // Stops the test on a different number of calls, which keeps the indexing below in range.
    ASSERT_EQ(calls.size(), c.want.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].que, c.want[i].que);
      EXPECT_FLOAT_EQ(calls[i].a, c.want[i].a);
      EXPECT_FLOAT_EQ(calls[i].b, c.want[i].b);
    }
  }
}

TEST(Rueda, steps_that_come_while_no_tree_is_cached_are_summed_into_one_at_the_next_frame) {
  std::vector<Llamada> calls;
  Corrida* self = nullptr;
  // Dropping the cached tree at the same instant as the first two steps leaves them without a
  // target until a frame builds a new one.
  Corrida r({mover(50ms, 250, 150), llamar(100ms, [&] { self->b.rt->state->render_cache.reset(); }), rueda(100ms, 1),
             rueda(100ms, 2), rueda(200ms, 1)},
            gestos(calls));
  self = &r;
  r.run();
  // The waiting steps arrive as one call of −(1 + 2) = −3. The step at 200 ms finds a tree again
  // and arrives by itself.
  EXPECT_EQ(calls, (std::vector<Llamada>{{'o', GesturePhase::Change, 0, -3}, {'o', GesturePhase::Change, 0, -1}}));
}

TEST(Rueda, pinch_and_rotation_reach_the_handlers_under_the_pointer_with_their_phases) {
  using wnd::TouchPhase;
  // The delta is a change relative to 1: 0.5 becomes a factor of 1.5.
  const auto pinch = [](int at, double delta, TouchPhase phase) {
    return a_ventana(std::chrono::milliseconds(at), ev::PinchGesture{0, delta, phase});
  };
  const auto rotation = [](int at, float degrees, TouchPhase phase) {
    return a_ventana(std::chrono::milliseconds(at), ev::RotationGesture{0, degrees, phase});
  };
  const float kPi = 3.14159265f;
  std::vector<Llamada> calls;
  // The awkward values are deliberate. NaN becomes the neutral factor 1, and −2 would give 1 − 2 =
  // −1 and is raised to the minimum. The last pinch comes after the pointer has moved to (50, 50),
  // off both boxes.
  Corrida r({mover(50ms, 250, 150), pinch(100, 0.3, TouchPhase::Started), pinch(110, 0.5, TouchPhase::Moved),
             pinch(120, std::nan(""), TouchPhase::Moved), pinch(130, -2, TouchPhase::Moved),
             pinch(140, 0.5, TouchPhase::Ended), rotation(200, 5, TouchPhase::Started),
             rotation(210, 90, TouchPhase::Moved), rotation(220, 10, TouchPhase::Cancelled), mover(300ms, 50, 50),
             pinch(310, 0.5, TouchPhase::Moved)},
            gestos(calls));
  r.run();
  // Start and End carry neutral values, 1 for scale and 0 for rotation, whatever delta their
  // events had. Degrees arrive as radians, so 90 becomes π/2, and a cancelled gesture ends like a
  // finished one.
  const std::vector<Llamada> want = {
      {'s', GesturePhase::Start, 1, 0},  {'s', GesturePhase::Change, 1.5f, 0},
      {'s', GesturePhase::Change, 1, 0}, {'s', GesturePhase::Change, input::kFactorMinimo, 0},
      {'s', GesturePhase::End, 1, 0},    {'r', GesturePhase::Start, 0, 0},
      {'r', GesturePhase::Change, kPi / 2, 0}, {'r', GesturePhase::End, 0, 0},
  };
  ASSERT_EQ(calls.size(), want.size()) << "a gesture away from every handler calls nothing";
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].que, want[i].que);
    EXPECT_EQ(calls[i].phase, want[i].phase);
    // A small tolerance, because the conversion from degrees need not round to the same last bit
    // as kPi / 2.
    EXPECT_NEAR(calls[i].a, want[i].a, 1e-5);
  }
}
}  // namespace

namespace {
TEST(Seleccion, a_drag_over_selectable_text_selects_it_and_publishes_it_for_the_process) {
  // "hola mundo" in a box at x 10..410, y 10..50: x 11 is before the first character, 405 after
  // the last.
  const auto vista = [](const Modelo&) {
    return raiz({caja(10, 10, 400, 40).text("hola mundo", 20, platform::vector::Color::rgba8(0, 0, 0)).rare_with(
        [](auto& r) { r.selectable = 7; })});
  };
  using Slot = std::optional<std::string>;
  Corrida* self = nullptr;
  const auto sin_arbol = [&](std::chrono::milliseconds at) {
    // Without a cached tree the text cannot be hit-tested, so a move and a release at the same
    // instant have to wait for the next frame and still take effect then.
    return llamar(at, [&] { self->b.rt->state->render_cache.reset(); });
  };
  const struct {
    const char* name;
    std::vector<wnd::ScriptEntry> script;
    // What the process-wide slot holds at 110, 160, 205 and 500 ms, in that order.
    Slot while_pressed, moved, released, after;
  } cases[] = {
      {"forwards", {mover(50ms, 11, 30), pulsar(100ms), mover(150ms, 405, 30), soltar(200ms)},
       std::nullopt, "hola mundo", "hola mundo", "hola mundo"},
      {"backwards", {mover(50ms, 405, 30), pulsar(100ms), mover(150ms, 11, 30), soltar(200ms)},
       std::nullopt, "hola mundo", "hola mundo", "hola mundo"},
      {"the move and the release before the next frame",
       {mover(50ms, 11, 30), pulsar(100ms), sin_arbol(180ms), mover(180ms, 405, 30), soltar(180ms)},
       std::nullopt, std::nullopt, "hola mundo", "hola mundo"},
      {"a press off the text clears the selection",
       {mover(50ms, 11, 30), pulsar(100ms), mover(150ms, 405, 30), soltar(200ms), mover(210ms, 200, 200),
        pulsar(220ms), soltar(230ms)},
       std::nullopt, "hola mundo", "hola mundo", std::nullopt},
      {"a press and release without a move selects nothing",
       {mover(50ms, 100, 30), pulsar(100ms), soltar(200ms)},
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale value is put there first, so finding the slot empty at 110 ms shows that the press
    // cleared it.
    quorvel_ui::publicar_seleccion("left over");
    auto script = c.script;
    std::vector<Slot> slots;
    for (const auto at : {110ms, 160ms, 205ms, 500ms}) {
      // These entries go in after later ones, so they count on the back end running the script by
      // time and not by position.
      script.push_back(llamar(at, [&slots] { slots.push_back(quorvel_ui::texto_seleccionado()); }));
    }
    Corrida r(script, vista);
    // Set before run(), because the callbacks that drop the tree go through self.
    self = &r;
    r.run();
    EXPECT_EQ(slots, (std::vector<Slot>{c.while_pressed, c.moved, c.released, c.after}));
  }
  // Clears the slot so that no later test finds this one's text.
  quorvel_ui::publicar_seleccion(std::nullopt);
}

TEST(Seleccion, a_click_that_selects_nothing_on_text_marked_whole_selects_all_of_it) {
  const auto vista = [](const Modelo&) {
    return raiz({caja(10, 10, 400, 40).text("hola mundo", 20, platform::vector::Color::rgba8(0, 0, 0)).selectable(7, true)});
  };
  const auto seleccionado = [&](std::vector<wnd::ScriptEntry> script) {
    std::optional<std::string> slot;
    // Read at 300 ms, after the release at 200 ms and while the loop is still running.
    script.push_back(llamar(300ms, [&slot] { slot = quorvel_ui::texto_seleccionado(); }));
    Corrida r(script, vista);
    r.run();
    return slot;
  };
  EXPECT_EQ(seleccionado({mover(50ms, 100, 30), pulsar(100ms), soltar(200ms)}), "hola mundo");
  // A drag selects only what it covers: from before the first character to the middle of the text,
  // which is centred in the box.
  const auto parte = seleccionado({mover(50ms, 11, 30), pulsar(100ms), mover(150ms, 210, 30), soltar(200ms)});
  // Stops here when nothing was selected, since the next check dereferences the value.
  ASSERT_TRUE(parte);
  // The drag stops at x 210, the middle of the box from 10 to 410. Where exactly the cut falls
  // depends on the glyph widths, so the check asks for a beginning of the text that is shorter
  // than its 10 bytes.
  EXPECT_TRUE(std::string("hola mundo").starts_with(*parte) && parte->size() < 10) << *parte;
  quorvel_ui::publicar_seleccion(std::nullopt);
}
}  // namespace
