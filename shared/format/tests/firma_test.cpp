/*
 * Checks the encodings of revocation overlays, signed notebooks and capability grants by comparing
 * literal bytes and reading records back. Encoded integers may take a varying number of bytes,
 * whereas the message to be signed uses fixed widths, so the same number looks different in each.
 */
#include <gtest/gtest.h>

#include "format/firma/concesion_capacidad.hpp"
#include "format/firma/cuaderno_firmado.hpp"
#include "format/firma/revocacion.hpp"
#include "format/grafo/mensajes.hpp"
#include "hex.hpp"

namespace {
using namespace format::firma;
using format::Bytes;
using format::Fallo;
using format::test::concat;
using format::test::filled32;
using format::test::filled64;
using format::test::hex;

TEST(RevocationOverlay, encodes_and_checks_its_version) {
  EXPECT_EQ(OverlayRevocacion{}.serializar(), hex("01 00"));
  EXPECT_EQ(OverlayRevocacion::deserializar(hex("01 00")), OverlayRevocacion{});
  // Writing does not check the version; the refusal comes when the bytes are read back.
  EXPECT_EQ(OverlayRevocacion::deserializar(*OverlayRevocacion{.version = 2}.serializar()).error(),
            Fallo{"overlay_revocacion :: version de format desconocida"});

  const RevocacionFirmada bare{.clave = filled32(0x42), .codigo = 255, .desde = 0};
  const auto one = OverlayRevocacion{.revocaciones = {bare}}.serializar();
  ASSERT_TRUE(one.has_value());
  // After version and count come the key, the code as one raw byte (a varint would turn 255 into
  // FF 01), then zeros for the start, the absent end and the empty signature list.
  EXPECT_EQ(*one, concat({hex("01 01"), Bytes(32, 0x42), hex("FF 00 00 00")}));

  const OverlayRevocacion full{.revocaciones = {
                                   bare,
                                   {.clave = filled32(1), .codigo = 3, .desde = 10, .hasta = 20,
                                    .firmas = {{.firmante = filled32(2), .firma = filled64(3)}}},
                               }};
  EXPECT_EQ(OverlayRevocacion::deserializar(*full.serializar()), full);
  // The count promises one revocation but no bytes follow.
  EXPECT_EQ(OverlayRevocacion::deserializar(hex("01 01")).error(),
            Fallo{"overlay_revocacion :: deserializacion fallida"});
}

TEST(SignedRecords, have_fixed_sizes_and_varint_fields) {
  const CuadernoFirmado cuaderno{.referencia_a = filled32(1), .referencia_b = filled32(2), .firma = filled64(3)};
  const auto bytes = cuaderno.serializar();
  // Two 32-byte references and a 64-byte signature, with no version or length between them.
  // Dropping a single byte therefore makes decoding fail.
  ASSERT_EQ(bytes->size(), 128u);
  EXPECT_EQ(CuadernoFirmado::deserializar(*bytes), cuaderno);
  EXPECT_EQ(CuadernoFirmado::deserializar(Bytes(bytes->begin(), bytes->end() - 1)).error(),
            Fallo{"cuaderno_firmado :: deserializacion fallida"});

  const ConcesionCapacidad grant{.referencia_a = filled32(5), .capacidad = 300, .firmante = filled32(6)};
  const auto g = grant.serializar();
  // 300 as a varint: the low seven bits are 0x2C, plus the continuation bit gives AC, and 300 >> 7
  // leaves 02.
  EXPECT_EQ(Bytes(g->begin() + 32, g->begin() + 34), hex("AC 02"));
  EXPECT_EQ(ConcesionCapacidad::deserializar(*g), grant);
  const auto message = format::grafo::mensaje_capacidad(grant.referencia_a, grant.capacidad);
  // In the signed message the same 300 is four little-endian bytes, 0x012C written as 2C 01 00 00.
  EXPECT_EQ(Bytes(message.end() - 4, message.end()), hex("2C 01 00 00"));
  EXPECT_EQ(ConcesionCapacidad::deserializar(hex("00")).error(),
            Fallo{"concesion_capacidad :: deserializacion fallida"});
}
}  // namespace
