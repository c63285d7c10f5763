/*
 * Feeds pointers one at a time into a plain vector through recibir_mano and compares the names
 * left, in order, with those expected under the limits per peer, overall and by age. Times are
 * made up as seconds from the clock's epoch, so nothing waits: age is measured against the pointer
 * that arrives or the time handed to podar_manos.
 */
#include "tolvane_app/manos.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/p2p/keys.hpp"

namespace {
using namespace tolvane_app;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

platform::p2p::PeerId par(std::uint8_t n) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = n;
  return platform::p2p::PeerId::from_public_key(platform::p2p::Keypair::from_seed(seed).public_key());
}

/// A pointer of key `autor` from peer `de`, named after both, heard of at `t` seconds.
Mano mano(int autor, std::uint8_t de, int t) {
  format::Bytes32 clave{};
  clave[0] = static_cast<std::uint8_t>(autor);
  // Keys run up to 20000, so one byte is not enough: without this one, 256 would be the same key
  // as 0.
  clave[1] = static_cast<std::uint8_t>(autor >> 8);
  return Mano{.autor = clave,
              .presencia = {.nombre = std::to_string(autor)},
              .par = par(de),
              .visto = Reloj::time_point{} + std::chrono::seconds(t)};
}

std::vector<std::string> nombres(const std::vector<Mano>& manos) {
  std::vector<std::string> out;
  for (const auto& m : manos) out.push_back(m.presencia.nombre);
  return out;
}

TEST(Manos, pointers_are_bounded_per_peer_and_in_all_and_expire) {
  const struct {
    std::string_view name;
    std::vector<Mano> llegan;
    std::vector<std::string> quedan;
  } cases[] = {
      {"a key's news replaces its pointer in place", {mano(1, 1, 0), mano(2, 2, 1), mano(1, 1, 2)}, {"1", "2"}},
      {"one peer's keys past four drop the least recent",
       {mano(1, 1, 0), mano(2, 1, 1), mano(3, 1, 2), mano(1, 1, 3), mano(4, 1, 4), mano(5, 1, 5), mano(9, 2, 6)},
       {"1", "3", "4", "5", "9"}},
      {"a pointer not heard of for two minutes goes", {mano(1, 1, 0), mano(2, 2, 100), mano(3, 3, 121)}, {"2", "3"}},
  };
  // In the second case key 1 speaks again at 3, so when key 5 becomes the fifth of peer 1, key 2,
  // last heard at 1, is the one to go. Key 9 belongs to peer 2 and does not count against them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Mano> manos;
    for (const auto& m : c.llegan) recibir_mano(manos, m);
    EXPECT_EQ(nombres(manos), c.quedan);
  }
}

TEST(Manos, ten_thousand_throwaway_keys_leave_at_most_the_overall_bound) {
  std::vector<Mano> manos;
  // Fifty peers send 200 keys each, all at time 0, so age removes none and the bounds alone decide
  // the size.
  for (int i = 0; i < 10'000; ++i) recibir_mano(manos, mano(i, static_cast<std::uint8_t>(i % 50), 0));
  EXPECT_EQ(manos.size(), kManosMaximas);
  // A peer that stays keeps its pointer among them once it speaks again.
  recibir_mano(manos, mano(20'000, 99, 1));
  EXPECT_EQ(manos.back().presencia.nombre, "20000");
  EXPECT_EQ(manos.size(), kManosMaximas);

  // At 121 s the pointers from time 0 are 121 s old and go; the one heard at 1 is exactly 120 s
  // old and stays.
  podar_manos(manos, Reloj::time_point{} + 121s);
  EXPECT_EQ(nombres(manos), std::vector<std::string>{"20000"});
}
}  // namespace
