/*
 * Exercises the recording clock on three levels. Pure steps take a RelojDeGrabacion and a time and
 * return the next state, so their tests pass small invented instants and check exact sums. Disk
 * operations load the JSON file, apply such a step and write it back, for a given base folder or
 * for the test's home. Reads for display go through a process-wide cache, which a test must refill
 * after writing its file.
 */
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "nuro_config/reloj/reloj.hpp"
#include "test_home.hpp"

namespace {
namespace fs = std::filesystem;
using namespace nuro_config::reloj;
using nuro_config::NuroConfig;

// Hour and gradient are multiples of the number, so an expected value tells which stake it came
// from: stake(2) has hora 200 and gradiente 20.
Estaca stake(std::uint32_t n, std::optional<std::uint32_t> desde = std::nullopt, std::string archivo = "") {
  return Estaca{n, 100.0 * n, 10.0 * n, desde, 1.0, std::move(archivo)};
}

// Local time is pinned to UTC before each test, because fake times are read as local dates and one
// test switches the zone without putting it back.
class Reloj : public nuro_config_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  fs::path clock_file() const { return home_ / "state" / "nuro" / "reloj-de-grabacion.json"; }
  // The clock cache is process-wide and stamped with steady-clock instants; a read stamped later than
  // every earlier one makes it hold this test's file until the stamp has passed.
  static std::chrono::steady_clock::time_point next_stamp() {
    static std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    // Each stamp lies at least a day past the one before, far beyond the 500 ms a cached read
    // lasts, so the read goes to the file. Taking the later of the two instants keeps stamps
    // growing however often this is called.
    last = std::max(last, std::chrono::steady_clock::now()) + std::chrono::hours(24);
    return last;
  }
  // Call it after put_clock: functions that take no path or instant answer from what this loads.
  static void reread() { reloj_de_grabacion_a(next_stamp()); }
  void put_clock(const std::string& text) const {
    fs::create_directories(clock_file().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller reads it.
    std::ofstream(clock_file()) << text;
  }
};

TEST_F(Reloj, file_form_lists_keys_in_declaration_order) {
  RelojDeGrabacion r;
  r.grabando = true;
  r.real_inicio = 1710000000.5;
  r.velocidad = 2;
  r.arco = 90;
  // The huge hour covers a number written with an exponent and no added fraction, where 3 becomes
  // 3.0.
  r.estacas.push_back(Estaca{0, 1e16, 0.25, std::nullopt, 3, "toma.mp4"});
  // Zero is a real stake number and must stay distinct from null, which means no stake.
  r.toma_desde = 0;
  EXPECT_EQ(to_file_text(r),
            "{\n"
            "  \"grabando\": true,\n"
            "  \"real_inicio\": 1710000000.5,\n"
            "  \"hora_inicio\": 0.0,\n"
            "  \"gradiente_inicio\": 0.0,\n"
            "  \"velocidad\": 2.0,\n"
            "  \"arco\": 90,\n"
            "  \"hora_pedida\": \"\",\n"
            "  \"hora_fin\": 0.0,\n"
            "  \"gradiente_fin\": 0.0,\n"
            "  \"estacas\": [\n"
            "    {\n"
            "      \"n\": 0,\n"
            "      \"hora\": 1e16,\n"
            "      \"gradiente\": 0.25,\n"
            "      \"desde\": null,\n"
            "      \"creada\": 3.0,\n"
            "      \"archivo\": \"toma.mp4\"\n"
            "    }\n"
            "  ],\n"
            "  \"desde\": null,\n"
            "  \"toma_desde\": 0\n"
            "}");
  EXPECT_EQ(nuro_config::from_text<RelojDeGrabacion>(to_file_text(r)), r);
}

TEST_F(Reloj, damaged_files_read_as_the_default_clock) {
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
  // The flag tells whether the text loads. Arrays are accepted as fields in declaration order, and
  // trailing fields may be left out, so a stake [1, 2.5, 3] has its number, hour and gradient.
  // Without the gradient it fails in either form, and one bad stake costs the whole file. A
  // repeated key, a negative arc, invalid UTF-8 and cut-off text fail as well.
  const struct {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"grabando": true})", true},
      {R"([true, 1, 2])", true},
      {R"({"estacas": [[1, 2.5, 3]]})", true},
      {R"({"estacas": [{"n": 1, "hora": 2}]})", false},
      {R"({"estacas": [[1, 2.5]]})", false},
      {R"({"grabando": true, "grabando": false})", false},
      {R"({"arco": -1})", false},
      {"{\"hora_pedida\": \"\xff\"}", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put_clock(c.text);
    // A failed load shows only as the default clock, so the readable cases must hold something
    // that differs from it.
    EXPECT_EQ(reloj_de_grabacion_en(std::nullopt) != RelojDeGrabacion{}, c.readable);
  }
}

TEST_F(Reloj, without_a_file_the_gradient_follows_real_time) {
  NuroConfig c = NuroConfig::defaults();
  c.accent_gradient_speed = 5000;  // capped at 10x
  reread();
  const double before = reloj_real();
  const double t = tiempo_del_gradiente(c);
  const double after = reloj_real();
  // Real time moves during the call, so the result is held between two readings scaled by the cap.
  // Speeds are percentages: 5000 would otherwise mean a factor of 50.
  EXPECT_GE(t, before * 10);
  EXPECT_LE(t, after * 10);
  EXPECT_EQ(arco_del_gradiente(c), 180u);
  const double now = reloj_ahora();
  EXPECT_GE(now, before);
}

TEST_F(Reloj, a_running_take_with_nothing_else_stops_the_gradient) {
  put_clock(R"({"grabando": true, "arco": 45})");
  reread();
  const NuroConfig c = NuroConfig::defaults();
  // The file gives no speed, so the gradient stays at its start of 0 however much real time has
  // passed, while the hour below keeps up with real time.
  EXPECT_EQ(tiempo_del_gradiente(c), 0.0);
  EXPECT_EQ(arco_del_gradiente(c), 45u);
  const double before = reloj_real();
  EXPECT_GE(reloj_ahora(), before);
}

TEST_F(Reloj, the_cache_serves_a_read_for_500_ms) {
  const auto t0 = next_stamp();
  // This first read fills the cache with the empty state before the file exists. Saving does not
  // refresh the cache, so the old answer holds at 499 ms and ends at exactly 500.
  EXPECT_FALSE(reloj_de_grabacion_a(t0).grabando);
  RelojDeGrabacion running;
  running.grabando = true;
  guardar(running, std::nullopt);
  EXPECT_FALSE(reloj_de_grabacion_a(t0 + std::chrono::milliseconds(499)).grabando);
  EXPECT_TRUE(reloj_de_grabacion_a(t0 + std::chrono::milliseconds(500)).grabando);
}

TEST_F(Reloj, fake_times_are_local_dates_and_times) {
  // 1709251200 is midnight UTC on that date; 10:30 adds 10 * 3600 + 30 * 60 = 37800 seconds.
  // Spaces around the text are ignored.
  EXPECT_EQ(leer_hora_falsa(" 2024-03-01 "), 1709251200);
  EXPECT_EQ(leer_hora_falsa("2024-03-01 10:30"), 1709251200 + 37800);
  EXPECT_EQ(leer_hora_falsa("2024-03-01 10:30:15"), 1709251200 + 37815);
  EXPECT_EQ(leer_hora_falsa(""), std::nullopt);
  EXPECT_EQ(leer_hora_falsa("ayer"), std::nullopt);
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
  // Madrid clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist and is refused
  // instead of being shifted.
  EXPECT_EQ(leer_hora_falsa("2024-03-31 02:30"), std::nullopt);
  // Madrid is one hour ahead of UTC in early March, so its midnight comes 3600 seconds earlier.
  EXPECT_EQ(leer_hora_falsa("2024-03-01"), 1709251200 - 3600);
}

TEST_F(Reloj, first_start_drives_stake_zero_and_later_starts_add_none) {
  NuroConfig c = NuroConfig::defaults();
  c.recording_gradient_speed = 250;
  c.recording_gradient_span = 30;
  const RelojDeGrabacion first = arranque(RelojDeGrabacion{}, c, 1000);
  EXPECT_TRUE(first.grabando);
  EXPECT_EQ(first.real_inicio, 1000);
  EXPECT_EQ(first.hora_inicio, 1000);
  EXPECT_EQ(first.gradiente_inicio, 1000);  // desktop speed 1
  EXPECT_EQ(first.velocidad, 2.5);
  EXPECT_EQ(first.arco, 30u);
  ASSERT_EQ(first.estacas.size(), 1u);
  EXPECT_EQ(first.estacas[0], (Estaca{0, 1000, 1000, std::nullopt, 1000, ""}));
  EXPECT_EQ(first.toma_desde, 0u);

  const RelojDeGrabacion closed = cierre(first, 1010);
  EXPECT_FALSE(closed.grabando);
  EXPECT_EQ(closed.hora_fin, 1010);
  // Ten real seconds at speed 2.5 add 25 to the gradient, 1000 to 1025, while the hour gains just
  // 10.
  EXPECT_EQ(closed.gradiente_fin, 1025);
  // Closing a stopped clock changes nothing, so a late second stop cannot move the recorded end.
  EXPECT_EQ(cierre(closed, 2000), closed);

  const RelojDeGrabacion again = arranque(closed, c, 3000);
  EXPECT_EQ(again.estacas.size(), 1u);
  EXPECT_EQ(again.hora_inicio, 3000);
  // Without a fake time the hour returns to real time, but the gradient resumes from the last end
  // so that colours do not jump between takes.
  EXPECT_EQ(again.gradiente_inicio, 1025);
  EXPECT_EQ(again.toma_desde, 0u);
}

TEST_F(Reloj, the_same_fake_time_continues_where_the_last_take_ended) {
  NuroConfig c = NuroConfig::defaults();
  c.recording_fake_time = " 2024-03-01 10:30 ";
  const double fake = 1709251200 + 37800;
  const RelojDeGrabacion first = arranque(RelojDeGrabacion{}, c, 5000);
  // The request is stored trimmed, and comparing it with the next request decides between
  // continuing and starting anew.
  EXPECT_EQ(first.hora_pedida, "2024-03-01 10:30");
  EXPECT_EQ(first.hora_inicio, fake);
  ASSERT_EQ(first.estacas.size(), 1u);
  const RelojDeGrabacion closed = cierre(first, 5060);
  EXPECT_EQ(closed.hora_fin, fake + 60);
  const RelojDeGrabacion second = arranque(closed, c, 9000);
  EXPECT_EQ(second.hora_inicio, fake + 60);
  EXPECT_EQ(second.estacas.size(), 1u);

  c.recording_fake_time = "2024-03-02";
  // A different request from the same closed state starts at the new date, with a new stake 1 that
  // the take then belongs to.
  const RelojDeGrabacion other = arranque(closed, c, 9000);
  EXPECT_EQ(other.hora_inicio, 1709251200 + 86400);
  ASSERT_EQ(other.estacas.size(), 2u);
  EXPECT_EQ(other.toma_desde, 1u);
}

TEST_F(Reloj, a_chosen_stake_is_where_the_next_take_starts) {
  RelojDeGrabacion r;
  r.estacas = {stake(0), stake(2)};
  r.desde = 2;
  r.toma_desde = 0;
  // An explicit choice in desde wins over toma_desde, the stake of the last take.
  EXPECT_EQ(r.partida(), 2u);
  NuroConfig c = NuroConfig::defaults();
  const RelojDeGrabacion real = arranque(r, c, 7000);
  EXPECT_EQ(real.hora_inicio, 7000);
  EXPECT_EQ(real.gradiente_inicio, 20);
  EXPECT_EQ(real.toma_desde, 2u);
  // The choice is spent by the start: it moves into toma_desde and is cleared.
  EXPECT_EQ(real.desde, std::nullopt);
  EXPECT_EQ(real.estacas.size(), 2u);
  c.recording_fake_time = "2024-03-01";
  // With a fake time set, the hour also comes from the stake, 200, and not from the requested
  // date.
  EXPECT_EQ(arranque(r, c, 7000).hora_inicio, 200);
  r.desde = 9;
  // No stake 9 exists, so the choice is ignored.
  EXPECT_EQ(r.partida(), 0u);
}

TEST_F(Reloj, stakes_are_numbered_past_the_greatest) {
  RelojDeGrabacion r;
  r.estacas = {stake(0), stake(3)};
  r.toma_desde = 3;
  r.desde = 0;
  const RelojDeGrabacion s = clavar(r, 50, "b.mp4");
  ASSERT_EQ(s.estacas.size(), 3u);
  // The number is the greatest plus one, 3 + 1 = 4, not the first gap. The parent is the take's
  // stake 3, even though desde names 0.
  EXPECT_EQ(s.estacas[2], (Estaca{4, 0, 0, 3u, 50, "b.mp4"}));
  EXPECT_EQ(s.toma_desde, 4u);
  EXPECT_EQ(s.desde, std::nullopt);
  RelojDeGrabacion top;
  top.estacas = {stake(0xFFFFFFFF)};
  // The number is 32 bits wide, so the one after the greatest possible value wraps to 0.
  EXPECT_EQ(top.proxima(), 0u);
}

TEST_F(Reloj, removing_stakes_repairs_the_chain) {
  RelojDeGrabacion r;
  // Stake 3 hangs from 1, which has no parent; stake 0 stands apart and has no file.
  r.estacas = {stake(0), stake(1, std::nullopt, "a.mp4"), stake(3, 1u, "c.mp4")};
  r.toma_desde = 3;
  {
    const auto [out, files] = quitar_estacas(r, {3});
    EXPECT_EQ(files, std::vector<std::string>{"c.mp4"});
    // The take's stake is gone, so both references move to its parent.
    EXPECT_EQ(out.desde, 1u);
    EXPECT_EQ(out.toma_desde, 1u);
    EXPECT_EQ(out.estacas.size(), 2u);
  }
  {
    const auto [out, files] = quitar_estacas(r, {1, 3});
    EXPECT_EQ(files, (std::vector<std::string>{"a.mp4", "c.mp4"}));
    // The walk up from 3 finds 1 removed too and no parent beyond it, so nothing is left to refer
    // to.
    EXPECT_EQ(out.desde, std::nullopt);
    EXPECT_EQ(out.toma_desde, std::nullopt);
  }
  {
    const auto [out, files] = quitar_estacas(r, {0});
    EXPECT_EQ(out.toma_desde, 3u);
    EXPECT_TRUE(files.empty());
  }
  RelojDeGrabacion running = r;
  running.grabando = true;
  const auto [reset, files] = quitar_estacas(running, {0, 1, 3});
  // Removing the last stake resets the whole clock, even during a take; the names of the two files
  // are still returned.
  EXPECT_EQ(reset, RelojDeGrabacion{});
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(Reloj, disk_operations_read_change_and_write_the_file) {
  const fs::path base = home_ / "base";
  EXPECT_EQ(ruta_del_reloj(base), base / ".local/state/nuro/reloj-de-grabacion.json");
  EXPECT_EQ(ruta_del_reloj(std::nullopt), clock_file());
  empezar_grabacion_en(base, NuroConfig::defaults());
  EXPECT_TRUE(reloj_de_grabacion_en(base).grabando);
  EXPECT_EQ(reloj_de_grabacion_en(base).estacas.size(), 1u);
  clavar_estaca_en(base, "uno.mp4");
  const RelojDeGrabacion staked = reloj_de_grabacion_en(base);
  // Driving a stake also ends the running take, so the stop further down finds nothing to do and
  // leaves the file equal.
  EXPECT_FALSE(staked.grabando);
  ASSERT_EQ(staked.estacas.size(), 2u);
  EXPECT_EQ(staked.estacas[1].archivo, "uno.mp4");
  EXPECT_EQ(staked.estacas[1].desde, 0u);
  EXPECT_GT(staked.hora_fin, 0);
  terminar_grabacion_en(base);
  EXPECT_EQ(reloj_de_grabacion_en(base), staked);

  // The calls below take no base, so the state is first copied to the default place.
  guardar(staked, std::nullopt);
  elegir_estaca(0);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).desde, 0u);
  elegir_estaca(7);
  // Choosing an unknown stake clears the earlier choice.
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).desde, std::nullopt);
  EXPECT_EQ(borrar_tomas({1}), std::vector<std::string>{"uno.mp4"});
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).estacas.size(), 1u);
  borrar_estacas();
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
}

TEST_F(Reloj, a_clock_file_that_did_not_load_is_kept_aside_before_the_next_write) {
  const fs::path base = home_ / "base";
  const fs::path file = *ruta_del_reloj(base);
  fs::create_directories(file.parent_path());
  const std::string damaged = R"({"estacas": [{"n": 1, "hora": 2}], "toma_desde": 1})";
  { std::ofstream(file) << damaged; }
  ::testing::internal::CaptureStderr();
  empezar_grabacion_en(base, NuroConfig::defaults());
  // The second write finds the good file left by the first, so it must make no further copy.
  terminar_grabacion_en(base);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  const auto aside = starting_with(file.parent_path(), "reloj-de-grabacion.json.ilegible-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(platform::fsutil::read_file(aside[0], 1 << 20), damaged);
  // This one stake comes from the new start; nothing is salvaged from the damaged list.
  EXPECT_EQ(reloj_de_grabacion_en(base).estacas.size(), 1u);
  EXPECT_EQ(warnings,
            "nuro-config: " + file.string() +
                " no se pudo cargar (missing field `gradiente` at line 1 column 14); se apartó como " +
                aside[0].string() + " antes de guardar\n");
}
}  // namespace
