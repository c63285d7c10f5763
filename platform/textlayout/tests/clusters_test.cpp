/*
 * Checks how ClusterIterator cuts UTF-8 text into grapheme clusters and which emoji presentation
 * it gives them. Both tests are tables of short strings run through all_clusters, which drains the
 * iterator into a vector. Ranges are half-open and count bytes, not characters.
 */
#include "platform/textlayout/clusters.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform::textlayout {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Cluster and outside the unnamed one.
void PrintTo(const Cluster& c, std::ostream* os) {
  *os << "[" << c.start << "," << c.end << ") " << static_cast<int>(c.emoji);
}

namespace {
using P = EmojiPresentation;

std::vector<Cluster> all_clusters(std::string_view text) {
  ClusterIterator it(text);
  std::vector<Cluster> out;
  while (auto c = it.next()) out.push_back(*c);
  return out;
}

TEST(ClusterIterator, splits_extended_grapheme_clusters_with_byte_ranges) {
  // The ends are sums of UTF-8 lengths. The family is three emoji of 4 bytes and two joiners of 3,
  // so 18; the flag is two indicators of 4, so 8; the keycap is 1 + 3 + 3 = 7.
  const struct {
    const char* name;
    std::string_view text;
    std::vector<Cluster> want;
  } cases[] = {
      {"empty", "", {}},
      {"ascii", "ab", {{0, 1, P::None}, {1, 2, P::None}}},
      {"combining mark", "e\u0301x", {{0, 3, P::None}, {3, 4, P::None}}},
      {"CR LF", "\r\n", {{0, 2, P::None}}},
      {"letter then emoji", "a\U0001F600", {{0, 1, P::None}, {1, 5, P::Default}}},
      {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {{0, 18, P::Default}}},
      {"flag", "\U0001F1EA\U0001F1F8", {{0, 8, P::Default}}},
      {"skin tone", "\U0001F44D\U0001F3FD", {{0, 8, P::Default}}},
      {"keycap", "1\uFE0F\u20E3", {{0, 7, P::Emoji}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_clusters(c.text), c.want);
  }
}

TEST(ClusterIterator, classifies_presentation_selectors) {
  const struct {
    const char* name;
    std::string_view text;
    P want;
  } cases[] = {
      {"heart alone", "\u2764", P::Default},
      {"heart with VS16", "\u2764\uFE0F", P::Emoji},
      {"watch with VS15", "\u231A\uFE0E", P::Text},
      {"digit is an emoji character", "1", P::Default},
      {"letter with VS16 is not emoji", "a\uFE0F", P::None},
      // Both selectors in one cluster: the emoji selector wins.
      {"VS15 then VS16", "\u2764\uFE0E\uFE0F", P::Emoji},
      {"VS16 then VS15", "\u2764\uFE0F\uFE0E", P::Emoji},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clusters = all_clusters(c.text);
    // Stops the test before clusters[0] is read from an empty list.
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].emoji, c.want);
    // Shows that the selectors belong to the cluster they follow: the heart with one selector is 3
    // + 3 = 6 bytes.
    EXPECT_EQ(clusters[0].end, c.text.size());
  }
}
}  // namespace
}  // namespace platform::textlayout
