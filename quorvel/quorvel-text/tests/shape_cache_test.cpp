/*
 * Checks the key and the two-generation cache that hold shaped text. A lookup makes a probe from a
 * key, tries find, and on failure counts the miss and inserts. New entries go into the current
 * generation; when it is full the next insert retires it whole, and a hit in the retired one moves
 * that entry back. Keys view the caller's strings while stored entries own copies, which is what
 * the last test proves.
 */
#include "quorvel_text/shape_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvel_text {
namespace {
// The key only views the text, so the string passed in must outlive it.
ShapeKey key_of(std::string_view text) {
  ShapeKey k;
  k.text = text;
  k.size = 14;
  k.line_height = 1.2f;
  k.weight = 400;
  k.width = 100;
  return k;
}

TEST(ShapeKey, floats_compare_by_bit_pattern) {
  const ShapeKeyHash hash{42};
  ShapeKey zero = key_of("a");
  zero.letter_spacing = 0.0f;
  ShapeKey negative_zero = zero;
  negative_zero.letter_spacing = -0.0f;
  // As floats 0.0 and -0.0 are equal, but their sign bits differ, so they make two keys.
  EXPECT_FALSE(zero == negative_zero);
  EXPECT_NE(hash(zero), hash(negative_zero));

  ShapeKey nan = key_of("a");
  nan.max_width = std::numeric_limits<float>::quiet_NaN();
  const ShapeKey same_nan = nan;
  // NaN is unequal to itself under ==; by its bits the same NaN matches, so such a key can be
  // found again.
  EXPECT_TRUE(nan == same_nan);
  EXPECT_EQ(hash(nan), hash(same_nan));

  ShapeKey absent = key_of("a");
  ShapeKey present = absent;
  present.max_width = 0.0f;
  // No maximum width and a maximum of 0 are different requests and must not share an entry.
  EXPECT_FALSE(absent == present);
}

TEST(ShapeKey, every_field_takes_part) {
  const ShapeKey base = key_of("text");
  // Each variant changes one field of the base. A field added to the key needs a variant here and
  // a larger count.
  std::vector<ShapeKey> variants(16, base);
  variants[0].text = "texT";
  variants[1].size = 15;
  variants[2].max_width = 100;
  variants[3].align = TextAlign::Justify;
  variants[4].line_height = 1.5f;
  variants[5].italic = true;
  variants[6].family = "Inter";
  variants[7].weight = 700;
  variants[8].underline = true;
  variants[9].strikethrough = true;
  variants[10].letter_spacing = 1;
  variants[11].word_spacing = 1;
  variants[12].overflow_anywhere = true;
  variants[13].features = "\"liga\" 0";
  variants[14].variations = "\"wght\" 500";
  variants[15].width = 101;
  const ShapeKeyHash hash{7};
  for (std::size_t i = 0; i < variants.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(variants[i] == base);
    EXPECT_NE(hash(variants[i]), hash(base));
  }
  // Moving bytes between neighbouring strings gives another key.
  ShapeKey a = base, b = base;
  a.features = "ab";
  b.features = "a";
  b.variations = "b";
  // Joined together, both keys read "ab", so the hash has to mark where one string ends.
  EXPECT_NE(hash(a), hash(b));
}

/// Texts "k0", "k1", ... that outlive the keys viewing them.
std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("k" + std::to_string(i));
  return out;
}

TEST(ShapeCache, the_513th_miss_retires_the_generation_and_old_entries_are_promoted) {
  ShapeCache cache;
  EXPECT_EQ(cache.capacidad(), 512u);
  const std::vector<std::string> texts = names(513);
  for (std::size_t i = 0; i < 512; ++i) {
    const auto probe = cache.probe(key_of(texts[i]));
    ASSERT_FALSE(cache.find(probe).has_value());
    // A failed find does not count itself; the caller does. A successful find counts its own hit,
    // as the 1 checked further down shows.
    cache.count_miss();
    cache.insert(probe, {});
  }
  EXPECT_EQ(cache.actual_len(), 512u);
  EXPECT_EQ(cache.anterior_len(), 0u);

  cache.count_miss();
  // With 512 entries held, this insert first turns the full generation into the old one, then
  // starts a new one with k512.
  cache.insert(cache.probe(key_of(texts[512])), {});
  EXPECT_EQ(cache.actual_len(), 1u);
  EXPECT_EQ(cache.anterior_len(), 512u);

  const ShapeKey first = key_of("k0");
  // Finding k0 moves it and does not copy it: the current generation grows from 1 to 2 and the old
  // one shrinks from 512 to 511.
  ASSERT_TRUE(cache.find(cache.probe(first)).has_value());
  EXPECT_TRUE(cache.in_actual(first));
  EXPECT_FALSE(cache.in_anterior(first));
  EXPECT_EQ(cache.actual_len(), 2u);
  EXPECT_EQ(cache.anterior_len(), 511u);
  EXPECT_EQ(cache.aciertos(), 1u);
  EXPECT_EQ(cache.fallos(), 513u);

  cache.clear();
  EXPECT_EQ(cache.actual_len() + cache.anterior_len(), 0u);
  EXPECT_EQ(cache.aciertos(), 1u) << "counters only grow";
}

TEST(ShapeCache, promotions_never_rotate) {
  ShapeCache cache;
  const std::vector<std::string> texts = names(513);
  for (const std::string& text : texts) cache.insert(cache.probe(key_of(text)), {});
  // actual holds k512; anterior k0..k511. Promote 512 of them: actual grows past capacity.
  for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(cache.find(cache.probe(key_of(texts[i]))).has_value());
  // The 512 promoted entries join k512. Rotating on a promotion would have thrown out entries just
  // found.
  EXPECT_EQ(cache.actual_len(), 513u);
  EXPECT_EQ(cache.anterior_len(), 0u);
  // The next miss rotates.
  cache.insert(cache.probe(key_of("new")), {});
  EXPECT_EQ(cache.actual_len(), 1u);
  EXPECT_EQ(cache.anterior_len(), 513u);
}
TEST(ShapeCache, stored_keys_own_their_strings) {
  ShapeCache cache;
  std::string text = "texto", family = "Inter", features = "\"liga\" 0", variations = "\"wght\" 500";
  ShapeKey key = key_of(text);
  key.family = family;
  key.features = features;
  key.variations = variations;
  cache.insert(cache.probe(key), {});
  const ShapeKey same = key;  // views of the strings as they were
  // Copies are taken before the changes, so the original key can be built again.
  const std::string kept_text = text, kept_family = family, kept_features = features, kept_variations = variations;
  // The caller's strings change under the views the key was made of.
  text[0] = 'T';
  family[0] = 'X';
  features[1] = 'k';
  variations[1] = 'o';
  // The edits are made in place, so the views stay valid but read new bytes. Had the cache stored
  // views too, this lookup would still match.
  EXPECT_FALSE(cache.in_actual(same)) << "the probe now reads other strings";
  ShapeKey original = key_of(kept_text);
  original.family = kept_family;
  original.features = kept_features;
  original.variations = kept_variations;
  EXPECT_TRUE(cache.in_actual(original));
}
}  // namespace
}  // namespace quorvel_text
