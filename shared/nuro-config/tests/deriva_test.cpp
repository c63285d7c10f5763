/*
 * Checks the drift step, which turns time into a number that changes when the theme should be
 * redrawn, and the accent, theme and mains rules around it. Plain accents divide a period of some
 * hours into 720 steps, while the gradient derives its step from a wave over time. Most cases pass
 * in the time and the mains state; the last test asks the running machine and relies on a step
 * remembered between calls.
 */
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "nuro_config/deriva.hpp"
#include "test_home.hpp"

namespace {
namespace fs = std::filesystem;
using nuro_config::Momento;
using nuro_config::NuroConfig;
using nuro_config::paso_de_deriva;
using nuro_config::paso_de_deriva_en;
using nuro_config::Rgb;

// The step is the time within the period divided by a 720th of it. For 1700000000 s and 24 hours,
// 80000 s remain in the day and a step lasts 120 s, which gives 666. Zero hours behave like one,
// so 3599 s is step 719 there too.
TEST(PasoDeDeriva, plain_steps_divide_the_period_into_720) {
  const struct {
    std::uint64_t seconds;
    std::uint32_t hours;
    std::uint32_t step;
  } cases[] = {
      {0, 1, 0},    {3599, 1, 719},     {3600, 1, 0},     {3599, 0, 719}, {7200, 0, 0}, {119, 24, 0},
      {120, 24, 1}, {86400 * 5, 24, 0}, {86399, 24, 719}, {5, 1, 1},      {4, 1, 0},    {1700000000, 24, 666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(paso_de_deriva(c.seconds, c.hours), c.step);
  }
}

TEST(PasoDeDeriva, depends_on_drift_power_and_accent) {
  NuroConfig plain = NuroConfig::defaults();
  plain.accent = "#abc";
  plain.theme_drift_hours = 1;
  const Momento now{true, 1234.0, 3599};
  EXPECT_EQ(paso_de_deriva_en(plain, now), 719u);
  // No step without mains power, and below none for a plain accent when the last member holds no
  // time.
  EXPECT_EQ(paso_de_deriva_en(plain, Momento{false, 1234.0, 3599}), std::nullopt);
  EXPECT_EQ(paso_de_deriva_en(plain, Momento{true, 0, std::nullopt}), std::nullopt);
  NuroConfig off = plain;
  off.theme_drift = false;
  EXPECT_EQ(paso_de_deriva_en(off, now), std::nullopt);

  NuroConfig gradient = NuroConfig::defaults();
  gradient.accent = "  gradient ";
  for (double t = 0; t < 20000; t += 37.5) {
    const auto step = paso_de_deriva_en(gradient, Momento{true, t, std::nullopt});
    ASSERT_TRUE(step.has_value());
    // Gradient steps are centred on 100000 and count half units of turn. A turn stays within 35.5
    // either way, hence 71, and they can never equal a plain step of 0 to 719.
    EXPECT_LE(std::abs(static_cast<int>(*step) - 100000), 71);
    EXPECT_EQ(*step,
              static_cast<std::uint32_t>(100000 + std::lround(nuro_config::giro_del_gradiente(t) * 2)));
  }
  // An accent in the palette overrides the gradient, so the plain rule applies: 3599 s at 120 s
  // per step is 29.
  gradient.palette["accent"] = "#fff";
  EXPECT_EQ(paso_de_deriva_en(gradient, Momento{true, 5.0, 3599}), 29u);
}

TEST(GiroDelGradiente, moves_in_half_steps_within_bounds) {
  EXPECT_NEAR(nuro_config::onda_del_gradiente(0),
              10.918000996828203 * std::sin(2.0) + 6.9478188161634025 * std::sin(4.0), 1e-12);
  // The wave is about 4.67 at time zero, and the nearest half is 4.5.
  EXPECT_EQ(nuro_config::giro_del_gradiente(0), 4.5f);
  for (double t = -5000; t < 200000; t += 13.7) {
    const float g = nuro_config::giro_del_gradiente(t);
    EXPECT_LE(std::fabs(g), 35.5f);
    // Twice the value being whole is what makes the gradient step an exact integer.
    EXPECT_EQ(g * 2, std::round(g * 2));
  }
}

TEST(Accents, follow_the_gradient_only_for_the_exact_word) {
  EXPECT_TRUE(nuro_config::accent_is_gradient(" gradient\t"));
  EXPECT_FALSE(nuro_config::accent_is_gradient("Gradient"));
  NuroConfig c = NuroConfig::defaults();
  EXPECT_TRUE(nuro_config::sigue_al_gradiente(c));
  c.palette["accent"] = "#000";
  EXPECT_FALSE(nuro_config::sigue_al_gradiente(c));
}

// Outer whitespace and leading # signs are dropped, then three or six hex digits must remain.
// Three are doubled, so abc reads as AABBCC.
TEST(Accents, hex_colours_and_names) {
  const struct {
    const char* text;
    std::optional<Rgb> rgb;
  } cases[] = {
      {"#E89B6E", Rgb{0xE8, 0x9B, 0x6E}},
      {"e89b6e", Rgb{0xE8, 0x9B, 0x6E}},
      {"##e89b6e", Rgb{0xE8, 0x9B, 0x6E}},
      {"  #abc \n", Rgb{0xAA, 0xBB, 0xCC}},
      {"#abcd", std::nullopt},
      {"#ggg", std::nullopt},
      {"", std::nullopt},
      {"# abc", std::nullopt},
      {"#e89b6", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nuro_config::parse_hex_rgb(c.text), c.rgb);
  }
  EXPECT_EQ(nuro_config::accent_hex("fenmark"), "#E89B6E");
  EXPECT_EQ(nuro_config::accent_hex(" halvero "), "#8FB58C");
  EXPECT_EQ(nuro_config::accent_hex("#abc"), "#AABBCC");
  EXPECT_EQ(nuro_config::accent_hex("#010203"), "#010203");
  // Neither word stands for one fixed colour, so there is no hex to give.
  EXPECT_EQ(nuro_config::accent_hex("gradient"), std::nullopt);
  EXPECT_EQ(nuro_config::accent_hex("default"), std::nullopt);
  EXPECT_EQ(nuro_config::accent_hex("Fenmark"), std::nullopt);
}

TEST(Accents, validation_names_the_accepted_forms) {
  for (const char* ok : {"default", " gradient", "orbanite", "#fff", "E89B6E"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(nuro_config::validate_accent(ok).has_value());
  }
  const auto bad = nuro_config::validate_accent("  purple ");
  ASSERT_FALSE(bad.has_value());
  // The message quotes the rejected text after trimming.
  EXPECT_EQ(bad.error(),
            "accent inválido: purple (usar default|orbanite|selvique|dorrin|fenmark|halvero|gradient o un "
            "hex #RRGGBB)");
}

TEST(Themes, palette_slots_and_canonical_names) {
  EXPECT_TRUE(nuro_config::is_palette_slot(" bg_row_hover "));
  EXPECT_TRUE(nuro_config::is_palette_slot("accent"));
  EXPECT_FALSE(nuro_config::is_palette_slot("bg_Row_hover"));
  EXPECT_FALSE(nuro_config::is_palette_slot("fg"));
  EXPECT_EQ(nuro_config::canonical_theme_name("DARK"), "Dark");
  EXPECT_EQ(nuro_config::canonical_theme_name("Mirelle-Light"), "Mirelle Light");
  // The hyphenated form is the accepted one and case is ignored, but the display name with its
  // space is not recognised, nor is padded text.
  EXPECT_EQ(nuro_config::canonical_theme_name("Mirelle Light"), std::nullopt);
  EXPECT_EQ(nuro_config::canonical_theme_name(" dark"), std::nullopt);
  EXPECT_EQ(nuro_config::canonical_theme_name(""), std::nullopt);
}

// Builds a made-up power supply tree in the temporary home. A supply gets an online file only if a
// value is given, and writing the same name again replaces its files.
class PowerSupply : public nuro_config_test::TempHome {
 protected:
  void supply(const std::string& name, const std::string& type, const std::string& online = "") {
    const fs::path dir = home_ / "ps" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << type;
    if (!online.empty()) std::ofstream(dir / "online") << online;
  }
};

TEST_F(PowerSupply, battery_without_mains_online_means_no_mains) {
  EXPECT_TRUE(nuro_config::en_corriente_en(home_ / "ps"));  // no directory at all
  fs::create_directories(home_ / "ps");
  EXPECT_TRUE(nuro_config::en_corriente_en(home_ / "ps"));
  supply("BAT0", "Battery\n");
  // A battery with no mains supply online is what counts as running on battery; an empty or absent
  // tree counts as mains.
  EXPECT_FALSE(nuro_config::en_corriente_en(home_ / "ps"));
  supply("AC", "Mains\n", "0\n");
  EXPECT_FALSE(nuro_config::en_corriente_en(home_ / "ps"));
  supply("AC", "Mains\n", "1\n");
  EXPECT_TRUE(nuro_config::en_corriente_en(home_ / "ps"));
  supply("USB", "USB", "1");
  EXPECT_TRUE(nuro_config::en_corriente_en(home_ / "ps"));
}

TEST_F(PowerSupply, a_new_step_is_reported_once_it_differs_from_the_previous_call) {
  if (!nuro_config::en_corriente()) GTEST_SKIP() << "running on battery: no drift steps";
  NuroConfig slow = NuroConfig::defaults();
  slow.accent = "#fff";
  slow.theme_drift_hours = 1000000;  // one step lasts 5e6 s
  NuroConfig gradient = NuroConfig::defaults();
  NuroConfig off = slow;
  off.theme_drift = false;
  // The previous step is kept between calls, so the order here matters. The first call has nothing
  // to compare with and returns false, and the second falls in the same long step. The gradient's
  // number lies far from any plain step, which makes it new; with drift off there is no step to
  // report.
  EXPECT_FALSE(nuro_config::deriva_paso_nuevo(slow));
  EXPECT_FALSE(nuro_config::deriva_paso_nuevo(slow));
  EXPECT_TRUE(nuro_config::deriva_paso_nuevo(gradient));
  EXPECT_FALSE(nuro_config::deriva_paso_nuevo(off));
  EXPECT_TRUE(nuro_config::deriva_paso_nuevo(slow));
}
}  // namespace
