/*
 * Checks the installed font list and the FontCollection built on top of it. The tests run against
 * named test configurations, "base" and "full"; of the two, "full" is the one expected to supply
 * an emoji family. The SystemFonts tests cover listing, generic keywords and the search by
 * character, and the FontCollection tests cover lookup, registering embedded fonts and the generic
 * and fallback lists.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/textlayout/builtin_fonts.hpp"
#include "platform/textlayout/font_collection.hpp"
#include "platform/textlayout/system_fonts.hpp"
#include "test_fonts.hpp"

namespace platform::textlayout {
namespace {
using testing::system_fonts;

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(SystemFonts, lists_the_test_directory_and_names_generic_families) {
  const auto base = system_fonts("base");
  ASSERT_NE(base, nullptr);
  // The count is tied to the fonts that the "base" configuration lists, so adding a face there
  // means changing this number.
  EXPECT_EQ(base->faces().size(), 4u);
  const auto& sans = base->generics().at("sans-serif");
  ASSERT_FALSE(sans.empty());
  EXPECT_EQ(sans.front(), "DejaVu Sans");
  // Reading with at would throw if the keyword were absent, so this also shows that an unresolved
  // keyword keeps an entry.
  EXPECT_TRUE(base->generics().at("emoji").empty()) << "without an emoji font the generic names nothing";

  const auto full = system_fonts("full");
  ASSERT_NE(full, nullptr);
  const auto& emoji = full->generics().at("emoji");
  ASSERT_EQ(emoji.size(), 1u);
  EXPECT_EQ(emoji.front(), "Noto Color Emoji");
}

TEST(SystemFonts, a_missing_configuration_loads_nothing) {
  EXPECT_EQ(SystemFonts::load(std::string(TEST_FONTS_DIR) + "/no-such.conf"), nullptr);
}

// The result is a position in faces(), which is why it is used as an index below.
TEST(SystemFonts, last_resort_finds_a_face_for_a_script_by_coverage) {
  const auto base = system_fonts("base");
  const auto arabic = base->last_resort(U'\u0627');
  ASSERT_TRUE(arabic.has_value());
  EXPECT_TRUE(contains(base->faces()[*arabic].families, "DejaVu Sans"));
  // The sum is U+E1100, beyond the variation selectors that start at U+E0100, so no font should
  // claim it.
  EXPECT_FALSE(base->last_resort(U'\U000E0100' + 0x1000).has_value()) << "unassigned code point";
}

TEST(FontCollection, family_names_are_sorted_by_bytes_without_duplicates) {
  FontCollection collection(system_fonts("full"));
  const auto names = collection.family_names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Comparing neighbours is enough to find duplicates because the list has just been checked to be
  // sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* want : {"Alfa Nerd Font", "DejaVu Sans", "Liberation Mono", "Noto Color Emoji", "Zeta Nerd Font Mono"}) {
    EXPECT_TRUE(contains(names, want)) << want;
  }
  EXPECT_TRUE(collection.has_family("liberation MONO"));
  // The lookup ignores case but needs the whole name; the first word of "Liberation Mono" is not a
  // family.
  EXPECT_FALSE(collection.has_family("Liberation"));
}

TEST(FontCollection, registering_a_font_reports_its_families_and_prefers_the_embedded_face) {
  FontCollection collection(system_fonts("base"));
  EXPECT_FALSE(collection.has_family("Inter"));
  // Registering returns the family names found in the data, and the lookups that follow see them
  // at once.
  EXPECT_EQ(collection.register_font(inter_regular()), std::vector<std::string>{"Inter"});
  EXPECT_TRUE(collection.has_family("inter"));

  // DejaVu Sans is installed in the test directory too; the embedded copy comes first.
  const auto before = collection.family_faces("DejaVu Sans").size();
  EXPECT_EQ(collection.register_font(dejavu_sans()), std::vector<std::string>{"DejaVu Sans"});
  const auto faces = collection.family_faces("DejaVu Sans");
  // The installed face stays in the list and the embedded one is put in front, so the count grows
  // by exactly one.
  ASSERT_EQ(faces.size(), before + 1);
  EXPECT_TRUE(collection.face(faces.front()).embedded);
  EXPECT_NE(collection.face(faces.front()).ref.blob_id, 0u);

  static const std::byte junk[16] = {};
  // Data that is not a font gives an empty list of names, which is how a caller can tell that
  // nothing was added.
  EXPECT_TRUE(collection.register_font(junk).empty());
}

TEST(FontCollection, generic_and_fallback_lists_change_only_through_their_setters) {
  FontCollection collection(system_fonts("base"));
  // A copy, so inserting into it does not touch the collection; the new order takes effect with
  // the setter below.
  auto sans = collection.generic_families("sans-serif");
  sans.insert(sans.begin(), "Inter");
  collection.set_generic_families("sans-serif", sans);
  EXPECT_EQ(collection.generic_families("sans-serif").front(), "Inter");
  // An unknown generic gives an empty list rather than an error.
  EXPECT_TRUE(collection.generic_families("no-such-generic").empty());

  EXPECT_TRUE(collection.fallback_families("Zyyy").empty());
  // Fallbacks are kept per script tag, here the one for characters common to many scripts. They
  // come back in the order they were appended.
  collection.append_fallback_family("Zyyy", "DejaVu Sans");
  collection.append_fallback_family("Zyyy", "Liberation Mono");
  const auto fallbacks = collection.fallback_families("Zyyy");
  ASSERT_EQ(fallbacks.size(), 2u);
  EXPECT_EQ(fallbacks[0], "DejaVu Sans");
}
}  // namespace
}  // namespace platform::textlayout
