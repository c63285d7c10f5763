/*
 * Checks three independent helpers: when a blinking caret is visible, how a caret glides towards
 * its target, and how jumps in width are traced to a log. The first two are computed from the
 * times and positions passed in, so no test waits on a clock. The trace tests work on real files,
 * in a directory made afresh for each test.
 */
#include "quorvel_widget_text_input/rico.hpp"

#include <unistd.h>

#include <atomic>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/fsutil/testing/named_pipe.hpp"

namespace quorvel_widget_text_input::rico {
namespace {
namespace fs = std::filesystem;

// After the delay the phases alternate, starting with a visible one. With 500 and 400, elapsed
// times 500 to 899 are visible, 900 to 1299 hidden, and 1300 is visible again.
TEST(CaretEstilo, blink_phases) {
  const CaretEstilo style{.blink_delay_ms = 500, .blink_period_ms = 400, .blink = true};
  const struct {
    std::uint64_t now, since;
    bool want;
  } cases[] = {
      {1000, 1000, true}, {1499, 1000, true}, {1500, 1000, true}, {1899, 1000, true}, {1900, 1000, false},
      {2299, 1000, false}, {2300, 1000, true}, {900, 1000, true},  // activity "later" than now: solid
  };
  for (const auto& c : cases) EXPECT_EQ(style.visible_en(c.now, c.since), c.want) << c.now;
  // Elapsed 1901 with a period of 1 is an odd phase, which would be hidden if blinking were on.
  EXPECT_TRUE((CaretEstilo{.blink_delay_ms = 0, .blink_period_ms = 1}).visible_en(1901, 0));
  // No blinking: always visible. A period of 0 counts as 1.
  EXPECT_TRUE(CaretEstilo{}.visible_en(1900, 1000));
  // With the period taken as 1, elapsed 10 is an even phase and 11 an odd one.
  const CaretEstilo zero{.blink_delay_ms = 0, .blink_period_ms = 0, .blink = true};
  EXPECT_TRUE(zero.visible_en(10, 0));
  EXPECT_FALSE(zero.visible_en(11, 0));
}

TEST(Perseguir, glides_along_a_row_and_jumps_between_rows) {
  const CaretEstilo style{.chase_far_ms = 120, .chase_distance = 100, .chase_near_ms = 40, .chase = true};
  // 100 pixels away: tau is the far constant; after 20 ms the caret covers 1 − e^(−1/6) of the way.
  const PasoCaret glide = perseguir(100, 10, 0, 10, false, 20, style, false);
  EXPECT_TRUE(glide.moving);
  EXPECT_NEAR(glide.x, 100 * (1 - std::exp(-20.0 / 120)), 1e-9);
  EXPECT_EQ(glide.y, 10);
  // A long step is capped at half the way.
  EXPECT_NEAR(perseguir(100, 10, 0, 10, false, 5000, style, false).x, 50, 1e-9);
  // Each row must end on the target at once, with moving false. In the last one the caret is 0.9
  // away; a step of half that leaves 0.45, less than half a pixel, so it lands.
  const struct {
    std::string_view name;
    double tx, ty, cx, cy;
    bool ignore_near, immediate;
    CaretEstilo style;
  } snaps[] = {
      {"near", 10.3, 0, 10, 0, false, false, style},
      {"immediate", 90, 0, 10, 0, false, true, style},
      {"another row", 90, 20, 10, 0, false, false, style},
      {"no chase", 90, 0, 10, 0, false, false, CaretEstilo{}},
      {"lands within half a pixel", 10.9, 0, 10, 0, true, false, style},
  };
  for (const auto& c : snaps) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(perseguir(c.tx, c.ty, c.cx, c.cy, c.ignore_near, 40, c.style, c.immediate), (PasoCaret{c.tx, c.ty, false}));
  }
}

// Returns the whole file, or an empty string if it can't be opened.
std::string leer(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Gives each test its own directory, named after the process and the test so that parallel runs
// don't collide. SetUp first removes what an earlier process with the same id may have left.
class TrazaAncho : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("jitter-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TrazaAncho, writes_the_first_two_hundred_jumps) {
  const fs::path log = dir_ / "quorvel-input-jitter.log";
  // The counter numbers the lines. A skipped call must leave it alone, or the second line below
  // would not be #1.
  std::atomic<std::uint64_t> veces{0};
  detail::avisar_ancho_en(log, veces, 100, 140.25f);
  detail::avisar_ancho_en(log, veces, 100, 100.5f);  // under a pixel
  detail::avisar_ancho_en(log, veces, 1, 300);       // never painted before
  detail::avisar_ancho_en(log, veces, 140.25f, 99);
  EXPECT_EQ(veces.load(), 2u);
  EXPECT_EQ(leer(log), "#0 ancho 100.0 -> 140.2\n#1 ancho 140.2 -> 99.0\n");
  // Starting at 199, the first call writes the last permitted line, #199. The second still raises
  // the counter to 201 but adds nothing to the file.
  std::atomic<std::uint64_t> late{199};
  detail::avisar_ancho_en(log, late, 50, 60);
  detail::avisar_ancho_en(log, late, 60, 50);
  EXPECT_EQ(late.load(), 201u);
  EXPECT_EQ(leer(log), "#0 ancho 100.0 -> 140.2\n#1 ancho 140.2 -> 99.0\n#199 ancho 50.0 -> 60.0\n");
}

TEST_F(TrazaAncho, a_planted_link_pipe_or_foreign_file_is_left_alone) {
  std::atomic<std::uint64_t> veces{0};
  { std::ofstream(dir_ / "victim") << "keep"; }
  fs::create_symlink(dir_ / "victim", dir_ / "link.log");
  detail::avisar_ancho_en(dir_ / "link.log", veces, 100, 200);
  EXPECT_EQ(leer(dir_ / "victim"), "keep");
  // Opening a pipe for writing normally blocks until someone reads it, so this call must come back
  // with no reader present.
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(dir_ / "pipe.log"));
  EXPECT_TRUE(platform::fsutil::testing::returns_without_a_reader(
      dir_ / "pipe.log", [&] { detail::avisar_ancho_en(dir_ / "pipe.log", veces, 100, 200); }));
  // Only root can give a file to another user, so other accounts skip this part. Root may also
  // write to any file, so a plain permission error can't be what keeps the content.
  if (::geteuid() == 0) {
    { std::ofstream(dir_ / "theirs.log") << "theirs"; }
    ASSERT_EQ(::chown((dir_ / "theirs.log").c_str(), 65534, 65534), 0);
    detail::avisar_ancho_en(dir_ / "theirs.log", veces, 100, 200);
    EXPECT_EQ(leer(dir_ / "theirs.log"), "theirs");
  }
}
}  // namespace
}  // namespace quorvel_widget_text_input::rico
