/*
 * Checks how environment variables and the adapter decide back ends, power preference, memory hint
 * and limits, then how bring-up, device-loss reports and simulated loss behave, all on the
 * in-memory GPU back end. The tables that read variables reset with entorno_limpio in each case,
 * set the variable if the case has one, and only then start capturing stderr, so the compared
 * lines belong to the call under test. The environment, the noop controls and
 * DEVICE_PERDIDO_GLOBAL are shared by the whole process, so a test that skipped the reset would
 * inherit what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "captura.hpp"
#include "hal_fixture.hpp"
#include "quorvel_hal/hal.hpp"

namespace {
using namespace quorvel_hal;
using platform::gpu::Backends;
using platform::gpu::DeviceType;
using platform::gpu::MemoryHints;
using platform::gpu::PowerPreference;
namespace noop = platform::gpu::noop;

// The bits follow the order of names in the ALL line, from NOOP = 1 to BROWSER_WEBGPU = 32, so all
// six give 63. The default 46 is 2 + 4 + 8 + 32, everything except NOOP and GL. Names are trimmed
// and matched without regard to case, and dx12 is refused although DX12 is one of the flags. The
// byte 0xff is not valid UTF-8 and behaves like an unset variable, with no line.
TEST(BackendOverride, reads_the_variable_and_reports_what_it_did) {
  const struct {
    const char* valor;  // nullptr: unset
    bool valido;
    std::uint32_t bits;
    std::vector<std::string> lineas;
  } casos[] = {
      {nullptr, false, 46, {}},
      {"  Vulkan ", true, 2, {"quorvel-hal: backend VULKAN pedido por QUORVEL_WGPU_BACKEND"}},
      {"gles", true, 16, {"quorvel-hal: backend GL pedido por QUORVEL_WGPU_BACKEND"}},
      {"ALL",
       true,
       63,
       {"quorvel-hal: backend NOOP | VULKAN | METAL | DX12 | GL | BROWSER_WEBGPU pedido por "
        "QUORVEL_WGPU_BACKEND"}},
      {"dx12",
       false,
       46,
       {"quorvel-hal: backend «dx12» (QUORVEL_WGPU_BACKEND) no reconocido; uso el default (PRIMARY)"}},
      {" ",
       false,
       46,
       {"quorvel-hal: backend « » (QUORVEL_WGPU_BACKEND) no reconocido; uso el default (PRIMARY)"}},
      {"\xff", false, 46, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    hal_test::entorno_limpio();
    if (c.valor) setenv("QUORVEL_WGPU_BACKEND", c.valor, 1);
    hal_test::CapturaStderr captura;
    const auto [valido, set] = backend_override();
    EXPECT_EQ(valido, c.valido);
    EXPECT_EQ(set.bits, c.bits);
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// An empty value counts as unset and stays silent, while an unknown word warns and shows its
// lower-cased form: Medio is reported as medio.
TEST(PowerOverride, falls_back_to_high_performance) {
  const struct {
    const char* valor;
    PowerPreference quiero;
    std::vector<std::string> lineas;
  } casos[] = {
      {nullptr, PowerPreference::HighPerformance, {}},
      {"", PowerPreference::HighPerformance, {}},
      {" Ahorro", PowerPreference::LowPower, {}},
      {"discreta", PowerPreference::HighPerformance, {}},
      {"Medio",
       PowerPreference::HighPerformance,
       {"quorvel-hal: QUORVEL_WGPU_POWER=«medio» no reconocido; uso HighPerformance"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    hal_test::entorno_limpio();
    if (c.valor) setenv("QUORVEL_WGPU_POWER", c.valor, 1);
    hal_test::CapturaStderr captura;
    EXPECT_EQ(power_preference_override(), c.quiero);
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// A recognised value beats the adapter type, so velocidad gives Performance even on a Cpu adapter.
// An unknown value warns and then falls through to the type, which for Cpu means MemoryUsage.
TEST(MemoryHint, follows_the_variable_else_the_adapter_type) {
  const struct {
    const char* valor;
    DeviceType tipo;
    MemoryHints quiero;
    std::vector<std::string> lineas;
  } casos[] = {
      {"RAM", DeviceType::DiscreteGpu, MemoryHints::MemoryUsage, {}},
      {"velocidad", DeviceType::Cpu, MemoryHints::Performance, {}},
      {nullptr, DeviceType::Cpu, MemoryHints::MemoryUsage, {}},
      {nullptr, DeviceType::IntegratedGpu, MemoryHints::Performance, {}},
      {"mucha",
       DeviceType::Cpu,
       MemoryHints::MemoryUsage,
       {"quorvel-hal: QUORVEL_WGPU_MEM=«mucha» no reconocido; autodetecto"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    hal_test::entorno_limpio();
    noop::control().adapter_info.device_type = c.tipo;
    if (c.valor) setenv("QUORVEL_WGPU_MEM", c.valor, 1);
    // The set is passed explicitly, so the adapter is the in-memory one without going through
    // backend_override.
    const auto adapter = *instancia(Backends{Backends::NOOP}).request_adapter({});
    hal_test::CapturaStderr captura;
    EXPECT_EQ(resolver_memory_hint(adapter), c.quiero);
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// The 2D size becomes the largest power of two that fits: 16383 and 12000 both give 8192, while
// 16384 is already one and stays. Zero must stay zero, an edge that a plain bit-shift rounding
// could miss. The 1D and 3D sizes pass through unrounded, hence the odd 777 and 555.
TEST(Limits, take_the_adapter_texture_sizes_with_2d_rounded_down_to_a_power_of_two) {
  const struct {
    std::uint32_t propio, quiero;
  } casos[] = {{16383, 8192}, {16384, 16384}, {1, 1}, {0, 0}, {12000, 8192}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.propio);
    hal_test::entorno_limpio();
    noop::control().adapter_limits.max_texture_dimension_2d = c.propio;
    noop::control().adapter_limits.max_texture_dimension_1d = 777;
    noop::control().adapter_limits.max_texture_dimension_3d = 555;
    // Higher than the default on purpose, so the 4 expected below cannot have come from the
    // adapter.
    noop::control().adapter_limits.max_bind_groups = 32;
    const auto limites = limites_para(*instancia(Backends{Backends::NOOP}).request_adapter({}));
    EXPECT_EQ(limites.max_texture_dimension_2d, c.quiero);
    EXPECT_EQ(limites.max_texture_dimension_1d, 777u);
    EXPECT_EQ(limites.max_texture_dimension_3d, 555u);
    EXPECT_EQ(limites.max_bind_groups, 4u) << "everything else is the default";
    EXPECT_EQ(limites.max_storage_buffer_binding_size, 134217728u);
  }
}

// With Vulkan hidden the primary set finds no adapter, and it is the second attempt, on all back
// ends, that reaches the in-memory one.
TEST(BringUp, retries_on_every_back_end_only_without_an_override) {
  hal_test::entorno_limpio();
  const auto window = platform::window::FakeWindow::create({64, 48});
  const auto hal = Hal::new_con_display(window);
  ASSERT_TRUE(hal.has_value());
  EXPECT_EQ(hal->adapter.info().backend, platform::gpu::Backend::Noop);
  EXPECT_EQ(hal->device.label(), "quorvel-hal-device");

  // dx12 is not a name: it warns, and the primary set still falls back to all back ends.
  setenv("QUORVEL_WGPU_BACKEND", "dx12", 1);
  EXPECT_TRUE(Hal::new_con_display(window).has_value());

  // A valid name turns the second attempt off, so the in-memory adapter that answered above is not
  // reached and the caller gets NoAdapter.
  for (const char* valido : {"vulkan", "gl"}) {
    SCOPED_TRACE(valido);
    setenv("QUORVEL_WGPU_BACKEND", valido, 1);
    const auto sin = Hal::new_con_display(window);
    ASSERT_FALSE(sin.has_value());
    EXPECT_EQ(sin.error().kind, HalErrorKind::NoAdapter);
    EXPECT_EQ(to_string(sin.error()), "no GPU adapter available");
  }
}

// The adapter is found here, so the failure belongs to the step after it. to_string gives the
// sentence form, debug_string the variant name with the text in quotes.
TEST(BringUp, reports_a_refused_device_with_its_text) {
  hal_test::entorno_limpio();
  noop::control().request_device_error = "sin memoria";
  const auto hal = Hal::new_con_display(platform::window::FakeWindow::create({8, 8}));
  ASSERT_FALSE(hal.has_value());
  EXPECT_EQ(to_string(hal.error()), "request_device failed: sin memoria");
  EXPECT_EQ(debug_string(hal.error()), "RequestDevice(\"sin memoria\")");
}

TEST(Notifications, loss_sets_the_flag_and_stray_errors_only_warn) {
  hal_test::entorno_limpio();
  auto hal = hal_test::hal_noop(platform::window::FakeWindow::create({8, 8}));
  // Capturing starts after the bring-up, so only the two notifications below can add lines.
  hal_test::CapturaStderr captura;
  (void)hal.device.create_texture({.label = "mal", .width = 0, .usage = platform::gpu::usage::COPY_DST});
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  hal.device.lose_for_testing(platform::gpu::DeviceLostReason::Unknown, "reinicio del driver");
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  const auto lineas = captura.lineas();
  ASSERT_EQ(lineas.size(), 2u);
  // Only the prefix and the texture label are compared, since the text between them comes from the
  // GPU layer.
  EXPECT_EQ(lineas[0].rfind("quorvel-hal: error de la API de GPU no capturado (lo ignoro, no es fatal): ", 0),
            0u);
  EXPECT_NE(lineas[0].find("mal"), std::string::npos);
  EXPECT_EQ(lineas[1], "quorvel-hal: DEVICE PERDIDO (Unknown): reinicio del driver");
}

// The second bring-up makes vieja the replaced device even though its bundle is still alive. Its
// late report must not set the flag, or a healthy new device would be torn down for the loss of
// the old one.
TEST(Notifications, ignore_a_loss_of_a_replaced_device) {
  hal_test::entorno_limpio();
  const auto window = platform::window::FakeWindow::create({8, 8});
  auto vieja = hal_test::hal_noop(window);
  auto nueva = hal_test::hal_noop(window);
  vieja.device.lose_for_testing(platform::gpu::DeviceLostReason::Destroyed, "tarde");
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  nueva.device.lose_for_testing(platform::gpu::DeviceLostReason::Unknown, "ahora");
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
}

// Blanks around the number and a single plus sign are accepted. The largest 64-bit value passes,
// and one more gives an empty result instead of wrapping to 0. Zero is refused too, since a period
// of zero has no nth call.
TEST(SimulatedLoss, parses_the_period) {
  const struct {
    const char* valor;
    std::optional<std::uint64_t> quiero;
  } casos[] = {
      {"3", 3},
      {" +7 ", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"0", {}},
      {"-1", {}},
      {"abc", {}},
      {"18446744073709551616", {}},
      {"", {}},
      {"+", {}},
      {"3x", {}},
      {"++3", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    EXPECT_EQ(detail::periodo_de(c.valor), c.quiero);
  }
}

TEST(SimulatedLoss, trips_on_every_nth_call) {
  hal_test::entorno_limpio();
  setenv("QUORVEL_SIMULATE_DEVICE_LOSS", "3", 1);
  // entorno_limpio restarted the simulation while the variable was unset, so it is restarted once
  // more with the period in place.
  quorvel_hal::detail::reiniciar_simulacion();
  std::vector<bool> vistos;
  for (int i = 0; i < 9; ++i) vistos.push_back(simulate_device_loss_trip());
  // With a period of 3, calls 3, 6 and 9 trip: the count goes on after a trip instead of firing
  // once.
  EXPECT_EQ(vistos, (std::vector<bool>{false, false, true, false, false, true, false, false, true}));
  // A trip is only a return value; the global flag is left to real loss reports.
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
}
}  // namespace
