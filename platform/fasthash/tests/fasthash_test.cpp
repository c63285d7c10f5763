/*
 * Checks that digests repeat for equal input, change with float sign bits and length prefixes, and
 * do not depend on how the input is split. The seeded functor is tried inside real sets, since
 * random seeds leave no fixed hash value to compare.
 */
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/fasthash/hasher.hpp"

namespace {
using platform::fasthash::Hasher;

std::uint64_t digest_of(auto&& feed) {
  Hasher h;
  feed(h);
  return h.digest();
}

TEST(FastHasher, is_deterministic_and_sensitive_to_bit_patterns) {
  const auto a = digest_of([](Hasher& h) { h.f32(0.0f); });
  EXPECT_EQ(a, digest_of([](Hasher& h) { h.f32(0.0f); }));
  // The inputs compare equal as floats but differ in the top bit, 0x00000000 against 0x80000000.
  EXPECT_NE(a, digest_of([](Hasher& h) { h.f32(-0.0f); }));
  // Lengths keep concatenations apart.
  EXPECT_NE(digest_of([](Hasher& h) { h.len(2); h.str("ab"); h.len(0); }),
            digest_of([](Hasher& h) { h.len(1); h.str("a"); h.len(1); h.str("b"); }));
}

TEST(FastHasher, streaming_equals_one_chunk) {
  const std::string text(1000, 'q');
  const auto whole = digest_of([&](Hasher& h) { h.str(text); });
  const auto pieces = digest_of([&](Hasher& h) {
    h.str(std::string_view(text).substr(0, 333));
    h.str(std::string_view(text).substr(333));
  });
  EXPECT_EQ(whole, pieces);
}

TEST(SeededHash, serves_unordered_containers) {
  std::unordered_set<std::uint64_t, platform::fasthash::SeededHash<std::uint64_t>> set;
  for (std::uint64_t i = 0; i < 1000; ++i) set.insert(i * 7);
  EXPECT_EQ(set.size(), 1000u);
  EXPECT_TRUE(set.contains(21));
  // Strings hash their characters through string_view; the integers above hash their object bytes.
  std::unordered_set<std::string, platform::fasthash::SeededHash<std::string>> names{"a", "b"};
  EXPECT_TRUE(names.contains("b"));
}
}  // namespace
