/*
 * Measures two costs: loading the whole configuration from disk, and parsing one user file's text
 * already in memory. The first benchmark writes its own home directory and points HOME and
 * XDG_CONFIG_HOME at it before timing, then deletes it; the second touches no files. Both report
 * throughput in bytes.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "nuro_config/nuro_config.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/json/writer.hpp"

namespace {
namespace fs = std::filesystem;

/// A home directory with a full user file, a credentials file and a context file.
fs::path prepare_home() {
  // The process id keeps concurrent runs apart, and the removal clears what an earlier process
  // with the same id may have left.
  const fs::path home = fs::temp_directory_path() / ("nuro-bench-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path dir = home / "cfg" / "nuro";
  fs::create_directories(dir);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);

  nuro_config::NuroConfig user = nuro_config::NuroConfig::defaults();
  user.theme_variant = "dark";
  user.accent = "fenmark";
  for (const char* slot : {"bg_app", "bg_panel", "fg_text", "fg_muted", "border", "border_focus"}) {
    user.palette[slot] = "#202020";
    user.icon_palette[slot] = "#E0E0E0";
  }
  user.agente.perfil = "operador";
  user.agente.autoridades = {"a", "b", "c"};
  user.agente.escritorios = {1, 2, 3, 4};
  for (int i = 0; i < 6; ++i) {
    // agregar_ia returns the unique name it chose, and that name is the handle for setting the
    // fields and for the role mapping.
    const std::string name = user.ai.agregar_ia();
    (void)user.ai.set_ia_campo(name, "model", "modelo-" + std::to_string(i));
    (void)user.ai.set_ia_campo(name, "endpoint", "https://example.invalid/v1");
    user.ai.por_rol["rol" + std::to_string(i)] = name;
  }
  nuro_config::Json tree = to_json(user);
  nuro_config::Json secrets = nuro_config::Json::object();
  secrets["ai"]["llm"]["api_key"] = "sk-principal";
  nuro_config::Json ias = nuro_config::Json::array();
  // Six keys for the six services added above, in the same order; the entries carry no names.
  for (int i = 0; i < 6; ++i) ias.push_back({{"api_key", "sk-" + std::to_string(i)}});
  secrets["ai"]["ias"] = ias;
  nuro_config::Json context = {{"lang", "qu"}, {"entrada", {{"rueda_touchpad", "natural"}}}};
  (void)platform::fsutil::write_atomically(dir / "config.json", platform::json::pretty(tree), 0600);
  (void)platform::fsutil::write_atomically(dir / "credenciales.json", platform::json::pretty(secrets), 0600);
  (void)platform::fsutil::write_atomically(dir / "context.json", platform::json::pretty(context), 0600);
  return home;
}

void BM_LoadFullConfiguration(benchmark::State& state) {
  const fs::path home = prepare_home();
  std::size_t bytes = 0;
  // The sizes of the written files are summed once before the loop, so this directory walk is not
  // timed.
  for (const auto& entry : fs::directory_iterator(home / "cfg" / "nuro")) bytes += entry.file_size();
  for (auto _ : state) {
    nuro_config::NuroConfig config = nuro_config::NuroConfig::load();
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  fs::remove_all(home);
}
BENCHMARK(BM_LoadFullConfiguration)->Unit(benchmark::kMicrosecond);

void BM_ParseUserFileText(benchmark::State& state) {
  // The text is built once from the defaults, so the loop times from_text and not the writing.
  // DoNotOptimize keeps the compiler from dropping the unused result.
  const std::string text = platform::json::pretty(to_json(nuro_config::NuroConfig::defaults()));
  for (auto _ : state) {
    auto config = nuro_config::from_text<nuro_config::NuroConfig>(text);
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseUserFileText)->Unit(benchmark::kMicrosecond);
}  // namespace
