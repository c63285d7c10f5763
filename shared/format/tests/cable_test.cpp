#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "format/cable/cabecera.hpp"
#include "format/cable/hash.hpp"
#include "hex.hpp"

namespace {
using namespace format::cable;
using format::test::hex;

TEST(CableHash, is_blake3_and_the_same_on_every_thread) {
  const auto abc = format::test::ascii("abc");
  const auto want = hex("6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(format::test::of(hash(abc)), want);
  std::vector<format::Bytes32> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &abc] { r = hash(abc); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, hash(abc));
}

TEST(CableHeader, writes_twelve_big_endian_bytes_or_asks_for_them) {
  format::Bytes eleven(11, 0xEE);
  EXPECT_EQ(escribir_cabecera_cable(eleven, 7, 1), (format::Escritura{false, 12}));
  EXPECT_EQ(eleven, format::Bytes(11, 0xEE));

  format::Bytes fourteen(14, 0xEE);
  EXPECT_EQ(escribir_cabecera_cable(fourteen, 7, 1), (format::Escritura{true, 12}));
  EXPECT_EQ(fourteen, hex("41 53 00 07 00 00 00 00 00 00 00 01 EE EE"));
  escribir_cabecera_cable(fourteen, 0xFF, 0x0102030405060708ULL);
  EXPECT_EQ(fourteen, hex("41 53 00 FF 01 02 03 04 05 06 07 08 EE EE"));
}

TEST(CableRecord, pads_to_multiples_of_512) {
  const struct {
    std::size_t payload;
    std::size_t total;
  } cases[] = {{0, 512}, {1, 512}, {508, 512}, {509, 1024}, {1020, 1024}, {1021, 1536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const format::Bytes payload(c.payload, 0xAB);
    const auto record = componer_registro(payload);
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->size(), c.total);
    const auto n = static_cast<std::uint32_t>(c.payload);
    EXPECT_EQ((format::Bytes{record->begin(), record->begin() + 4}),
              (format::Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0}));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), record->begin() + 4));
    EXPECT_TRUE(std::all_of(record->begin() + 4 + static_cast<std::ptrdiff_t>(c.payload), record->end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}
}  // namespace
