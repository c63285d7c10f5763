/*
 * Checks the compact byte form of drawing elements: exact bytes for chosen values, the error given
 * for malformed input, the repair of texts, the bounding of widths, and a seeded random round
 * trip. Two small helpers carry the tests, one writing an element through a Writer and one reading
 * it back through a Reader. The exact-byte cases matter alongside the round trips, because a
 * change made alike in encoder and decoder would still round-trip while altering the stored
 * format.
 */
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"

namespace {
using namespace tolvane_core;
using platform::compact::DecodeError;
using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const Elemento& e) {
  platform::compact::Writer w;
  encode(w, e);
  return w.take();
}

// Reads one element from the front of the bytes and does not look at what is left over. A test
// that cares about the unread part has to hold its own Reader, as the random round trip does.
std::expected<Elemento, DecodeError> decoded(const Bytes& bytes) {
  platform::compact::Reader r(bytes);
  return decode_elemento(r);
}

// Floats are stored as four bytes, lowest first, so 1 is 00 00 80 3F. An optional colour takes one
// byte, 00 when absent, or 01 followed by its four components. Reordering fields or variants
// changes these bytes even when the round trips still pass.
TEST(ElementoEncoding, writes_the_exact_bytes) {
  const struct {
    std::string_view name;
    Elemento e;
    Bytes want;
  } cases[] = {
      {"arrow",
       Flecha{.desde = {1, 2}, .hasta = {-1, 0}, .color = Color{1, 2, 3, 4}, .grosor = 2},
       {0x02, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xBF,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x40}},
      {"stroke",
       Trazo{.puntos = {{0, 1}}, .color = std::nullopt, .grosor = 1},
       {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x80, 0x3F}},
      {"rectangle with fill only",
       Rectangulo{.origen = {0, 0}, .tamano = {1, -1}, .grosor = 0, .relleno = Color{9, 9, 9, 255}},
       {0x03, 0,    0,    0,    0, 0, 0, 0, 0,    0x00, 0x00, 0x80, 0x3F, 0x00,
        0x00, 0x80, 0xBF, 0x00, 0, 0, 0, 0, 0x01, 9,    9,    9,    0xFF}},
      {"plot",
       Funcion{.formula = "x", .desde = -1, .hasta = 1, .origen = {0, 0}, .escala = 1},
       {0x05, 0x01, 0x78, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3F, 0,
        0,    0,    0,    0,    0,    0,    0,    0x00, 0x00, 0x80, 0x3F, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.e), c.want);
  }
}

TEST(ElementoEncoding, map_with_a_text_writes_the_exact_bytes) {
  Documento doc;
  // The timestamp 300 is chosen to need two bytes: 300 = 44 + 2 * 128, written as AC 02 with the
  // high bit of the first byte marking that more follows. The actor 3 comes after it.
  doc.set(ElementoId{3, 2}, Texto{.pos = {1, 2}, .texto = "a", .tamano = 15}, 300, 3);
  platform::compact::Writer w;
  doc.encode(w);
  const Bytes want = {0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,
                      0x40, 0x01, 0x61, 0x00, 0x00, 0x70, 0x41, 0x00, 0xAC, 0x02, 0x03};
  EXPECT_EQ(w.data(), want);

  // A removed element still takes an entry in the map. Its bytes hold the identifier, a 00 where a
  // live entry has 01 and its value, then timestamp 7 and actor 3.
  Documento marker;
  marker.remove(ElementoId{3, 1}, 7, 3);
  platform::compact::Writer m;
  marker.encode(m);
  EXPECT_EQ(m.data(), (Bytes{0x01, 0x03, 0x01, 0x00, 0x07, 0x03}));
}

// Each case isolates one failure. The variants run from 0 to 5, so 6 is the first bad one. The
// stroke's count FF FF 03 claims 65535 points with four bytes behind it, and must end in an
// ordinary error. The last case stops just before the byte that says whether a fill follows.
TEST(ElementoEncoding, rejects_malformed_elements) {
  const struct {
    std::string_view name;
    Bytes bytes;
    DecodeError want;
  } cases[] = {
      {"variant 6", {0x06, 0, 0, 0, 0}, DecodeError::BadEnum},
      {"huge variant", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, DecodeError::BadEnum},
      {"empty", {}, DecodeError::UnexpectedEnd},
      {"arrow cut inside a point", {0x02, 0x00, 0x00, 0x80}, DecodeError::UnexpectedEnd},
      {"colour tag 2", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, DecodeError::BadOption},
      {"stroke claims more points than bytes",
       {0x00, 0xFF, 0xFF, 0x03, 0, 0, 0, 0},
       DecodeError::UnexpectedEnd},
      {"fill missing",
       {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0},
       DecodeError::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = decoded(c.bytes);
    // Fatal on purpose: asking an expected for its error while it holds a value is undefined.
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), c.want);
  }
}

// Elements as earlier builds wrote them, with whatever bytes their texts were given.
TEST(ElementoEncoding, ill_formed_texts_decode_repaired) {
  const struct {
    std::string_view name;
    Elemento written;
    Elemento want;
  } cases[] = {
      {"text", Texto{.texto = "a\xC3(", .tamano = 9}, Texto{.texto = "a\uFFFD(", .tamano = 9}},
      {"formula cut short", Funcion{.formula = "x\xE2", .escala = 2},
       Funcion{.formula = "x\uFFFD", .escala = 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad bytes go through the encoder first, and the result is compared after decoding. A
    // lead byte without its continuation becomes one U+FFFD and the valid character after it
    // survives, so C3 followed by "(" gives U+FFFD and "(".
    const auto e = decoded(encoded(c.written));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, c.want);
  }
}

// Widths and text sizes from a file or a peer, however large, paint a bounded area.
TEST(ElementoEncoding, widths_and_text_sizes_decode_within_range) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    std::string_view name;
    Elemento written;
    Elemento want;
  } cases[] = {
      {"huge stroke", Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = 3e38F},
       Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = kMedidaMaxima}},
      {"infinite arrow", Flecha{.grosor = kInf}, Flecha{.grosor = kMedidaMaxima}},
      {"negative infinite outline", Rectangulo{.tamano = {5, 5}, .grosor = -kInf},
       Rectangulo{.tamano = {5, 5}, .grosor = -kMedidaMaxima}},
      {"not a number", Elipse{.radios = {2, 2}, .grosor = std::numeric_limits<float>::quiet_NaN()},
       Elipse{.radios = {2, 2}, .grosor = 0}},
      {"huge text", Texto{.texto = "a", .tamano = 1e30F}, Texto{.texto = "a", .tamano = kMedidaMaxima}},
      {"in range", Texto{.texto = "a", .tamano = kMedidaMaxima}, Texto{.texto = "a", .tamano = kMedidaMaxima}},
      // A plot has neither; its scale is left as written.
      {"plot", Funcion{.formula = "x", .escala = 3e38F}, Funcion{.formula = "x", .escala = 3e38F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = decoded(encoded(c.written));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, c.want);
    // The bounding function, applied directly to the element, has to agree with what decoding
    // yields. Infinities become the limit with their sign kept, and NaN becomes 0.
    EXPECT_EQ(con_medidas_acotadas(c.written), c.want);
  }
}

std::optional<Color> random_color(std::mt19937_64& rng) {
  if (rng() % 2) return std::nullopt;
  return Color{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
               static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
}

// Draws one of the six variants with random fields. The values must stay in the range that
// decoding leaves alone, and the texts must be well-formed UTF-8, or the round trip would compare
// a corrected element with the uncorrected one. Braced lists evaluate left to right, so the order
// of the draws is fixed.
Elemento random_elemento(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> f(-1000, 1000);
  const auto p = [&] { return Punto{f(rng), f(rng)}; };
  const std::string textos[] = {"", "a", "sin título", "ñandú 💡"};
  switch (rng() % 6) {
    case 0: {
      Trazo t{.color = random_color(rng), .grosor = f(rng)};
      // Gives 0 to 19 points, so strokes without points are covered too.
      for (auto n = rng() % 20; n > 0; --n) t.puntos.push_back(p());
      return t;
    }
    case 1:
      return Texto{p(), textos[rng() % 4], f(rng), random_color(rng)};
    case 2:
      return Flecha{p(), p(), random_color(rng), f(rng)};
    case 3:
      return Rectangulo{p(), {f(rng), f(rng)}, random_color(rng), f(rng), random_color(rng)};
    case 4:
      return Elipse{p(), p(), random_color(rng), f(rng), random_color(rng)};
    default:
      return Funcion{textos[rng() % 4], f(rng), f(rng), p(), f(rng), random_color(rng)};
  }
}

TEST(ElementoEncoding, decoding_gives_back_every_element) {
  // A fixed seed makes a failing index reproducible.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 500; ++i) {
    SCOPED_TRACE(i);
    const auto e = random_elemento(rng);
    auto bytes = encoded(e);
    bytes.push_back(0xEE);  // trailing bytes are left to the caller
    platform::compact::Reader r(bytes);
    const auto back = decode_elemento(r);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, e);
    // Exactly the added byte must remain. A decoder that read one byte too many would leave 0, and
    // one that stopped early would leave more.
    EXPECT_EQ(r.remaining(), 1u);
  }
}
}  // namespace
