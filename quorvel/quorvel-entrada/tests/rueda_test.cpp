/*
 * Tests the shared wheel policy, the names of the directions, the ring arithmetic and the text
 * form of the modifiers. The policy outlives each test in the process, so the cases that change it
 * put both devices back to classic at the end, and the first one depends on running before any
 * other write.
 */
#include "quorvel_entrada/rueda.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "quorvel_entrada/teclado.hpp"

namespace quorvel_entrada {
namespace {
// Runs first in this binary's order: nothing has set the policy yet.
TEST(PoliticaRueda, StartsClassicAndStoresEachDevice) {
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Clasico}));
  // The devices get opposite values, then swapped ones, so a mix-up between the two would show.
  fijar_politica_rueda(true, false);
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Natural, SentidoRueda::Clasico}));
  fijar_politica_rueda(false, true);
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Natural}));
  fijar_politica_rueda(false, false);
}

TEST(PoliticaRueda, WrittenFromAnotherThreadWhileRead) {
  // The writer flips the mouse every step and sets the touchpad on every third, so the two change
  // out of step while the loop below reads them.
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) fijar_politica_rueda(i % 2 == 0, i % 3 == 0);
  });
  for (int i = 0; i < 2000; ++i) {
    const auto p = politica_rueda();
    EXPECT_TRUE(p.raton == SentidoRueda::Natural || p.raton == SentidoRueda::Clasico);
  }
  // Joining first keeps a late write from undoing the reset that follows.
  writer.join();
  fijar_politica_rueda(false, false);
  EXPECT_EQ(politica_rueda().raton, SentidoRueda::Clasico);
}

TEST(SentidoRueda, FromIdMatchesWholeTextExactly) {
  struct Case {
    const char* id;
    std::optional<SentidoRueda> want;
  };
  // The rejected rows cover a capital, a space on either side, the empty text and a known name
  // with one letter more, so neither trimming, case folding nor prefix matching can slip in.
  const Case cases[] = {
      {"natural", SentidoRueda::Natural},
      {"reverso", SentidoRueda::Natural},
      {"invertido", SentidoRueda::Natural},
      {"invertida", SentidoRueda::Natural},
      {"clasico", SentidoRueda::Clasico},
      {"clásico", SentidoRueda::Clasico},
      {"no-reverso", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico},
      {"directo", SentidoRueda::Clasico},
      {"Natural", std::nullopt},
      {" natural", std::nullopt},
      {"natural ", std::nullopt},
      {"", std::nullopt},
      {"CLASICO", std::nullopt},
      {"reversos", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sentido_desde_id(c.id), c.want) << '"' << c.id << '"';
}

TEST(DestinoDiente, MovesAlongTheRing) {
  constexpr auto kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    PasoDiente step;
    std::size_t current, count;
    std::optional<std::size_t> want;
  };
  // An empty ring gives nothing for any step tried. In a ring of 5, next from 4 wraps to 0 and
  // previous from 0 wraps to 4. A ring of one stays at 0 both ways, and index 10 of 3 stops at 2.
  const Case cases[] = {
      {paso::Siguiente{}, 0, 0, std::nullopt},
      {paso::Ultimo{}, 0, 0, std::nullopt},
      {paso::Indice{0}, 0, 0, std::nullopt},
      {paso::Siguiente{}, 1, 5, 2},
      {paso::Siguiente{}, 4, 5, 0},
      {paso::Anterior{}, 0, 5, 4},
      {paso::Anterior{}, 3, 5, 2},
      {paso::Indice{10}, 0, 3, 2},
      {paso::Indice{1}, 0, 3, 1},
      {paso::Ultimo{}, 0, 7, 6},
      {paso::Siguiente{}, 0, 1, 0},
      {paso::Anterior{}, 0, 1, 0},
      // An index at the top of the range does not wrap around.
      {paso::Siguiente{}, kMax, kMax, 1},
      {paso::Anterior{}, 0, kMax, kMax - 1},
  };
  // The failure text prints the position of the step in the variant, so 0 is `Siguiente` and 2 is
  // `Indice`.
  for (const auto& c : cases) {
    EXPECT_EQ(destino_diente(c.step, c.current, c.count), c.want)
        << "step " << c.step.index() << " at " << c.current << " of " << c.count;
  }
}

TEST(Modifiers, DebugFormNamesEveryField) {
  // Alternating values make a swap of two neighbouring fields visible.
  EXPECT_EQ(debug_string(Modifiers{true, false, true, false}),
            "Modifiers { shift: true, ctrl: false, alt: true, meta: false }");
}
}  // namespace
}  // namespace quorvel_entrada
