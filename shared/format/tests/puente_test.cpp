/*
 * Exercises the bridge format: messages are cut into fragments with a 16-byte header, put together
 * again by an assembler, and carry requests or responses with their own layout. The assembler
 * keeps its progress between calls and writes payloads into the caller's buffer, so the order of
 * absorber calls decides each result. Numbers in these layouts are big-endian.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "format/cable/puente.hpp"
#include "hex.hpp"

namespace {
using namespace format::cable;
using format::Bytes;
using format::test::hex;

// The values step by 31 modulo 256, starting 7, 38, 69, so a misplaced piece shows: the second
// fragment starts at 1400, which is 120 bytes into the repeating pattern.
Bytes mensaje(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return m;
}

// Builds one fragment by hand, so the state tests can choose any index, count and kind, even
// combinations that cutting a message would not give. The buffer gets its header room first
// because the header writer works on a given span; the payload is appended afterwards.
Bytes fragmento(std::uint16_t tipo, std::uint64_t id, std::uint16_t indice, std::uint16_t total, Bytes carga = {}) {
  Bytes f(kCabeceraPuente);
  escribir_cabecera_puente(f, static_cast<std::uint8_t>(tipo), id, indice, total);
  f.insert(f.end(), carga.begin(), carga.end());
  return f;
}

TEST(BridgeHeader, has_the_documented_layout) {
  Bytes out(16);
  EXPECT_EQ(escribir_cabecera_puente(out, 1, 258, 0, 2), (format::Escritura{true, 16}));
  // The id 258 is 0x0102 and fills eight bytes; index 0 and count 2 take two bytes each at the
  // end.
  EXPECT_EQ(out, hex("50 52 00 01 00 00 00 00 00 00 01 02 00 00 00 02"));
  Bytes short_buffer(15, 0x11);
  // A buffer that is too small gets the needed size back and stays untouched, which the 0x11
  // filler shows.
  EXPECT_EQ(escribir_cabecera_puente(short_buffer, 1, 1, 0, 1), (format::Escritura{false, 16}));
  EXPECT_EQ(short_buffer, Bytes(15, 0x11));
}

// A payload holds at most 1400 bytes. An empty message still yields one fragment, made of the
// header alone, and 1401 bytes leave one byte for the second, 16 + 1 = 17.
TEST(BridgeCutting, sizes_fragments_at_the_boundaries) {
  const struct {
    std::size_t n;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {0, {16}},
      {1400, {1416}},
      {1401, {1416, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto f = trocear_puente(1, 9, mensaje(c.n));
    ASSERT_TRUE(f.has_value());
    std::vector<std::size_t> sizes;
    for (const auto& x : *f) sizes.push_back(x.size());
    EXPECT_EQ(sizes, c.sizes);
  }
  // 64 * 1400 = 89600 is the largest message; one more byte would need a 65th fragment.
  const auto full = trocear_puente(1, 9, mensaje(89600));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 64u);
  EXPECT_FALSE(trocear_puente(1, 9, mensaje(89601)).has_value());
}

TEST(BridgeAssembly, rebuilds_messages_byte_for_byte) {
  for (const std::size_t n : {0u, 1u, 1400u, 1401u, 5000u, 89600u}) {
    SCOPED_TRACE(n);
    const auto m = mensaje(n);
    const auto fragments = trocear_puente(2, 77, m);
    ASSERT_TRUE(fragments.has_value());
    ArmadorPuente armador;
    // The buffer has exactly the message size, so completing also proves that no spare room is
    // needed, even at zero bytes.
    Bytes out(n);
    Absorcion last;
    for (const auto& f : *fragments) last = armador.absorber(f, out);
    EXPECT_EQ(last, Absorcion{(absorcion::Completo{.tipo = 2, .id_mensaje = 77, .longitud = n})});
    EXPECT_EQ(out, m);
    EXPECT_FALSE(armador.activo);
  }
}

TEST(BridgeAssembly, survives_shuffled_and_duplicated_fragments) {
  const auto m = mensaje(4500);
  const auto fragments = *trocear_puente(1, 5, m);
  // The fixed seed makes the 50 streams the same on each run.
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // A stream with duplicates and reorderings, followed by the fragments in order: the assembler
    // refuses what is out of sequence and still completes the message from the in-order run.
    std::vector<Bytes> stream;
    for (int i = 0; i < 8; ++i) stream.push_back(fragments[rng() % fragments.size()]);
    // Index 0 starts afresh whatever state the random part left behind, so the ordered run can
    // always complete.
    stream.insert(stream.end(), fragments.begin(), fragments.end());
    ArmadorPuente armador;
    // Ten spare bytes make sure the reported length is that of the message, 4500, and not of the
    // buffer.
    Bytes out(m.size() + 10, 0);
    std::optional<absorcion::Completo> done;
    for (const auto& f : stream) {
      const auto r = armador.absorber(f, out);
      // The random part may complete the message too; the latest completion wins.
      if (const auto* c = std::get_if<absorcion::Completo>(&r)) done = *c;
    }
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->longitud, m.size());
    EXPECT_TRUE(std::equal(m.begin(), m.end(), out.begin()));
  }
}

TEST(BridgeAssembly, follows_the_state_rules) {
  const Bytes a(1400, 0xAA), b(10, 0xBB);
  Bytes out(5000, 0);
  ArmadorPuente armador;

  // Out of order while idle: refused; index 0 then starts normally.
  EXPECT_EQ(armador.absorber(fragmento(1, 1, 1, 2, b), out), Absorcion{absorcion::Rechazado{}});
  EXPECT_EQ(armador.absorber(fragmento(1, 1, 0, 2, a), out), Absorcion{absorcion::Pendiente{}});

  // Wrong kind or a too-short fragment leaves the assembly running.
  EXPECT_EQ(armador.absorber(fragmento(4, 1, 1, 2, b), out), Absorcion{absorcion::Rechazado{}});
  EXPECT_EQ(armador.absorber(Bytes(15, 0), out), Absorcion{absorcion::Rechazado{}});
  EXPECT_TRUE(armador.activo);
  // The two refusals cost nothing: index 1 is still accepted, and the length is 1400 + 10.
  EXPECT_EQ(armador.absorber(fragmento(1, 1, 1, 2, b), out),
            Absorcion{(absorcion::Completo{.tipo = 1, .id_mensaje = 1, .longitud = 1410})});

  // The same fragment twice abandons the assembly; later fragments are refused until index 0.
  ArmadorPuente twice;
  EXPECT_EQ(twice.absorber(fragmento(1, 2, 0, 3, a), out), Absorcion{absorcion::Pendiente{}});
  // Index 0 is the exception among repeats, since it simply restarts the message and stays
  // pending.
  EXPECT_EQ(twice.absorber(fragmento(1, 2, 0, 3, a), out), Absorcion{absorcion::Pendiente{}});
  EXPECT_EQ(twice.absorber(fragmento(1, 2, 1, 3, a), out), Absorcion{absorcion::Pendiente{}});
  // Index 2 was due, so the repeated index 1 is refused and ends the assembly. Even the right
  // index 2 then comes too late.
  EXPECT_EQ(twice.absorber(fragmento(1, 2, 1, 3, a), out), Absorcion{absorcion::Rechazado{}});
  EXPECT_FALSE(twice.activo);
  EXPECT_EQ(twice.absorber(fragmento(1, 2, 2, 3, b), out), Absorcion{absorcion::Rechazado{}});

  // A count of 65 abandons; another message's index 0 restarts.
  ArmadorPuente restart;
  EXPECT_EQ(restart.absorber(fragmento(1, 3, 0, 3, a), out), Absorcion{absorcion::Pendiente{}});
  EXPECT_EQ(restart.absorber(fragmento(1, 3, 1, 65, a), out), Absorcion{absorcion::Rechazado{}});
  EXPECT_FALSE(restart.activo);
  EXPECT_EQ(restart.absorber(fragmento(1, 3, 0, 3, a), out), Absorcion{absorcion::Pendiente{}});
  EXPECT_EQ(restart.absorber(fragmento(2, 4, 0, 2, b), out), Absorcion{absorcion::Pendiente{}});
  // Message 4 has replaced the unfinished message 3, whose next fragment no longer fits.
  EXPECT_EQ(restart.id_mensaje, 4u);
  EXPECT_EQ(restart.absorber(fragmento(1, 3, 1, 3, a), out), Absorcion{absorcion::Rechazado{}});
}

// The 1500 bytes split into 1400 and 100. Room is checked as each fragment arrives, so a buffer of
// 1499 takes the first and fails on the second, which also ends the assembly.
TEST(BridgeAssembly, reports_no_room_without_copying) {
  const auto m = mensaje(1500);
  const auto fragments = *trocear_puente(1, 8, m);
  {
    ArmadorPuente armador;
    Bytes exact(1500);
    armador.absorber(fragments[0], exact);
    EXPECT_TRUE(std::holds_alternative<absorcion::Completo>(armador.absorber(fragments[1], exact)));
  }
  ArmadorPuente armador;
  Bytes short_out(1499, 0x55);
  EXPECT_EQ(armador.absorber(fragments[0], short_out), Absorcion{absorcion::Pendiente{}});
  EXPECT_EQ(armador.absorber(fragments[1], short_out), Absorcion{absorcion::SinEspacio{}});
  EXPECT_FALSE(armador.activo);
  // The first 1400 bytes were rightly overwritten; the filler behind them proves that nothing of
  // the second fragment was copied.
  EXPECT_TRUE(std::all_of(short_out.begin() + 1400, short_out.end(), [](std::uint8_t b) { return b == 0x55; }));
}

TEST(BridgeRequest, writes_and_reads_its_layout) {
  Bytes out(5);
  // The smallest request is a kind byte and two 2-byte text lengths.
  EXPECT_EQ(escribir_solicitud_puente(out, {.tipo = 3}), (format::Escritura{true, 5}));
  EXPECT_EQ(out, hex("03 00 00 00 00"));

  const Bytes carga{9, 8, 7};
  const SolicitudPuente s{.tipo = 2, .primero = "ab", .segundo = "ñ", .carga = carga};
  Bytes small(5);
  // 5 + 2 + 2 + 3 = 12, as "ñ" counts as two bytes. The failed call still reports the size to
  // provide.
  EXPECT_EQ(escribir_solicitud_puente(small, s), (format::Escritura{false, 12}));
  Bytes buf(12);
  EXPECT_EQ(escribir_solicitud_puente(buf, s), (format::Escritura{true, 12}));
  EXPECT_EQ(buf, hex("02 0002 6162 0002 C3B1 090807"));
  const auto read = leer_solicitud_puente(buf);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->primero, "ab");
  EXPECT_EQ(read->segundo, "ñ");
  EXPECT_EQ(Bytes(read->carga.begin(), read->carga.end()), carga);

  const std::string huge(65536, 'x');
  // A length of 65536 does not fit in 16 bits, so the reported size is 0: no larger buffer would
  // help.
  EXPECT_EQ(escribir_solicitud_puente(buf, {.tipo = 1, .primero = huge}), (format::Escritura{false, 0}));

  // The cut texts declare more bytes than remain, while the last case has correct lengths but
  // holds FF, which never occurs in UTF-8.
  const struct {
    std::string_view name;
    Bytes bytes;
  } bad[] = {
      {"kind 0", hex("00 0000 0000")},
      {"kind 6", hex("06 0000 0000")},
      {"short", hex("01 0000 00")},
      {"first text cut", hex("01 0003 6162")},
      {"second text cut", hex("01 0000 0002 61")},
      {"bad utf-8", hex("01 0001 FF 0000")},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(leer_solicitud_puente(c.bytes).has_value());
  }
}

TEST(BridgeResponse, writes_and_reads_its_layout) {
  const auto ok = leer_respuesta_puente(hex("00 C8 00 00"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->estado, 200);
  EXPECT_TRUE(ok->texto.empty());
  EXPECT_TRUE(ok->carga.empty());

  const Bytes carga{1};
  Bytes buf(8);
  EXPECT_EQ(escribir_respuesta_puente(buf, {.estado = 404, .texto = "no", .carga = carga}),
            (format::Escritura{true, 7}));
  // The payload has no length of its own and runs to the end of the input, so a reader must be
  // given the 7 bytes written, not the whole 8-byte buffer.
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 7), hex("0194 0002 6E6F 01"));
  // The refusals are a text of 3 bytes with one present, a header of three bytes instead of four,
  // and a text that is not UTF-8.
  EXPECT_FALSE(leer_respuesta_puente(hex("00 C8 00 03 61")).has_value());
  EXPECT_FALSE(leer_respuesta_puente(hex("00 C8 00")).has_value());
  EXPECT_FALSE(leer_respuesta_puente(hex("00 C8 00 01 C0")).has_value());
}
}  // namespace
