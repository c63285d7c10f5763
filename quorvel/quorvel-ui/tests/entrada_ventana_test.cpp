// The input test application in a real window under a private X server, driven by xdotool as a
// person would: typing, Tab, a click, a drag, the wheel, and a text selection copied to the
// clipboard. Each step waits for the line the program prints when its model received the message.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "entrada_ventana.hpp"
#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"

namespace {
using platform::window::testing::output_of;
using namespace std::chrono_literals;
namespace ev = entrada_ventana;

class EntradaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto why = platform::window::testing::ensure_display_and_tools({"xdotool", "xclip"});
    if (!why.empty()) GTEST_SKIP() << why;
    app_.emplace(ENTRADA_PRUEBA);
    ASSERT_GT(app_->pid(), 0);
    window_ = platform::window::testing::find_window(app_->pid(), 60s);
    ASSERT_FALSE(window_.empty()) << "the window never showed";
    // Input sent before the first frame would meet no laid-out nodes.
    ASSERT_TRUE(esperar("dibujada")) << "the first frame was never drawn\n" << app_->output();
    ASSERT_EQ(xdotool("windowfocus --sync " + window_), 0);
  }
  void TearDown() override { app_.reset(); }

  int xdotool(const std::string& args) { return std::system(("timeout 30 xdotool " + args).c_str()); }
  std::string mover(int x, int y) { return "mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y); }
  /// Waits for the whole line `line` after the lines already waited for.
  bool esperar(const std::string& line) {
    return app_->wait_line([&](const std::string& l) { return l == line; }, 60s).has_value();
  }

  std::optional<platform::window::testing::Program> app_;
  std::string window_;
};

TEST_F(EntradaReal, typing_tab_click_drag_wheel_and_copying_a_selection_reach_the_model_and_the_clipboard) {
  ASSERT_EQ(xdotool("type --delay 30 hola"), 0);
  ASSERT_TRUE(esperar("texto hola")) << app_->output();

  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(xdotool("key Tab"), 0);
    ASSERT_TRUE(esperar("foco " + std::to_string(i))) << "Tab moves the focus along the boxes in order\n" << app_->output();
  }

  ASSERT_EQ(xdotool(mover(ev::kBoton.cx(), ev::kBoton.cy()) + " click 1"), 0);
  ASSERT_TRUE(esperar("click")) << app_->output();

  // A drag in four steps of (10, 5) from the box's centre.
  std::string drag = mover(ev::kArrastre.cx(), ev::kArrastre.cy()) + " mousedown 1";
  for (int i = 1; i <= 4; ++i) drag += " " + mover(ev::kArrastre.cx() + 10 * i, ev::kArrastre.cy() + 5 * i);
  ASSERT_EQ(xdotool(drag + " mouseup 1"), 0);
  float sum_x = 0, sum_y = 0;
  int moves = 0;
  const auto end = app_->wait_line(
      [&](const std::string& line) {
        float dx = 0, dy = 0, px = 0, py = 0;
        if (std::sscanf(line.c_str(), "arrastre %f %f %f %f", &dx, &dy, &px, &py) == 4) {
          ++moves;
          sum_x += dx;
          sum_y += dy;
          EXPECT_EQ(px, ev::kArrastre.w / 2) << "the press point within the box: " << line;
          EXPECT_EQ(py, ev::kArrastre.h / 2) << line;
        }
        return line == "arrastre fin";
      },
      60s);
  ASSERT_TRUE(end.has_value()) << app_->output();
  EXPECT_GE(moves, 1);
  EXPECT_EQ(sum_x, 40) << "the moves add up to the whole drag";
  EXPECT_EQ(sum_y, 20);

  // Button 5 is one wheel step down: one line of scroll towards the content below.
  ASSERT_EQ(xdotool(mover(ev::kDesplazable.cx(), ev::kDesplazable.cy()) + " click 5"), 0);
  ASSERT_TRUE(esperar("rueda 0 1")) << app_->output();

  // Selecting the whole line with a drag from its start to past its end, then Ctrl+C.
  std::string select = mover(static_cast<int>(ev::kTexto.x) + 1, ev::kTexto.cy()) + " mousedown 1";
  for (int i = 1; i <= 4; ++i) {
    select += " " + mover(static_cast<int>(ev::kTexto.x + ev::kTexto.w / 4 * static_cast<float>(i)) - 2, ev::kTexto.cy());
  }
  ASSERT_EQ(xdotool(select + " mouseup 1 key ctrl+c"), 0);
  std::string pasted;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    pasted = output_of("timeout 10 xclip -o -selection clipboard 2>/dev/null");
    if (pasted == ev::kFrase) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(pasted, ev::kFrase);

  ASSERT_FALSE(app_->wait_exit(0ms).has_value()) << app_->output();
  ASSERT_TRUE(platform::window::testing::request_close(window_));
  EXPECT_EQ(app_->wait_exit(60s), 0);
}
}  // namespace
