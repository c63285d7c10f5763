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
#include "quorvel_ui/estado_entrada.hpp"
#include "quorvel_ui/eventloop/helpers/seleccion.hpp"
#include "quorvel_ui/eventloop/input/rueda.hpp"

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
void PrintTo(const Llegada& l, std::ostream* os) { *os << l.valor << "@" << l.ms << "ms"; }

/// A fake-loop run that records every message the model receives.
struct Corrida {
  BancoChico b;
  std::vector<Llegada> llegadas;

  explicit Corrida(std::vector<wnd::ScriptEntry> script, std::function<View(const Modelo&)> view)
      : b(con_cierre(std::move(script))) {
    b.sonda->view = std::move(view);
    b.sonda->on_update = [this](const Msg& m, quorvel_ui::Handle<Msg>&) {
      llegadas.push_back({ms(b.backend->elapsed()), m.valor});
    };
  }
  std::vector<Llegada> run() {
    b.run();
    return llegadas;
  }
  quorvel_ui::EstadoPuntero<Msg>& puntero() { return b.rt->state->puntero; }

 private:
  static std::vector<wnd::ScriptEntry> con_cierre(std::vector<wnd::ScriptEntry> script) {
    script.push_back(cerrar(10s));
    return script;
  }
};

/// One box of 200 × 100 at (100, 100) made by `configure`.
template <class F>
std::function<View(const Modelo&)> una_caja(F configure) {
  return [configure](const Modelo&) { return raiz({configure(caja(100, 100, 200, 100))}); };
}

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
  std::vector<std::tuple<DragPhase, float, float, float, float>> drag_calls;
  std::vector<std::array<float, 4>> clicks;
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
  EXPECT_EQ(r.run(), (std::vector<Llegada>{{100, 1}, {110, 2}, {130, 2}, {140, 3}}));
  EXPECT_EQ(clicks, (std::vector<std::array<float, 4>>{{50, 50, 200, 100}}));
  using C = std::tuple<DragPhase, float, float, float, float>;
  EXPECT_EQ(drag_calls, (std::vector<C>{{DragPhase::Move, 10, 5, 50, 50},
                                        {DragPhase::Move, 10, 10, 50, 50},
                                        {DragPhase::End, 0, 0, 50, 50}}))
      << "a move to the same position calls nothing";
  EXPECT_FALSE(r.puntero().drag.has_value());
}

TEST(Puntero, a_press_while_a_drag_never_released_ends_that_drag_first) {
  std::vector<DragPhase> calls;
  Corrida r({mover(50ms, 150, 150), pulsar(100ms), mover(110ms, 160, 150), pulsar(200ms), mover(210ms, 165, 150),
             soltar(300ms)},
            una_caja([&](View v) {
              return std::move(v).rare_with([&](auto& rare) {
                rare.draggable = std::make_shared<const std::function<std::optional<Msg>(DragPhase, float, float)>>(
                    [&](DragPhase phase, float, float) -> std::optional<Msg> {
                      calls.push_back(phase);
                      return std::nullopt;
                    });
              });
            }));
  r.run();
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
    EXPECT_EQ(r.run(), (std::vector<Llegada>{{200, 4}}));
    EXPECT_EQ(args, (std::vector<H4>{c.want}));
    EXPECT_FALSE(r.puntero().focused.has_value());
    EXPECT_FALSE(dragged);
    EXPECT_TRUE(r.b.rt->state->ripples.splashes.empty());
  }
}

/// A box with a click (1) and a double tap (2).
std::function<View(const Modelo&)> doble(bool exclusive) {
  return una_caja([exclusive](View v) {
    return std::move(v).on_click(Msg{1}).rare_with([exclusive](auto& rare) {
      rare.on_double_tap = Msg{2};
      rare.double_tap_exclusive = exclusive;
    });
  });
}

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
  const wnd::Instant now = wnd::Instant{} + 1000h;
  const auto at = [&](std::chrono::microseconds before, double dx, double dy) {
    return std::tuple{now - before, dx, dy};
  };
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
            if (phase == DragPhase::End) calls.push_back({dx, dy, vx, vy});
            return std::optional<Msg>();
          });
    });
  });
}

TEST(Puntero, a_velocity_drag_ends_with_the_speed_of_its_last_8_moves_or_none_when_the_focus_goes) {
  std::vector<wnd::ScriptEntry> script = {mover(50ms, 110, 150), pulsar(100ms)};
  for (int i = 1; i <= 10; ++i) script.push_back(mover(std::chrono::milliseconds(100 + 10 * i), 110 + 10 * i, 150));
  std::vector<H4> released;
  {
    auto s = script;
    s.push_back(soltar(200ms));
    Corrida r(s, veloz(released));
    r.run();
  }
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0][0], 0);
  EXPECT_NEAR(released[0][2], 80 / 0.07, 0.01) << "8 samples of 10 px over the 70 ms since the first kept";
  EXPECT_EQ(released[0][3], 0);

  std::vector<H4> lost;
  script.push_back(a_ventana(200ms, ev::Focused{false}));
  Corrida r(script, veloz(lost));
  r.run();
  EXPECT_EQ(lost, (std::vector<H4>{{0, 0, 0, 0}}));
  EXPECT_FALSE(r.puntero().drag.has_value());
}
}  // namespace

namespace {
namespace input = quorvel_ui::eventloop::input;

TEST(Rueda, a_step_becomes_lines_with_the_vertical_negated_and_reversed_per_device_when_natural) {
  using Delta = std::variant<ev::LineDelta, ev::PixelDelta>;
  constexpr float kInf = std::numeric_limits<float>::infinity();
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
  quorvel_entrada::fijar_politica_rueda(false, false);
}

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
