/*
 * Checks the performance switches, the text of the periodic report, the boundary listing and the
 * start-up timing marks. The report's format is tested on hand-made samples, where every mean can
 * be worked out by hand. The behaviour behind environment switches is tested in child processes
 * that set the variable before the runtime reads it. Those children either judge their own output
 * and exit with 0 or 1, or leave the parent to match their standard error.
 */
#include "quorvel_ui/detail/eventloop/perf.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"
#include "quorvel_ui/detail/alloc.hpp"
#include "quorvel_ui/run.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace perf = quorvel_ui::eventloop::perf;
namespace ev = platform::window::event;
namespace wnd = platform::window;

// Off is reserved for unset, empty and exactly "0". Other text that gives no number of at least 2
// falls back to the default, which is why "1" and "00" yield 60 too. One leading plus is accepted,
// spaces are not, and 18446744073709551616 is one more than 64 bits can hold.
TEST(PerfSwitches, a_period_is_off_unset_empty_or_0_and_the_default_when_it_does_not_parse) {
  const struct {
    std::optional<std::string> texto;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"00", 60},
      {"1", 60},
      {"abc", 60},
      {"-3", 60},
      {"+30", 30},
      {"2", 2},
      {" 5", 60},
      {"5 ", 60},
      {"+", 60},
      {"+-3", 60},
      {"18446744073709551616", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto.value_or("(unset)"));
    EXPECT_EQ(perf::detail::periodo_de(c.texto, 60), c.want);
  }
}

// The stages from mount to present are the same in every sample, so their mean and p95 coincide,
// and the arguments are what makes two samples differ.
perf::FrameSample muestra(double total, double view, double acquire, double entre, double otros,
                          std::size_t nodes, std::uint64_t hits, std::uint64_t misses) {
  perf::FrameSample s;
  s.total = total;
  s.view = view;
  s.mount = 200;
  s.layout = 300;
  s.paint = 400;
  s.raster = 500;
  s.gpu = 600;
  s.present = 700;
  s.acquire = acquire;
  s.between_frames = entre;
  s.other_work = otros;
  s.nodes = nodes;
  s.boundary_hits = hits;
  s.boundary_misses = misses;
  return s;
}

TEST(PerfReport, writes_means_percentiles_and_the_segments_that_apply) {
  auto a = muestra(3000, 100, 40, 1000, 300, 10, 5, 1);
  a.layout_recycled = true;
  a.recycled_tree_found = true;
  auto b = muestra(5000, 300, 60, 2000, 100, 12, 9, 2);
  b.recycled_tree_found = true;
  b.previous_layout_found = true;
  // With two samples the p95 is the larger one, so totals of 3000 and 5000 print as 4000/5000.
  // Boundary counters are running totals and the line shows their growth: 9 − 5 = 4 hits and 2 − 1
  // = 1 miss.
  const std::vector<perf::FrameSample> samples{a, b};
  // idle = 1500 − 200; wall = 1500 + 50 + 4000, so 1e6 / 5550 fps.
  EXPECT_EQ(
      perf::detail::linea(samples, {.tam_view = 512, .views = 100, .views_with_rare = 25, .retenidos = 1}),
      "[quorvel-perf] n=2 nodes=12 View=512B rare=25/100(25%) | total 4000/5000 | view 200/300 mount 200/200 "
      "layout 300/300 paint 400/400 raster 500/500 gpu 600/600 present 700/700 µs (media/p95) | pared 5550 = "
      "entre 1500/2000 (eventos 200 + ocio 1300) + acquire 50/60 + total 4000 ⇒ 180.2 fps | layout-reuso 1/2 "
      "mount-reciclo 2/2 layout-reciclo 1/2 | salteados 0/2 retenidos 1 tapados 0 | boundary 4 hits / 1 miss "
      "| alloc n/a (--features quorvel-ui/perf-alloc)");

  // Over-layer times and counted allocations; no census, nothing retained, the boundary counters still.
  a.over_paint = 10;
  b.over_paint = 30;
  for (auto* s : {&a, &b}) {
    s->over_texture = 20;
    s->over_raster = 30;
    s->submit = 40;
    // Equal counters in both samples mean no growth, and the boundary segment disappears from the
    // line.
    s->boundary_hits = 9;
    s->boundary_misses = 2;
    // More than the mean of 1500 between frames, so the idle time is held at 0 and does not turn
    // negative.
    s->other_work = 2000;
  }
  a.over_cache_hit = true;
  // The slots are view, mount, layout, paint and the remainder. The samples add up to 20 and 30
  // allocations, printed as 25/30, and to 4096 and 8192 bytes, a mean of 6 KB.
  a.allocations = {1, 2, 3, 4, 10};
  a.bytes = {1024, 2048, 0, 0, 1024};
  b.allocations = {3, 2, 3, 4, 18};
  b.bytes = {3072, 2048, 0, 0, 3072};
  const std::vector<perf::FrameSample> more{a, b};
  EXPECT_EQ(
      perf::detail::linea(more, {.tam_view = 512, .alloc_contado = true}),
      "[quorvel-perf] n=2 nodes=12 View=512B | total 4000/5000 | view 200/300 mount 200/200 layout 300/300 "
      "paint 400/400 raster 500/500 gpu 600/600 present 700/700 µs (media/p95) | pared 5550 = entre "
      "1500/2000 "
      "(eventos 2000 + ocio 0) + acquire 50/60 + total 4000 ⇒ 180.2 fps | layout-reuso 1/2 mount-reciclo 2/2 "
      "layout-reciclo 1/2 | over-paint 20 over-tex 20 over-raster 30 over-cache 1/2 submit 40 | alloc 25/30 "
      "(6 "
      "KB) [view 2·2K mount 2·2K layout 3·0K paint 4·0K resto 14·2K]");
}

TEST(PerfReport, nothing_is_written_for_no_samples_and_without_the_counting_allocator_nothing_is_counted) {
  CapturaStderr captura;
  perf::report({});
  Banco b({a_ventana(10ms, ev::DroppedFile{"1"}), a_ventana(20ms, ev::CloseRequested{})});
  b.run();
  for (const auto& l : captura.lineas()) EXPECT_FALSE(l.starts_with("[quorvel-perf]")) << l;
  EXPECT_EQ(quorvel_ui::alloc::ASIGNACIONES.load(), 0u);
  EXPECT_EQ(quorvel_ui::alloc::LIBERACIONES.load(), 0u);
  EXPECT_EQ(quorvel_ui::alloc::BYTES.load(), 0u);
}

// The switches are read once per process: each case runs in a child with its environment.
class PerfDeathTest : public ::testing::Test {
 protected:
  // A fresh process is needed for each case, because a switch once read keeps its value.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// Ends the child with 0 when `ok`, else with 1 after saying why on standard error.
[[noreturn]] void terminar(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

std::string unidas(const std::vector<std::string>& lineas) {
  std::string all;
  for (const auto& l : lineas) all += l + "\n";
  return all;
}

// The first frame needs no entry of its own, so the drop at 10 ms makes the second full frame. The
// retained frame at 20 ms does not advance the count of two; it shows up as "retenidos 1" in the
// second report.
void informe_cada_dos() {
  setenv("QUORVEL_PERF", "2", 1);
  Banco b({
      a_ventana(10ms, ev::DroppedFile{"1"}),   // the second full frame: first report
      a_ventana(20ms, ev::RedrawRequested{}),  // retained
      a_ventana(30ms, ev::DroppedFile{"2"}),
      a_ventana(40ms, ev::DroppedFile{"3"}),  // second report
      a_ventana(50ms, ev::CloseRequested{}),
  });
  b.run();
  std::_Exit(0);
}

TEST_F(PerfDeathTest, every_second_full_frame_writes_a_report_and_retained_frames_are_counted_in_the_next) {
  // Times and the view's size vary between runs and are matched loosely. "mount-reciclo 1/2" is
  // exact: the very first frame has no earlier tree to recycle.
  EXPECT_EXIT(informe_cada_dos(), testing::ExitedWithCode(0),
              "\\[quorvel-perf\\] n=2 nodes=2 View=[0-9]+B rare=0/2\\(0%\\) \\| total [0-9]+/[0-9]+ \\| view "
              "[0-9]+/[0-9]+ .* µs "
              "\\(media/p95\\) \\| pared [0-9]+ = .* fps \\| layout-reuso [0-2]/2 mount-reciclo 1/2 "
              "layout-reciclo 1/2 \\| "
              "alloc n/a \\(--features quorvel-ui/perf-alloc\\)\n"
              "\\[quorvel-perf\\] n=2 .* \\| salteados 0/2 retenidos 1 tapados 0 \\| alloc n/a");
}

void switch_no_utf8() {
  // Neither value is valid UTF-8: the bytes ff and fe do not occur in it, and c3 opens a two-byte
  // sequence that has no second byte here.
  setenv("QUORVEL_PERF", "\xff\xfe", 1);
  setenv("QUORVEL_BOUNDARY_HINT", "\xc3", 1);
  terminar(!perf::interval() && !perf::boundary_hint(), "a switch read a value that is not text");
}

TEST_F(PerfDeathTest, a_value_that_is_not_utf8_leaves_the_report_off) {
  EXPECT_EXIT(switch_no_utf8(), testing::ExitedWithCode(0), "");
}

void listado_cada_tres() {
  setenv("QUORVEL_BOUNDARY_HINT", "3", 1);
  const quorvel_compositor::sugerencia::SugerenciaBoundary s{
      .etiqueta = "Barra", .inicio = 12, .nodos = 40, .rect = {10, 21, 300, 48}, .cuadros = 30};
  const std::vector<quorvel_compositor::sugerencia::SugerenciaBoundary> una{s};
  testing::internal::CaptureStdout();
  // Calls count even when they bring nothing. Were the empty third call skipped or its listing
  // postponed, the fourth would list, and the output would hold more than the single listing
  // expected from the sixth.
  for (int frame = 1; frame <= 7; ++frame) {
    // The third frame has nothing to suggest: only the sixth lists.
    perf::reportar_boundaries(
        frame == 3 ? std::span<const quorvel_compositor::sugerencia::SugerenciaBoundary>{} : std::span(una));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string want =
      "[quorvel] 1 subárbol(es) quieto(s), 40 nodos que se repintan de gusto — poneles "
      ".repaint_boundary(clave):\n" +
      quorvel_compositor::sugerencia::describir(s) + "\n";
  terminar(out == want, out);
}

TEST_F(PerfDeathTest, the_boundary_listing_comes_every_third_frame_when_it_has_suggestions) {
  EXPECT_EXIT(listado_cada_tres(), testing::ExitedWithCode(0), "");
}

void marcas_de_arranque() {
  setenv("QUORVEL_TIMING", "", 1);
  gpu_en_memoria();
  std::vector<std::string> lineas;
  {
    CapturaStderr captura;
    EXPECT_EQ(quorvel_ui::run_con(AppPrueba{}, wnd::FakeBackend::create({a_ventana(10ms, ev::DroppedFile{"1"}),
                                                                          a_ventana(20ms, ev::CloseRequested{})})),
              0);
    lineas = captura.lineas();
  }
  std::vector<std::string> marcas;
  for (const auto& l : lineas) {
    const auto at = l.find(" epoch_ms=");
    // The prefix is 17 characters long and " epoch_ms=" is 10, which gives the offsets used to cut
    // out the mark's name and its time.
    if (!l.starts_with("[quorvel-timing] ") || at == std::string::npos) continue;
    const bool digitos =
        l.find_first_not_of("0123456789", at + 10) == std::string::npos && l.size() > at + 10;
    // A time that is empty or not all digits alters the name, so the comparison below fails and
    // shows which mark was wrong.
    marcas.push_back(l.substr(17, at - 17) + (digitos ? "" : " (bad time)"));
  }
  const std::vector<std::string> want = {
      "run:entrada",       "resumed:entrada",        "resumed:antes-de-Hal",
      "resumed:Hal-listo", "resumed:renderer-listo", "primer-present"};
  // Comparing the whole list checks order and number together: two frames are presented, yet
  // "primer-present" may appear once.
  terminar(marcas == want, unidas(lineas));
}

TEST_F(PerfDeathTest, timing_marks_follow_start_up_and_the_first_present_is_marked_once) {
  EXPECT_EXIT(marcas_de_arranque(), testing::ExitedWithCode(0), "");
}
}  // namespace
