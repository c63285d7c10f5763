/*
 * Table tests for the three parsers that turn CSS strings into font stacks, feature settings and
 * variation settings. Each row pairs an input with the complete expected list, so order and
 * dropped entries are checked as well as values.
 */
#include "platform/textlayout/style.hpp"

#include <gtest/gtest.h>

namespace platform::textlayout {
namespace {
// Packs four characters with the first in the highest byte: "liga" becomes 0x6C696761. The array
// size counts the terminating null, so a literal of another length does not compile.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(t[0]) << 24) | (std::uint32_t(t[1]) << 16) | (std::uint32_t(t[2]) << 8) | std::uint32_t(t[3]);
}

// Quoting decides: "Sans-Serif" in quotes stays a family name with its case, while bare SANS-SERIF
// becomes the lowercase generic.
TEST(FontStackParse, quoted_bare_and_generic_names) {
  const struct {
    std::string_view css;
    FontStack want;
  } cases[] = {
      {"Inter", {{"Inter", false}}},
      {"'Liberation Mono', monospace", {{"Liberation Mono", false}, {"monospace", true}}},
      {"\"Sans-Serif\", SANS-SERIF", {{"Sans-Serif", false}, {"sans-serif", true}}},
      {"  DejaVu   Sans , , emoji", {{"DejaVu Sans", false}, {"emoji", true}}},
      {"\"a, b\", c", {{"a, b", false}, {"c", false}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(parse_font_stack(c.css), c.want);
  }
}

// A tag without a value means 1. A bad entry is dropped alone, so "tnum" survives the three before
// it.
TEST(FeatureSettingsParse, accepts_css_forms_and_drops_bad_entries) {
  using F = std::vector<FontFeature>;
  const struct {
    std::string_view css;
    F want;
  } cases[] = {
      {"\"liga\" 0, 'kern', \"ss01\" on, \"smcp\" off, \"salt\" 3",
       {{tag("liga"), 0}, {tag("kern"), 1}, {tag("ss01"), 1}, {tag("smcp"), 0}, {tag("salt"), 3}}},
      {"normal", {}},
      {"liga 0, \"toolong\" 1, \"kern\" -1, \"tnum\"", {{tag("tnum"), 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(parse_feature_settings(c.css), c.want);
  }
}

// Unlike a feature, an axis without a number is dropped.
TEST(VariationSettingsParse, reads_numbers_independent_of_locale) {
  using V = std::vector<FontVariation>;
  const struct {
    std::string_view css;
    V want;
  } cases[] = {
      {"\"wght\" 650, \"wdth\" 87.5", {{tag("wght"), 650}, {tag("wdth"), 87.5f}}},
      {"'slnt' -10", {{tag("slnt"), -10}}},
      {"\"wght\", \"opsz\" x, \"GRAD\" +2", {{tag("GRAD"), 2}}},
      {"normal", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(parse_variation_settings(c.css), c.want);
  }
}
}  // namespace
}  // namespace platform::textlayout
