// The test application in a real window under a private X server, on the software Vulkan driver:
// what it shows is compared with the same scene rasterised on the CPU.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "platform/vector/rasteriser.hpp"
#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_window.hpp"
#include "platform/window/testing/x_server.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/rango.hpp"

namespace {
using platform::window::testing::capture_window;
using platform::window::testing::Picture;
using platform::window::testing::output_of;
using namespace std::chrono_literals;

/// The model's scene rasterised on the CPU at the window's size.
Picture esperada(const prueba::Modelo& modelo, int width, int height) {
  quorvel_text::Typesetter typesetter;
  quorvel_layout::LayoutTree tree;
  const auto mounted = quorvel_compositor::render::montaje::mount(tree, prueba::vista_de(modelo));
  const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter);
  const auto layout = tree.compute_with_measure_reciclando(mounted.root, static_cast<float>(width),
                                                           static_cast<float>(height), measure.function(), std::nullopt);
  EXPECT_TRUE(layout.has_value());
  platform::vector::Scene scene;
  platform::vector::geom::Affine t;
  quorvel_compositor::render::rango::paint_range(scene, mounted, *layout, typesetter, std::nullopt, std::nullopt, 0,
                                                 mounted.nodes.size(), t);
  auto rasteriser = platform::vector::make_rasteriser();
  EXPECT_TRUE(rasteriser.has_value());
  const auto pixels = (*rasteriser)->render(scene, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                            platform::vector::Color{0, 0, 0, 1});
  EXPECT_TRUE(pixels.has_value());
  Picture img{width, height, {}};
  img.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < pixels->size(); i += 4) img.rgb.insert(img.rgb.end(), {(*pixels)[i], (*pixels)[i + 1], (*pixels)[i + 2]});
  return img;
}

/// The sample points, every 20 px, that differ by more than 2 in a channel.
std::string diferencias(const Picture& a, const Picture& b) {
  std::string bad;
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (int y = 5; y < a.height; y += 20) {
    for (int x = 5; x < a.width; x += 20) {
      const auto p = a.at(x, y);
      const auto q = b.at(x, y);
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(p[c] - q[c]) > 2) {
          bad += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
          break;
        }
      }
    }
  }
  return bad;
}

/// User plus system CPU time of a process, in clock ticks.
std::optional<long long> cpu_ticks(pid_t pid) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return std::nullopt;
  char buffer[2048] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  // Fields 14 and 15 follow the command name, which is in parentheses and may hold spaces.
  const std::string stat(buffer, n);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  long long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2) {
    return std::nullopt;
  }
  return utime + stime;
}

class VentanaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto why = platform::window::testing::ensure_display_and_tools({"xdotool", "import"});
    if (!why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { program_.reset(); }

  /// Starts the test application; with `ordenes` it takes orders on its standard input and its
  /// standard error joins the output.
  void start(bool ordenes = false) {
    using platform::window::testing::Program;
    if (ordenes) {
      program_.emplace(VENTANA_PRUEBA, platform::window::testing::Launch{.arguments = {"ordenes"},
                                                                  .errors = platform::window::testing::Errors::in_output});
    } else {
      program_.emplace(VENTANA_PRUEBA);
    }
  }
  void orden(const std::string& text) { ASSERT_TRUE(program_->send(text)) << text; }
  /// Waits until the output holds `needle` after `desde`; where it starts, if it came.
  std::optional<std::size_t> esperar_salida(const std::string& needle, std::size_t desde = 0) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (const auto at = salida().find(needle, desde); at != std::string::npos) return at;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  /// The first visible window of the application whose title matches `name`.
  std::string ventana(const std::string& name) {
    const std::string found = output_of("timeout 60 xdotool search --all --sync --onlyvisible --pid " +
                                        std::to_string(program_->pid()) + " --name '" + name + "' 2>/dev/null");
    return found.substr(0, found.find('\n'));
  }
  /// Whether the application has a window, mapped or not, whose title matches `name`.
  bool hay_ventana(const std::string& name) {
    return !output_of("xdotool search --all --pid " + std::to_string(program_->pid()) + " --name '" + name +
                      "' 2>/dev/null")
                .empty();
  }
  std::string salida() { return program_->output(); }
  std::optional<int> fin(std::chrono::seconds limit) { return program_->wait_exit(limit); }
  template <class Done>
  std::optional<Picture> esperar_imagen(const std::string& window, Done&& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::optional<Picture> last;
    while (std::chrono::steady_clock::now() < until) {
      last = capture_window(window);
      if (last && done(*last)) return last;
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  std::optional<platform::window::testing::Program> program_;
};

TEST_F(VentanaReal, a_message_from_another_thread_shows_in_the_next_frame_and_closing_ends_with_0) {
  start();
  const std::string window = platform::window::testing::find_window(program_->pid(), 60s);
  ASSERT_FALSE(window.empty()) << "the window never showed";

  const auto banda = prueba::color_de(2);
  const std::array<int, 3> quiero{static_cast<int>(banda.r * 255 + 0.5f), static_cast<int>(banda.g * 255 + 0.5f),
                                  static_cast<int>(banda.b * 255 + 0.5f)};
  auto shown = esperar_imagen(window, [&](const Picture& img) { return img.width == 1280 && img.at(10, 10) == quiero; });
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->at(10, 10), quiero) << "the posted message never reached the screen";
  EXPECT_NE(salida().find("modelo 2"), std::string::npos);
  EXPECT_EQ(diferencias(*shown, esperada(prueba::Modelo{2}, 1280, 800)), "");

  // Nothing animates: the loop sleeps until the next event, using a few clock ticks in 5 s, where a
  // loop that polls or repaints takes most of a core. The bound leaves room for the ticks an
  // instrumented build on a busy machine is charged while asleep.
  const auto before = cpu_ticks(program_->pid());
  std::this_thread::sleep_for(5s);
  const auto after = cpu_ticks(program_->pid());
  ASSERT_TRUE(before && after);
  EXPECT_LT(static_cast<double>(*after - *before) / static_cast<double>(sysconf(_SC_CLK_TCK)), 0.15)
      << "CPU seconds over 5 s of idling";

  // Shown again unchanged: the window system asks for a redraw, nothing else happened.
  std::system(("xdotool windowunmap --sync " + window + " windowmap --sync " + window).c_str());
  auto again = esperar_imagen(window, [&](const Picture& img) { return img.width == 1280 && img.at(10, 10) == quiero; });
  ASSERT_TRUE(again.has_value()) << "the window shown again lost its scene";
  EXPECT_EQ(diferencias(*again, esperada(prueba::Modelo{2}, 1280, 800)), "");
  // A resize draws a full frame at the new size.
  std::system(("xdotool windowsize --sync " + window + " 800 600").c_str());
  auto resized = esperar_imagen(window, [&](const Picture& img) { return img.width == 800 && img.at(10, 10) == quiero; });
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(resized->width, 800);
  EXPECT_EQ(diferencias(*resized, esperada(prueba::Modelo{2}, 800, 600)), "");

  ASSERT_TRUE(platform::window::testing::request_close(window));
  EXPECT_EQ(fin(60s), 0);
  const std::string out = salida();
  unsigned long long retained = 0;
  int views = 0;
  const auto at = out.find("retenidos");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "retenidos %llu vistas %d", &retained, &views), 2);
  EXPECT_GE(retained, 1u) << "the redraw after mapping again reused the last scene";
  EXPECT_GE(views, 3) << "first frame, the posted message and the resize (mapping again may resize too)";
}

std::array<int, 3> rgb(platform::vector::Color c) {
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
          static_cast<int>(c.b * 255 + 0.5f)};
}

TEST_F(VentanaReal, a_lost_device_is_rebuilt_and_a_secondary_window_opens_draws_and_closes) {
  start(true);
  const std::string window = ventana("^quorvel$");
  ASSERT_FALSE(window.empty()) << "the window never showed";
  const auto at = [](int x, int y, std::array<int, 3> c) {
    return [=](const Picture& img) { return img.at(x, y) == c; };
  };
  ASSERT_TRUE(esperar_salida("modelo 1"));
  ASSERT_TRUE(esperar_imagen(window, at(10, 10, rgb(prueba::color_de(1)))).has_value());

  // The frame of this model reports the device lost; the next redraw finds it and rebuilds.
  orden("perder");
  ASSERT_TRUE(esperar_salida("modelo 100"));
  orden("mensaje 2");
  const auto rebuilt = esperar_salida(
      "quorvel-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 "
      "secundaria/s).");
  ASSERT_TRUE(rebuilt) << salida();
  auto shown = esperar_imagen(window, at(10, 10, rgb(prueba::color_de(2))));
  ASSERT_TRUE(shown && shown->at(10, 10) == rgb(prueba::color_de(2))) << "the window draws on the new device";
  EXPECT_EQ(diferencias(*shown, esperada(prueba::Modelo{2}, 1280, 800)), "");

  orden("abrir");
  const std::string second = ventana("^segunda$");
  ASSERT_FALSE(second.empty()) << "the secondary window never showed";
  auto drawn = esperar_imagen(second, at(10, 10, rgb(prueba::color_de(3))));
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->width, 320);
  EXPECT_EQ(drawn->at(300, 200), rgb(prueba::color_de(3)));

  orden("cerrar");
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (hay_ventana("^segunda$") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(hay_ventana("^segunda$")) << "the secondary window is gone";
  // The primary window lives on and still draws.
  orden("mensaje 3");
  ASSERT_TRUE(esperar_imagen(window, at(10, 10, rgb(prueba::color_de(3)))).has_value());

  ASSERT_TRUE(platform::window::testing::request_close(window));
  EXPECT_EQ(fin(60s), 0);
  EXPECT_EQ(salida().find("quorvel-ui: stack GPU reconstruido", *rebuilt + 1), std::string::npos)
      << "rebuilt once";
}
}  // namespace
