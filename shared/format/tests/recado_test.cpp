/*
 * Checks the encoding, validation and identity of errands, which consist of a body and a
 * signature. Serialising writes even an invalid body; reading back first decodes and then
 * validates, so malformed bytes and forbidden values give different errors.
 */
#include <gtest/gtest.h>

#include "format/recado/recado.hpp"
#include "hex.hpp"

namespace {
using namespace format::recado;
using format::Bytes;
using format::test::concat;
using format::test::hex;

TEST(Errand, encodes_the_worked_example) {
  const CuerpoRecado body{.nombre = "a.b", .numero = 1};
  const Recado recado{.cuerpo = body};
  const auto bytes = recado.serializar();
  ASSERT_TRUE(bytes.has_value());
  // One version byte, 32 zero bytes and nine more make 42; the destination index is the 02 at
  // offset 33, followed by the name's length and letters.
  const auto body_bytes = concat({hex("01"), Bytes(32, 0), hex("02 03 61 2E 62 00 01 00 00")});
  EXPECT_EQ(body_bytes.size(), 42u);
  EXPECT_EQ(*bytes, concat({body_bytes, Bytes(64, 0)}));
  EXPECT_TRUE(body.validar().has_value());
  EXPECT_EQ(Recado::deserializar(*bytes), recado);
}

// Version comes before number and number before name, shown by bodies with several faults. A name
// needs a dot with text on both sides; stars and double dots are allowed.
TEST(Errand, validates_in_order) {
  const struct {
    std::string_view name;
    CuerpoRecado body;
    std::optional<ErrorRecado> want;
  } cases[] = {
      {"version 2 first", {.version = 2, .nombre = "x", .numero = 0}, error::VersionDesconocida{.version = 2}},
      {"number before name", {.nombre = "x", .numero = 0}, error::NumeroCero{}},
      {"a.b", {.nombre = "a.b"}, std::nullopt},
      {"a.b.c", {.nombre = "a.b.c"}, std::nullopt},
      {"a..b", {.nombre = "a..b"}, std::nullopt},
      {"a*.b", {.nombre = "a*.b"}, std::nullopt},
      {".ab", {.nombre = ".ab"}, error::NombreInvalido{}},
      {"ab.", {.nombre = "ab."}, error::NombreInvalido{}},
      {"ab", {.nombre = "ab"}, error::NombreInvalido{}},
      {"empty", {.nombre = ""}, error::NombreInvalido{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Recado recado{.cuerpo = c.body, .firma = format::test::filled64(7)};
    const auto bytes = recado.serializar();
    ASSERT_TRUE(bytes.has_value());
    const auto back = Recado::deserializar(*bytes);
    if (c.want) {
      EXPECT_EQ(c.body.validar().error(), *c.want);
      EXPECT_EQ(back.error(), *c.want);
    } else {
      EXPECT_EQ(back, recado);
    }
  }
}

TEST(Errand, identifies_by_body_and_refuses_bad_encodings) {
  const Recado a{.cuerpo = {.destino = destino::Clave{.clave = format::test::filled32(5)}, .nombre = "a.b",
                            .datos = {1, 2}},
                 .firma = format::test::filled64(1)};
  Recado b = a;
  b.firma = format::test::filled64(2);
  // The id covers the body without the signature, so adding one data byte changes it but signing
  // again does not.
  EXPECT_EQ(a.id(), b.id());
  b.cuerpo.datos.push_back(3);
  EXPECT_NE(a.id(), b.id());
  Recado t = a;
  t.cuerpo.destino = destino::Texto{.texto = "cola"};
  EXPECT_EQ(Recado::deserializar(*t.serializar()), t);

  auto bytes = *Recado{.cuerpo = {.nombre = "a.b"}}.serializar();
  // Index 3 names no destination kind, so this is an encoding error.
  bytes[33] = 3;  // the destination index
  EXPECT_EQ(Recado::deserializar(bytes).error(), ErrorRecado{error::Codificacion{}});
  // Forty bytes are too few for the signature, and this is reported ahead of the zero version.
  EXPECT_EQ(Recado::deserializar(Bytes(40, 0)).error(), ErrorRecado{error::Codificacion{}});
}
}  // namespace
