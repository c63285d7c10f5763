/*
 * Checks the layer report: its process-wide layer limit, the switches that turn it on, the
 * appending of lines to its file and the text summary of the collected tree shapes. The file
 * checks run in a temporary directory that belongs to the running test.
 */
#include "quorvel_compositor/render/informe_capas.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel_compositor::render::medicion {
namespace {
namespace d = reportar_capas_detalle;
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id and test name keep parallel runs apart. The destructor deletes the whole
// directory, so files made in it need no clean-up of their own.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("capas-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(LayerReport, ZeroLeavesTheLimitUnchanged) {
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(0);
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(6);
  EXPECT_EQ(max_capas(), 6u);
  // The limit is global and outlives the test, so it is put back to 4.
  set_max_capas(4);
}

TEST(LayerReport, EnvironmentFlag) {
  // Only the exact text 0 switches the flag off; 00 does not count as zero. An unset variable is
  // off as well.
  const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", true}, {"", true}, {"00", true}};
  for (const auto& [value, on] : cases) {
    ::setenv("CAPAS_PRUEBA", value, 1);
    EXPECT_EQ(d::flag_entorno("CAPAS_PRUEBA"), on) << '"' << value << '"';
  }
  ::unsetenv("CAPAS_PRUEBA");
  EXPECT_FALSE(d::flag_entorno("CAPAS_PRUEBA"));
}

TEST(LayerReport, OnlyARegularMarkerFileSwitchesTheProbeOn) {
  TempDir dir;
  const fs::path marker = dir.path / "marcador";
  EXPECT_FALSE(d::marcador_valido(marker));
  // The temporary stream closes at the end of the statement, so the file exists on disk before the
  // next check.
  std::ofstream(marker) << "";
  EXPECT_TRUE(d::marcador_valido(marker));
  fs::create_symlink(marker, dir.path / "enlace");
  // The link points at a marker that was just accepted, so it is refused for being a link.
  EXPECT_FALSE(d::marcador_valido(dir.path / "enlace"));
  fs::create_directory(dir.path / "carpeta");
  EXPECT_FALSE(d::marcador_valido(dir.path / "carpeta"));
  fs::remove(marker);
  EXPECT_FALSE(d::marcador_valido(marker));
}

TEST(LayerReport, TheReportFileIsAppendedButNeverThroughALink) {
  TempDir dir;
  const fs::path report = dir.path / "informe.txt";
  EXPECT_TRUE(d::anexar(report, "uno"));
  EXPECT_TRUE(d::anexar(report, "dos"));
  EXPECT_EQ(read(report), "uno\ndos\n");

  const fs::path victim = dir.path / "otro.txt";
  std::ofstream(victim) << "intacto\n";
  fs::create_symlink(victim, dir.path / "enlace.txt");
  // Refusal has to show twice: in the return value and in the untouched target file.
  EXPECT_FALSE(d::anexar(dir.path / "enlace.txt", "tres"));
  EXPECT_EQ(read(victim), "intacto\n");
  // Missing parent directories are not created; the call reports failure.
  EXPECT_FALSE(d::anexar(dir.path / "no-existe" / "x.txt", "cuatro"));
}

TEST(LayerReport, ShapesAreGroupedByNodeCountAndSortedByCalls) {
  std::vector<d::Forma> formas;
  d::acumular(formas, 1, 0, 0, 5);
  d::acumular(formas, 2, 1, 1, 20);
  d::acumular(formas, 3, 0, 1, 10);
  // Same node count as the call before, so both merge into one entry: two calls, image counts 0 +
  // 2 and 1 + 2, depth 3. With two calls it moves to the front, ahead of shapes added earlier.
  d::acumular(formas, 1, 2, 2, 10);
  ASSERT_EQ(formas.size(), 3u);
  EXPECT_EQ(d::linea(formas, 9),
            "quorvel-capas · en 1s por árbol: 10n×2 img 2/3 prof 3 | 5n×1 img 0/0 prof 1 | 20n×1 img 1/1 prof 2"
            " · pico histórico 9");
}
}  // namespace
}  // namespace quorvel_compositor::render::medicion
