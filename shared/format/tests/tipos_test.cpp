/*
 * Checks the stored records, the epoch seal and the service class names. Records are compared with
 * literal bytes or read back, and broken inputs must give a fixed text for each record type.
 * Version checks differ by type: configurations, manifests and channels refuse unknown versions,
 * while superblocks decode with whatever version they carry. The seal's message and hash leave out
 * its signature.
 */
#include <gtest/gtest.h>

#include "format/cable/hash.hpp"
#include "format/tipos/canal.hpp"
#include "format/tipos/clase_servicio.hpp"
#include "format/tipos/configuracion.hpp"
#include "format/tipos/manifiesto.hpp"
#include "format/tipos/objeto.hpp"
#include "format/tipos/superbloque.hpp"
#include "hex.hpp"

namespace {
using namespace format::tipos;
using format::Bytes;
using format::Fallo;
using format::test::hex;

// Writes a channel by hand because serializar refuses names over 64 bytes, which the reading tests
// need. Version and name length take one byte each, so both must stay below 128 to be valid
// varints.
Bytes canal_bytes(std::uint32_t version, std::size_t name_length) {
  Bytes b{static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(name_length)};
  b.insert(b.end(), name_length, 'n');
  b.insert(b.end(), 32, 0x11);
  b.push_back(0);  // no roots
  return b;
}

TEST(StorageRecords, encode_exact_bytes_and_round_trip) {
  const Configuracion config{.version = 1, .numero = 0};
  const auto encoded = config.serializar();
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(*encoded, format::test::concat({hex("01 00"), Bytes(20, 0)}));
  EXPECT_EQ(Configuracion::deserializar(*encoded), config);

  // Two zero counts, one for the data and one for the links.
  EXPECT_EQ(Objeto{}.serializar(), hex("00 00"));
  const Objeto objeto{.datos = {1, 2, 3}, .enlaces = {format::test::filled32(4), format::test::filled32(5)}};
  EXPECT_EQ(Objeto::deserializar(*objeto.serializar()), objeto);

  const Manifiesto manifiesto{.entradas = {EntradaApp{.nombre = "app",
                                                      .referencia_a = format::test::filled32(7),
                                                      .numero_c = 300,
                                                      .referencia_b = format::test::filled32(8),
                                                      .numero_g = 1}},
                              .referencia_c = format::test::filled32(9)};
  EXPECT_EQ(Manifiesto::deserializar(*manifiesto.serializar()), manifiesto);

  const ManifiestoFirmado firmado{.referencia_a = format::test::filled32(1), .firma = format::test::filled64(2)};
  EXPECT_EQ(ManifiestoFirmado::deserializar(*firmado.serializar()), firmado);

  // Version 99 must survive the round trip, as the superblock leaves judging it to the caller.
  SuperBloque sb{.marca = {'T', 'O', 'L', 'V', 0, 0, 0, 0}, .version = 99, .numero_a = 1};
  sb.sello = SelloEpoca{.numero_a = 3, .referencia_c = format::test::filled32(6), .firma = format::test::filled64(7)};
  EXPECT_EQ(SuperBloque::deserializar(*sb.serializar()), sb);
}

TEST(StorageRecords, check_versions_and_channel_names) {
  const struct {
    std::string_view name;
    std::expected<Bytes, Fallo> encoded;
    // Each lambda reduces its own record type to an optional error, which lets different types
    // share one table.
    std::function<std::optional<Fallo>(const Bytes&)> decode;
    std::string_view want;
  } cases[] = {
      {"configuration version 2", Configuracion{.version = 2}.serializar(),
       [](const Bytes& b) -> std::optional<Fallo> {
         const auto r = Configuracion::deserializar(b);
         return r ? std::nullopt : std::optional(r.error());
       },
       "configuracion :: version de format desconocida"},
      {"manifest version 6", Manifiesto{.version = 6}.serializar(),
       [](const Bytes& b) -> std::optional<Fallo> {
         const auto r = Manifiesto::deserializar(b);
         return r ? std::nullopt : std::optional(r.error());
       },
       "manifiesto :: version de format desconocida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.encoded.has_value());
    // A successful decode gives an empty optional, which differs from every error and so fails the
    // check.
    EXPECT_EQ(c.decode(*c.encoded), Fallo{c.want});
  }

  // 64 bytes is the longest name accepted, both when writing and when reading.
  const Canal ok{.nombre = std::string(64, 'c')};
  EXPECT_EQ(Canal::deserializar(*ok.serializar()), ok);
  EXPECT_EQ(Canal{.nombre = std::string(65, 'c')}.serializar().error(), Fallo{"canal :: nombre demasiado largo"});
  // Reading has its own text for a long name, different from the one for writing.
  EXPECT_EQ(Canal::deserializar(canal_bytes(1, 65)).error(), Fallo{"canal :: nombre excede el techo"});
  // Both version and name are wrong here, and the version is reported.
  EXPECT_EQ(Canal::deserializar(canal_bytes(2, 65)).error(), Fallo{"canal :: version de format desconocida"});
  // The limit counts bytes: 33 two-byte letters are 66 bytes.
  std::string enes;
  for (int i = 0; i < 33; ++i) enes += "ñ";
  // Counted as letters, 33 would pass under the limit of 64.
  EXPECT_EQ(Canal{.nombre = enes}.serializar().error(), Fallo{"canal :: nombre demasiado largo"});
}

TEST(StorageRecords, decoding_failures_give_the_fixed_texts) {
  EXPECT_EQ(SuperBloque::deserializar(hex("00")).error(), Fallo{"superbloque :: deserializacion fallida"});
  EXPECT_EQ(Configuracion::deserializar(hex("01 00 00")).error(), Fallo{"configuracion :: deserializacion fallida"});
  // Five data bytes are announced but one follows.
  EXPECT_EQ(Objeto::deserializar(hex("05 01")).error(), Fallo{"objeto :: deserializacion fallida"});
  // The data is empty and the link count is the varint for 0xFFFFFFFF. Decoding must end in an
  // error for want of bytes, whatever the count claims.
  EXPECT_EQ(Objeto::deserializar(hex("00 FF FF FF FF 0F")).error(), Fallo{"objeto :: deserializacion fallida"});
  EXPECT_EQ(ManifiestoFirmado::deserializar(Bytes(127, 0)).error(),
            Fallo{"manifiesto_firmado :: deserializacion fallida"});
  EXPECT_EQ(Manifiesto::deserializar(hex("07 01 01 FF")).error(), Fallo{"manifiesto :: deserializacion fallida"});
  EXPECT_EQ(Canal::deserializar(hex("01 01 C0")).error(), Fallo{"canal :: deserializacion fallida"});
  // Trailing bytes are ignored, any superblock mark and version decode.
  auto sb = SuperBloque{.marca = {1, 2, 3, 4, 5, 6, 7, 8}, .version = 0xFFFFFFFF}.serializar();
  sb->push_back(0xEE);
  EXPECT_TRUE(SuperBloque::deserializar(*sb).has_value());
}

TEST(EpochSeal, signs_a_fixed_message_without_the_signature) {
  SelloEpoca sello{.numero_a = 0x0102030405060708ULL, .numero_b = 2, .referencia_a = format::test::filled32(0xA1),
                   .numero_c = 3, .referencia_b = format::test::filled32(0xB2),
                   .referencia_c = format::test::filled32(0xC3), .firma = format::test::filled64(1)};
  const auto m = sello.mensaje();
  // 19 prefix bytes, three 8-byte numbers and three 32-byte references: 19 + 24 + 96 = 139.
  ASSERT_EQ(m.size(), 139u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 19), format::test::concat({format::test::ascii("nuro::sello-epoca"), hex("01 00")}));
  EXPECT_EQ(Bytes(m.begin() + 19, m.begin() + 27), hex("0807060504030201"));
  // Offsets follow from the fixed widths: 19 + 8 + 8 = 35, then 35 + 32 = 67 for the third number,
  // and 67 + 8 = 75 for the second reference.
  EXPECT_EQ(m[35], 0xA1);
  EXPECT_EQ(m[67], 3);
  EXPECT_EQ(m[75], 0xB2);
  EXPECT_EQ(m[138], 0xC3);
  EXPECT_EQ(sello.hash(), format::cable::hash(m));
  const auto before = sello.hash();
  // Replacing the signature must change neither message nor hash, since the message is what gets
  // signed.
  sello.firma = format::test::filled64(9);
  EXPECT_EQ(sello.mensaje(), m);
  EXPECT_EQ(sello.hash(), before);
}

TEST(ServiceClass, names_exactly_the_five_classes) {
  EXPECT_EQ(nombre_de_clase_servicio(0x800), "tz");
  EXPECT_EQ(nombre_de_clase_servicio(0x1000), "syslog");
  // A value must equal a class exactly: 0x300 contains the bit of "tls-certs", 0x200, but has
  // another bit set and gets no name.
  for (const std::uint32_t v : {0x300u, 0u, 0x80u, 0x2000u}) EXPECT_FALSE(nombre_de_clase_servicio(v).has_value());
  EXPECT_EQ(clase_servicio_desde_nombre("tls-certs"), 0x200u);
  // Names are compared as they stand, without folding case or trimming spaces.
  EXPECT_FALSE(clase_servicio_desde_nombre("DNS").has_value());
  EXPECT_FALSE(clase_servicio_desde_nombre(" dns").has_value());
}
}  // namespace
