// The counter application in a real window under a private X server, on a private session bus
// whose accessibility bus and registry start on demand, driven by an assistive client.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"

namespace {
using platform::window::testing::have_tool;
using platform::window::testing::output_of;

bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST(A11yBus, a_client_finds_the_window_reads_the_button_presses_it_and_the_model_counts_the_press) {
  if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
  if (!have_tool("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
  if (access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) GTEST_SKIP() << "at-spi-bus-launcher is not installed";

  // The client's own allocations in the client library are kept until exit: no leak report for it.
  const std::string out = output_of(std::string("ASAN_OPTIONS=detect_leaks=0 timeout 180 env -u AT_SPI_BUS_ADDRESS dbus-run-session -- ") +
                                    A11Y_CLIENTE + " " + A11Y_PRUEBA + " 2>/dev/null; echo fin $?");
  EXPECT_TRUE(has_line(out, "aplicacion quorvel")) << out;
  EXPECT_TRUE(has_line(out, "ventana quorvel")) << out;
  EXPECT_TRUE(has_line(out, "boton Sumar")) << out;
  EXPECT_TRUE(has_line(out, "rol push button")) << out;
  EXPECT_TRUE(has_line(out, "caja ventana 0 0 100 40")) << out;
  // No window manager: the window sits at the screen's corner.
  EXPECT_TRUE(has_line(out, "caja pantalla 0 0 100 40")) << out;
  EXPECT_TRUE(has_line(out, "ventana pantalla 0 0 800 600")) << "the window spans its content\n" << out;
  EXPECT_TRUE(has_line(out, "acciones 1 click")) << out;
  EXPECT_TRUE(has_line(out, "modelo 1")) << "the press reached the model\n" << out;
  EXPECT_TRUE(has_line(out, "etiqueta valor 1")) << "the next frame's tree shows the new count\n" << out;
  EXPECT_TRUE(has_line(out, "fin 0")) << out;
}
}  // namespace
