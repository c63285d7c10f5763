/*
 * Pins down when three kinds of grant apply, which errors faulty ones give, and which bytes go
 * into the messages and encodings. Fabric grants read a trailing star as a prefix pattern and are
 * validated when read back; agent grants compare patterns literally and answer with a mask; unit
 * grants are checked for layout alone. Grants are built in memory, serialised and read back, while
 * literal bytes and sizes fix the agent and unit messages. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "format/agente/concesion_agente.hpp"
#include "format/concesion_tejido/concesion_tejido.hpp"
#include "format/concesion_tejido/patron.hpp"
#include "format/unidad/concesion_unidad.hpp"
#include "hex.hpp"

namespace {
using namespace format::concesion_tejido;
using format::Bytes;
using format::Fallo;
using format::test::filled32;
using format::test::hex;

// Coverage and form are separate questions: ".*" covers ".x" and the empty pattern covers the
// empty name, yet both are badly formed, so a match does not prove a pattern valid. In "svc.*" at
// least one byte must follow the dot, which is why "svc." is not covered.
TEST(FabricPattern, covers_and_is_well_formed_as_tabled) {
  const struct {
    std::string_view patron, nombre;
    bool cubre;
  } coverage[] = {
      {"svc.*", "svc.a", true}, {"svc.*", "svc.a.b", true}, {"svc.*", "svc.", false},
      {"svc.*", "svc", false},  {"svc.*", "svcx.a", false}, {"a.b", "a.b", true},
      {"a.b", "a.bc", false},   {"*", "", true},            {".*", ".x", true},
      {"", "", true},
  };
  for (const auto& c : coverage) {
    SCOPED_TRACE(std::string(c.patron) + " / " + std::string(c.nombre));
    EXPECT_EQ(patron_cubre(c.patron, c.nombre), c.cubre);
  }
  const struct {
    std::string_view patron;
    bool ok;
  } forms[] = {
      {"*", true},  {"svc.*", true}, {"svc.sub.*", false}, {".*", false}, {"a*.*", false}, {"a.b", true},
      {"a.b.c", true}, {"a..b", true}, {"", false}, {"a", false}, {".a", false}, {"a.", false}, {"a*.b", false},
  };
  for (const auto& c : forms) {
    SCOPED_TRACE(c.patron);
    EXPECT_EQ(patron_bien_formado(c.patron), c.ok);
  }
}

// The first case breaks version, window and pattern together and must report the version. A window
// with equal ends, 5 to 5, already counts as empty.
TEST(FabricGrant, validates_in_order) {
  const struct {
    std::string_view name;
    CuerpoConcesion body;
    std::optional<ErrorConcesion> want;
  } cases[] = {
      {"version 2", {.version = 2, .patron = "", .desde = 9, .hasta = 1}, error::VersionDesconocida{.version = 2}},
      {"empty window", {.patron = "*", .desde = 5, .hasta = 5}, error::VentanaVacia{}},
      {"bad pattern", {.patron = ".*", .desde = 5, .hasta = 6}, error::PatronInvalido{}},
      {"valid", {.patron = "*", .desde = 5, .hasta = 6}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = c.body.validar();
    if (c.want) {
      // Stops the test if validation passed, because error() may not be called on a result that
      // holds a value.
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), *c.want);
    } else {
      EXPECT_TRUE(v.has_value());
    }
    // Serialising writes the grant as it is; reading it back validates.
    const ConcesionTejido grant{.cuerpo = c.body};
    const auto bytes = grant.serializar();
    ASSERT_TRUE(bytes.has_value());
    const auto back = ConcesionTejido::deserializar(*bytes);
    if (c.want) {
      EXPECT_EQ(back.error(), *c.want);
    } else {
      EXPECT_EQ(back, grant);
    }
  }
  // Two bytes cannot hold even the 64-byte signature, so decoding fails before any field is
  // validated.
  EXPECT_EQ(ConcesionTejido::deserializar(hex("01 00")).error(), ErrorConcesion{error::Codificacion{}});
}

TEST(FabricGrant, permits_inside_its_window_and_identifies_by_body) {
  const CuerpoConcesion body{.beneficiario = filled32(1), .patron = "svc.*", .desde = 10, .hasta = 20};
  // The window includes its start and excludes its end: 10 and 19 are permitted, 9 and 20 are not.
  EXPECT_TRUE(body.permite(filled32(1), "svc.a", 10));
  EXPECT_TRUE(body.permite(filled32(1), "svc.a", 19));
  EXPECT_FALSE(body.permite(filled32(1), "svc.a", 20));
  EXPECT_FALSE(body.permite(filled32(1), "svc.a", 9));
  EXPECT_FALSE(body.permite(filled32(2), "svc.a", 15));
  EXPECT_FALSE(body.permite(filled32(1), "svc", 15));

  const ConcesionTejido a{.cuerpo = body, .firma = format::test::filled64(1)};
  const ConcesionTejido b{.cuerpo = body, .firma = format::test::filled64(2)};
  // The signature stays out of the id, so signing the same body again keeps it, while moving the
  // end from 20 to 21 changes it.
  EXPECT_EQ(a.id(), b.id());
  ConcesionTejido c = a;
  c.cuerpo.hasta = 21;
  EXPECT_NE(a.id(), c.id());
}

TEST(AgentGrant, grants_nine_bits_for_exact_or_star_patterns) {
  using format::agente::ConcesionAgente;
  const ConcesionAgente open{.patron = "*", .mascara = 0xFFFFFFFF, .desde = 100};
  EXPECT_EQ(open.concede("x", 99), 0u);
  // The answer keeps the low nine bits of the mask, 0xFFFFFFFF becoming 0x1FF. Without an end the
  // grant holds up to the largest time.
  EXPECT_EQ(open.concede("x", 100), 0x1FFu);
  EXPECT_EQ(open.concede("x", ~0ULL), 0x1FFu);
  const ConcesionAgente exact{.patron = "svc.*", .mascara = 0x3, .desde = 0, .hasta = 5};
  // Unlike in fabric grants, "svc.*" is plain text here and matches just the name "svc.*".
  EXPECT_EQ(exact.concede("svc.a", 1), 0u);
  EXPECT_EQ(exact.concede("svc.*", 1), 3u);
  EXPECT_EQ(exact.concede("svc.*", 5), 0u);

  const auto m = format::agente::mensaje_concesion_agente("", 0x01020304, "", 7, std::nullopt);
  // 21 prefix bytes, two 4-byte lengths, a 4-byte mask, an 8-byte start and a 1-byte marker for
  // the absent end make 42.
  ASSERT_EQ(m.size(), 42u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 21), (format::test::concat({format::test::ascii("orbanite-agent-grant"), hex("01")})));
  EXPECT_EQ(Bytes(m.begin() + 21, m.end()), hex("00000000 04030201 00000000 0700000000000000 00"));
  // Three text bytes and an 8-byte end are added to the empty message: 42 + 3 + 8 = 53.
  EXPECT_EQ((ConcesionAgente{.patron = "ab", .agente = "c", .hasta = 1}.mensaje().size()), 53u);

  const ConcesionAgente full{.patron = "p", .mascara = 9, .agente = "a", .desde = 1, .hasta = 2,
                             .firmante = filled32(3)};
  EXPECT_EQ(ConcesionAgente::deserializar(*full.serializar()), full);
  EXPECT_EQ(ConcesionAgente::deserializar(hex("01")).error(), Fallo{"concesion_agente :: deserializacion fallida"});
}

TEST(UnitGrant, has_its_signing_message_and_encoding) {
  using format::unidad::ConcesionUnidad;
  // Here the prefix takes 20 bytes: 20 + 4 + 4 + 8 + 1 + 8 = 45 with an end. Three letters without
  // an end give 40.
  EXPECT_EQ(format::unidad::mensaje_concesion_unidad("", 1, 2, 3).size(), 45u);
  EXPECT_EQ(format::unidad::mensaje_concesion_unidad("abc", 1, 2, std::nullopt).size(), 40u);
  const auto m = ConcesionUnidad{.unidad = "u", .mascara = 0xFFFFFFFF, .desde = 1}.mensaje();
  // The mask is written whole, with no cut to nine bits.
  EXPECT_EQ(Bytes(m.begin() + 20, m.end()), hex("01000000 75 FFFFFFFF 0100000000000000 00"));
  const ConcesionUnidad grant{.unidad = "disco", .mascara = 5, .desde = 1, .hasta = 9, .firma = format::test::filled64(4)};
  EXPECT_EQ(ConcesionUnidad::deserializar(*grant.serializar()), grant);
  EXPECT_EQ(ConcesionUnidad::deserializar(hex("05 61")).error(), Fallo{"concesion_unidad :: deserializacion fallida"});
}
}  // namespace
