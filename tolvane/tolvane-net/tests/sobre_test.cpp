/*
 * Checks the byte form of an envelope in both directions: a_bytes writes it, and decode_sobre
 * reads it back or returns a DecodeError. The first test fixes exact bytes, so a format change
 * shows even when encoder and decoder still agree with each other. The later ones cover extra
 * bytes, malformed input and text that is repaired or shortened on the way.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tolvane_net/sobre.hpp"

namespace {
using namespace tolvane_net;
using platform::compact::DecodeError;
using Bytes = std::vector<std::uint8_t>;

// One live entry and one removed entry, so both kinds of slot go through the codec; the timestamp
// 300 does not fit in a single byte.
tolvane_core::Documento sample_doc() {
  tolvane_core::Documento doc;
  doc.set(tolvane_core::ElementoId{3, 2}, tolvane_core::Texto{.pos = {1, 2}, .texto = "a", .tamano = 15}, 300,
          3);
  doc.remove(tolvane_core::ElementoId{3, 1}, 7, 3);
  return doc;
}

TEST(Sobre, writes_the_exact_bytes) {
  // The board map bytes are the same as inside a board file.
  const Bytes map = {0x02, 0x03, 0x01, 0x00, 0x07, 0x03, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x80, 0x3F,
                     0x00, 0x00, 0x00, 0x40, 0x01, 0x61, 0x00, 0x00, 0x70, 0x41, 0x00, 0xAC, 0x02, 0x03};
  // Completo and Delta share the map bytes and differ only in the byte in front.
  Bytes completo = {0x00}, delta = {0x01};
  completo.insert(completo.end(), map.begin(), map.end());
  delta.insert(delta.end(), map.begin(), map.end());
  const struct {
    std::string_view name;
    Sobre sobre;
    Bytes want;
  } cases[] = {
      {"whole board", Completo{sample_doc()}, completo},
      {"changes", Delta{sample_doc()}, delta},
      {"empty changes", Delta{}, {0x01, 0x00}},
      {"presence with an empty name",
       Presencia{.x = 1, .y = 0, .color = {9, 8, 7, 6}, .dibujando = false},
       {0x02, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x09, 0x08, 0x07, 0x06, 0x00}},
      {"presence drawing",
       Presencia{.nombre = "ñ", .x = 0, .y = -1, .color = {}, .dibujando = true},
       {0x02, 0x02, 0xC3, 0xB1, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF, 0, 0, 0, 0, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a_bytes(c.sobre), c.want);
    // Decodes the listed bytes rather than the encoder's output, so a mistake made alike on both
    // sides cannot cancel out.
    const auto back = decode_sobre(c.want);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.sobre);
  }
}

TEST(Sobre, ignores_bytes_after_the_content) {
  auto bytes = a_bytes(Presencia{.nombre = "ana"});
  // The node test that pads a frame up to kMaxMarco depends on this tolerance.
  bytes.insert(bytes.end(), {0xDE, 0xAD});
  const auto back = decode_sobre(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<Presencia>(*back).nombre, "ana");
}

TEST(Sobre, rejects_malformed_content) {
  // In the two five-byte cases the last byte supplies the bits from 28 up: 0x0F still fits in 32
  // bits and fails later as an unknown variant, while 0x10 needs bit 32 and fails as a varint. The
  // presence cut short is the row above it without its last byte.
  const struct {
    std::string_view name;
    Bytes bytes;
    DecodeError want;
  } cases[] = {
      {"empty", {}, DecodeError::UnexpectedEnd},
      {"variant 3", {0x03, 0x00}, DecodeError::BadEnum},
      {"five-byte variant above the budget", {0x80, 0x80, 0x80, 0x80, 0x10}, DecodeError::BadVarint},
      {"five-byte variant within the budget", {0x80, 0x80, 0x80, 0x80, 0x0F}, DecodeError::BadEnum},
      {"drawing flag 2", {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, DecodeError::BadBool},
      {"presence cut short", {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeError::UnexpectedEnd},
      {"truncated map", {0x00, 0x01, 0x03, 0x01, 0x00, 0x07}, DecodeError::UnexpectedEnd},
      {"map with a bad slot tag", {0x01, 0x01, 0x03, 0x01, 0x05, 0x07, 0x03}, DecodeError::BadOption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = decode_sobre(c.bytes);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), c.want);
  }
}

TEST(Sobre, element_texts_an_earlier_build_sent_ill_formed_arrive_repaired) {
  tolvane_core::Documento enviado;
  // The text ends in the first two bytes of a three-byte character; the pair becomes one
  // replacement character, not two.
  enviado.set(tolvane_core::ElementoId{3, 1}, tolvane_core::Texto{.texto = "pegado \xE2\x82", .tamano = 15},
              4, 3);
  const auto back = decode_sobre(a_bytes(Delta{enviado}));
  ASSERT_TRUE(back.has_value());
  const auto* texto = std::get<Delta>(*back).doc.get(tolvane_core::ElementoId{3, 1});
  ASSERT_NE(texto, nullptr);
  EXPECT_EQ(std::get<tolvane_core::Texto>(*texto).texto, "pegado \uFFFD");
}
// A name reaches the pointer label as what the label shows: well-formed, at most 64 characters.
TEST(Sobre, presence_names_arrive_well_formed_and_cut_to_what_a_label_shows) {
  const std::string sesenta_y_cuatro_enies = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "ñ";
    return s;
  }();
  // The limit counts characters, not bytes: 64 two-byte characters take 128 bytes and pass whole.
  // Replacement characters count as well: 63 letters and a broken tail make 64, and 1000 stray
  // bytes come out as 64 replacements.
  const struct {
    std::string_view name;
    std::string sent;
    std::string want;
  } cases[] = {
      {"plain", "ana", "ana"},
      {"ill-formed", "a\xFF\xC3", "a\uFFFD\uFFFD"},
      {"long", std::string(1 << 20, 'x'), std::string(64, 'x')},
      {"long in two-byte characters", sesenta_y_cuatro_enies + "ñ", sesenta_y_cuatro_enies},
      {"stray continuation bytes", std::string(1000, '\x80'), [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\uFFFD";
         return s;
       }()},
      {"a character cut at the limit", std::string(63, 'x') + "\xE2\x82", std::string(63, 'x') + "\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto back = decode_sobre(a_bytes(Presencia{.nombre = c.sent}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<Presencia>(*back).nombre, c.want);
    // nombre_acotado alone must give the same text as the trip through bytes.
    EXPECT_EQ(nombre_acotado(c.sent), c.want);
  }
}
}  // namespace
