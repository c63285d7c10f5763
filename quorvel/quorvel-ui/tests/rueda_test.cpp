/*
 * Checks how the wheel policy follows the desktop named in the environment and the settings of a
 * JSON file. The desktop check runs in the test process itself. A seeding check runs in a child
 * started by EXPECT_EXIT: it writes a private configuration, sets the environment, seeds, and
 * reports its verdict as exit code 0 or 1. The environment has to be in place before the seeding.
 */
#include "quorvel_ui/detail/rueda.hpp"

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quorvel_entrada/rueda.hpp"

namespace {
using namespace std::chrono_literals;
using quorvel_entrada::PoliticaRueda;
using quorvel_entrada::SentidoRueda;
namespace rueda = quorvel_ui::rueda;

// The value is a colon-separated list: entries are trimmed, a no-break space included, and
// compared whole and without regard to case. In the last row a byte that is not UTF-8 spoils the
// whole value, although "tessolin" stands there as an entry.
TEST(Rueda, the_session_applies_the_wheel_when_one_of_its_desktops_is_the_one_that_does) {
  const struct {
    const char* valor;
    bool want;
  } cases[] = {
      {"tessolin", true},
      {"GNOME: TESSOLIN ", true},
      {"\u00a0Tessolin\t:x", true},
      {"tessolin-x", false},
      {"x-tessolin", false},
      {"", false},
      {":", false},
      {"GNOME:KDE", false},
      {"tes solin", false},
      {"\xff:tessolin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valor);
    setenv("XDG_CURRENT_DESKTOP", c.valor, 1);
    EXPECT_EQ(rueda::la_sesion_ya_aplica_la_rueda(), c.want);
  }
  unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_FALSE(rueda::la_sesion_ya_aplica_la_rueda());
}

// Seeding happens once per process: each case runs in a child with its own environment.
class RuedaDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// A private configuration directory holding "nuro/config.json" with these wheel settings.
std::filesystem::path configuracion(const std::string& raton, const std::string& touchpad) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char plantilla[] = "/tmp/quorvel-ui-rueda-XXXXXX";
  const std::filesystem::path dir = mkdtemp(plantilla);
  std::filesystem::create_directories(dir / "nuro");
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  std::ofstream(dir / "nuro" / "config.json")
      << "{\"entrada\": {\"rueda_raton\": \"" << raton << "\", \"rueda_touchpad\": \"" << touchpad << "\"}}";
  return dir;
}

/// Whether the configuration watcher's thread runs in this process.
bool hay_watcher() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string nombre;
    std::ifstream(task.path() / "comm") >> nombre;
    // Linux cuts thread names to 15 characters, which is exactly the length of this prefix.
    if (nombre.starts_with("nuro-config-deb")) return true;
  }
  return false;
}

[[noreturn]] void terminar(bool ok, const char* why) {
  if (!ok) std::fprintf(stderr, "%s\n", why);
  // _Exit flushes no stdio buffers, so the reason would be lost without this.
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

void sesion_que_aplica() {
  configuracion("natural", "natural");
  setenv("XDG_CURRENT_DESKTOP", "GNOME: TESSOLIN ", 1);
  rueda::sembrar_politica_rueda();
  terminar(quorvel_entrada::politica_rueda() == PoliticaRueda{} && !hay_watcher(), "policy or watcher");
}

TEST_F(RuedaDeathTest, a_session_that_applies_the_wheel_leaves_it_classic_and_reads_no_configuration) {
  EXPECT_EXIT(sesion_que_aplica(), testing::ExitedWithCode(0), "");
}

void configuracion_sembrada() {
  // The padded value is accepted and the capitalised one falls back to Clasico, so one file shows
  // both rules.
  const auto dir = configuracion(" natural ", "Natural");
  setenv("XDG_CURRENT_DESKTOP", "tessolin-x", 1);
  rueda::sembrar_politica_rueda();
  const PoliticaRueda sembrada{SentidoRueda::Natural, SentidoRueda::Clasico};
  if (quorvel_entrada::politica_rueda() != sembrada) terminar(false, "trimmed, and compared case by case");
  // The thread names itself once it runs.
  const auto nombrado = std::chrono::steady_clock::now() + 60s;
  while (!hay_watcher() && std::chrono::steady_clock::now() < nombrado) std::this_thread::sleep_for(10ms);
  if (!hay_watcher()) terminar(false, "no watcher");
  // Evaluated afresh, this desktop would give the default policy, so an unchanged policy proves
  // the second call did nothing.
  setenv("XDG_CURRENT_DESKTOP", "tessolin", 1);
  rueda::sembrar_politica_rueda();
  if (quorvel_entrada::politica_rueda() != sembrada) terminar(false, "a second seeding changed the policy");
  {
    // The inner block closes the stream before the rename, which then puts the complete file in
    // place in one step.
    std::ofstream(dir / "nuro" / "config.json.nuevo")
        << "{\"entrada\": {\"rueda_raton\": \"clasico\", \"rueda_touchpad\": \"natural\"}}";
  }
  std::filesystem::rename(dir / "nuro" / "config.json.nuevo", dir / "nuro" / "config.json");
  const PoliticaRueda editada{SentidoRueda::Clasico, SentidoRueda::Natural};
  const auto hasta = std::chrono::steady_clock::now() + 60s;
  while (quorvel_entrada::politica_rueda() != editada && std::chrono::steady_clock::now() < hasta) {
    std::this_thread::sleep_for(20ms);
  }
  terminar(quorvel_entrada::politica_rueda() == editada, "the edit never reached the policy");
}

TEST_F(RuedaDeathTest, the_configuration_seeds_the_wheel_once_and_its_edits_follow) {
  EXPECT_EXIT(configuracion_sembrada(), testing::ExitedWithCode(0), "");
}
}  // namespace
