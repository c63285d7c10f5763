/*
 * Fixes the byte layouts of trees, conflicts, cells and messages to be signed, along with the
 * links that tree and conflict objects expose. Building an object yields both its encoded data and
 * the hashes it refers to, in the same order, so the tests compare the two together. Reading back
 * is where versions are checked, and conflicts also check their term count when the object is
 * built.
 */
#include <gtest/gtest.h>

#include "format/grafo/arbol.hpp"
#include "format/grafo/celdas.hpp"
#include "format/grafo/conflicto.hpp"
#include "format/grafo/mensajes.hpp"
#include "hex.hpp"

namespace {
using namespace format::grafo;
using format::Bytes;
using format::Fallo;
using format::test::concat;
using format::test::filled32;
using format::test::hex;
using format::test::of;

TEST(TreeObject, sorts_entries_by_name_bytes) {
  const auto empty = objeto_arbol({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->datos, hex("01 00"));
  EXPECT_TRUE(empty->enlaces.empty());

  const auto h1 = filled32(1), h2 = filled32(2);
  // The entries go in as b, a and come out as a, b, in data and links alike. Each takes a length,
  // one letter, a mode and 32 hash bytes, so the size is 2 + 2 * 35 = 72.
  const auto obj = objeto_arbol({{.nombre = "b", .modo = ModoEntrada::Archivo, .objeto = h2},
                                 {.nombre = "a", .modo = ModoEntrada::Ejecutable, .objeto = h1}});
  ASSERT_TRUE(obj.has_value());
  EXPECT_EQ(obj->enlaces, (std::vector{h1, h2}));
  EXPECT_EQ(obj->datos, concat({hex("01 02 01 61 01"), of(h1), hex("01 62 00"), of(h2)}));
  EXPECT_EQ(obj->datos.size(), 72u);

  const auto order = objeto_arbol({{.nombre = "ab", .objeto = filled32(3)},
                                   {.nombre = "a", .objeto = filled32(4)},
                                   {.nombre = "B", .objeto = filled32(5)},
                                   {.nombre = "a", .objeto = filled32(6)}});
  // Bytes decide, not letters: "B" (0x42) precedes "a" (0x61), and "a" precedes its extension
  // "ab". The two entries named "a" are both kept, in input order.
  EXPECT_EQ(order->enlaces, (std::vector{filled32(5), filled32(4), filled32(6), filled32(3)}));
}

TEST(TreeRecord, checks_modes_and_version) {
  const Arbol arbol{.entradas = {{.nombre = "x", .modo = ModoEntrada::Submodulo, .objeto = filled32(1)}}};
  auto bytes = *arbol.serializar();
  EXPECT_EQ(Arbol::deserializar(bytes), arbol);
  // Offset 4 follows the version, the count, the name length and the single letter.
  bytes[4] = 5;  // the mode index
  EXPECT_EQ(Arbol::deserializar(bytes).error(), Fallo{"arbol :: deserializacion fallida"});
  EXPECT_EQ(Arbol::deserializar(*Arbol{.version = 2}.serializar()).error(),
            Fallo{"arbol :: version de format desconocida"});
}

TEST(ConflictValue, keeps_the_odd_invariant) {
  const TerminoConflicto t0{.modo = ModoEntrada::Enlace, .objeto = filled32(0xA0)};
  const TerminoConflicto t2{.modo = ModoEntrada::Arbol, .objeto = filled32(0xA2)};
  const auto v = ValorConflictuado::de_tres(t0, std::nullopt, t2);
  const auto bytes = v.serializar();
  ASSERT_TRUE(bytes.has_value());
  // The first argument lands in the second list, and the other two form the first list. An absent
  // term is a lone 00; a present one is 01, its mode and its hash.
  EXPECT_EQ(*bytes, concat({hex("01 02 00 01 03"), of(t2.objeto), hex("01 01 02"), of(t0.objeto)}));
  EXPECT_EQ(ValorConflictuado::deserializar(*bytes), v);

  const auto obj = objeto_conflicto(v);
  ASSERT_TRUE(obj.has_value());
  // Links follow the encoded order, and the absent term adds none.
  EXPECT_EQ(obj->enlaces, (std::vector{t2.objeto, t0.objeto}));
  EXPECT_EQ(obj->datos, *bytes);

  // Two plus two terms make an even total, whereas de_tres yields two plus one. Serialising still
  // writes this value, so both building the object and reading the bytes must refuse it.
  const ValorConflictuado even{.primeros = {t0, t2}, .segundos = {t0, t2}};
  EXPECT_EQ(objeto_conflicto(even).error(), Fallo{"conflicto :: invariante impar violado"});
  EXPECT_EQ(ValorConflictuado::deserializar(*even.serializar()).error(), Fallo{"conflicto :: invariante impar violado"});
  // Three absent terms still count as three, so the value is valid and just has no links.
  EXPECT_TRUE(objeto_conflicto(ValorConflictuado::de_tres(std::nullopt, std::nullopt, std::nullopt))->enlaces.empty());

  ValorConflictuado v2 = v;
  v2.version = 2;
  // Building the object accepts version 2; reading it back does not.
  EXPECT_TRUE(objeto_conflicto(v2).has_value());
  EXPECT_EQ(ValorConflictuado::deserializar(*v2.serializar()).error(),
            Fallo{"conflicto :: version de format desconocida"});
}

TEST(Cells, encode_as_a_bare_sequence) {
  // The sequence starts with its count and carries no version byte.
  EXPECT_EQ(deserializar_celdas(hex("00")), std::vector<CeldaNuro>{});
  const std::vector<CeldaNuro> cells{{.numero = 1, .referencia_a = filled32(1), .entero = -5, .bandera = true},
                                     {.numero = 2, .referencia_b = filled32(2)}};
  const auto bytes = serializar_celdas(cells);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(deserializar_celdas(*bytes), cells);
  // One cell is announced but cannot be decoded, so the call returns an error and no cells.
  auto bad = concat({hex("01 00"), Bytes(32, 0), hex("00 00 02")});
  EXPECT_EQ(deserializar_celdas(bad).error(), Fallo{"celdas :: deserializacion fallida"});
}

TEST(SigningMessages, have_fixed_layouts) {
  EXPECT_EQ(mensaje_a_firmar({}, 1, filled32(7)).size(), 40u);
  // The content goes first without a length, then the number as eight little-endian bytes, then
  // the 32-byte value.
  EXPECT_EQ(mensaje_a_firmar(hex("AA BB"), 0x0102, filled32(7)),
            concat({hex("AA BB 02 01 00 00 00 00 00 00"), of(filled32(7))}));
  const auto cap = mensaje_capacidad(filled32(1), 300);
  EXPECT_EQ(Bytes(cap.begin() + 32, cap.end()), hex("2C 01 00 00"));

  const auto rot = mensaje_rotacion_clave(filled32(1), filled32(2), 5);
  // 19 prefix bytes, two keys of 32 and an 8-byte number: 19 + 64 + 8 = 91.
  ASSERT_EQ(rot.size(), 91u);
  EXPECT_EQ(Bytes(rot.begin(), rot.begin() + 19), concat({format::test::ascii("trusk-key-rotation"), hex("01")}));
  EXPECT_EQ(Bytes(rot.end() - 8, rot.end()), hex("05 00 00 00 00 00 00 00"));

  const auto without = mensaje_revocacion_clave(filled32(3), 9, 1, std::nullopt);
  const auto with = mensaje_revocacion_clave(filled32(3), 9, 1, 2);
  EXPECT_EQ(without.size(), 59u);
  EXPECT_EQ(with.size(), 67u);
  EXPECT_EQ(Bytes(without.begin(), without.begin() + 17), concat({format::test::ascii("trusk-revocation"), hex("01")}));
  // The code sits behind the 17-byte prefix and the 32-byte key, 17 + 32 = 49.
  EXPECT_EQ(without[49], 9);
  EXPECT_EQ(without.back(), 0x00);
  // A present end is 01 plus eight bytes, against a lone 00 when absent, hence 67 bytes instead of
  // 59.
  EXPECT_EQ(Bytes(with.end() - 9, with.end()), hex("01 02 00 00 00 00 00 00 00"));
}
}  // namespace
