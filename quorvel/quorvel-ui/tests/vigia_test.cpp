/*
 * Checks the watch that reports slow `update` and view calls, from its parts up to whole runs. The
 * first tests feed it threshold texts, source paths and invented durations, so their results don't
 * depend on timing. The later ones sleep for real, through a scripted run of the test application
 * or direct calls on a fresh thread, and read the warnings back from standard error. Durations
 * there vary, so those lines are matched by pattern instead of by exact text.
 */
#include "quorvel_ui/detail/eventloop/vigia.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace vigia = quorvel_ui::eventloop::vigia;
namespace ev = platform::window::event;

// A single leading plus is accepted, but spaces, exponents and hexadecimal fall back to the
// default, here 100. Negative, zero, infinite and NaN values pass through as they are.
TEST(Vigia, thresholds_read_the_whole_text_as_a_number_or_take_the_default) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::optional<std::string> texto;
    double want;
  } cases[] = {
      {std::nullopt, 100}, {"", 100},     {"50", 50},     {" 50", 100}, {"50 ", 100}, {"+30", 30},
      {"+-3", 100},        {"-1", -1},    {"0", 0},       {"1e2", 100}, {"2.5", 2.5}, {"inf", inf},
      {"abc", 100},        {"0x10", 100}, {"1e999", 100}, {"nan", nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto.value_or("(unset)"));
    const double got = vigia::detail::umbral_de(c.texto, 100);
    // NaN is unequal to itself, so an equality check would fail even on the right result.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(Vigia, call_sites_are_named_by_the_path_after_the_library_folder) {
  EXPECT_EQ(vigia::nombre_corto("quorvel/quorvel-ui/include/quorvel_ui/runtime.hpp"),
            "include/quorvel_ui/runtime.hpp");
  // With the folder twice in the path, the last one counts.
  EXPECT_EQ(vigia::nombre_corto("a/quorvel-ui/b/quorvel-ui/c.hpp"), "c.hpp");
  // A path without the folder comes back whole.
  EXPECT_EQ(vigia::nombre_corto("/otra/ruta.cpp"), "/otra/ruta.cpp");
}

TEST(Vigia, an_update_site_warns_at_its_first_and_each_worse_slow_call) {
  vigia::Vigia v;
  EXPECT_EQ(
      v.registrar("src/a.cpp:10", 150, 100),
      "quorvel: update bloqueó el hilo de UI 150 ms (src/a.cpp:10) — el trabajo pesado va a un worker (ver "
      "COMPUTO-FUERA-DEL-HILO-UI.md)");
  // Slow but no worse than 150, so silent; it still counts, which makes the next warning say 3
  // calls.
  EXPECT_EQ(v.registrar("src/a.cpp:10", 120, 100), std::nullopt);
  EXPECT_EQ(v.registrar("src/a.cpp:10", 200.4, 100),
            "quorvel: update bloqueó el hilo de UI 200 ms (src/a.cpp:10) — peor de 3 veces en este sitio");
  EXPECT_EQ(v.registrar("src/a.cpp:10", 99, 100), std::nullopt) << "not slow: not counted";
  // The count is 4 (150, 120, 200.4 and 250), as the 99 ms call was below the threshold.
  EXPECT_EQ(v.registrar("src/a.cpp:10", 250, 100),
            "quorvel: update bloqueó el hilo de UI 250 ms (src/a.cpp:10) — peor de 4 veces en este sitio");
  EXPECT_NE(v.registrar("src/a.cpp:11", 100, 100), std::nullopt)
      << "another line, another record; exactly the threshold warns";
  EXPECT_EQ(v.registrar("src/a.cpp:12", 500, 0), std::nullopt) << "a threshold of 0 is off";
  EXPECT_EQ(v.registrar("src/a.cpp:13", 500, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(Vigia, a_view_warns_with_its_frame_rate_ceiling) {
  vigia::Vigia v;
  // The ceiling is 1000 ms divided by the duration: 1000 / 40 = 25 fps.
  EXPECT_EQ(
      v.registrar_vista("view()", 40, 16.7),
      "quorvel: view() tardó 40.0 ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un "
      "techo de 25 fps; el trabajo pesado se precomputa en `update` o va a un worker (ver "
      "COMPUTO-FUERA-DEL-HILO-UI.md)");
  // Over 16.7 ms but better than 40, so it adds to the count without a line.
  EXPECT_EQ(v.registrar_vista("view()", 30, 16.7), std::nullopt);
  EXPECT_EQ(v.registrar_vista("view()", 80, 16.7),
            "quorvel: view() tardó 80.0 ms (techo 12 fps) — peor de 3 cuadros");
}

TEST(Vigia, a_slow_update_writes_one_line_naming_its_call_site_and_a_fast_one_none) {
  Banco b({
      a_ventana(10ms, ev::DroppedFile{"1"}),
      a_ventana(20ms, ev::DroppedFile{"2"}),
      a_ventana(30ms, ev::DroppedFile{"3"}),
      a_ventana(40ms, ev::CloseRequested{}),
  });
  // Only the second dropped file makes a slow update; the ones around it must stay silent.
  b.sonda->on_update = [](const Msg& msg, quorvel_ui::Handle<Msg>&) {
    if (msg.valor == 2) std::this_thread::sleep_for(150ms);
  };
  CapturaStderr captura;
  b.run();
  std::vector<std::string> lineas;
  for (auto& l : captura.lineas()) {
    // Other output on standard error must not affect the count of warnings.
    if (l.starts_with("quorvel: update")) lineas.push_back(std::move(l));
  }
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_TRUE(std::regex_match(lineas[0],
                               std::regex("quorvel: update bloqueó el hilo de UI [0-9]+ ms "
                                          "\\(include/quorvel_ui/detail/runtime\\.hpp:[0-9]+\\) — el trabajo "
                                          "pesado va a un worker \\(ver COMPUTO-FUERA-DEL-HILO-UI\\.md\\)")))
      << lineas[0];
}

// Views slower than the default 1000/60 ms. The registry and the first-view flag belong to the
// thread, so a new thread starts them afresh.
struct VistasLentas {
  int view(int) {
    std::this_thread::sleep_for(20ms);
    return 0;
  }
  // Returns no overlay, yet its 20 ms are still measured and reported.
  std::optional<int> view_overlay(int) {
    std::this_thread::sleep_for(20ms);
    return std::nullopt;
  }
};

TEST(Vigia, slow_views_warn_first_of_cold_caches_then_of_the_ceiling) {
  CapturaStderr captura;
  std::thread([] {
    VistasLentas app;
    // The second call gets the wording of a first record, not "peor de", so the cold first view
    // left no record behind.
    for (int i = 0; i < 2; ++i) static_cast<void>(vigia::aplicar_view(app, 0));
    static_cast<void>(vigia::aplicar_view_overlay(app, 0));
  }).join();
  const auto lineas = captura.lineas();
  ASSERT_EQ(lineas.size(), 3u);
  EXPECT_TRUE(std::regex_match(
      lineas[0],
      std::regex(
          R"re(quorvel: el primer view\(\) tardó [0-9]+\.[0-9] ms — incluye cachés frías \(fuentes\), así que todavía no dice nada sobre el régimen\. Si se repite, se avisa de nuevo)re")))
      << lineas[0];
  // The figures stay open because a sleep may overrun: 20 ms gives 50 fps at best.
  EXPECT_TRUE(std::regex_match(
      lineas[1],
      std::regex(
          R"re(quorvel: view\(\) tardó [0-9.]+ ms y corre en CADA cuadro — .* techo de [0-9]+ fps; .*)re")))
      << lineas[1];
  EXPECT_TRUE(std::regex_match(
      lineas[2], std::regex(R"re(quorvel: view_overlay\(\) tardó [0-9.]+ ms y corre en CADA cuadro — .*)re")))
      << lineas[2];
}
}  // namespace
