/*
 * Feeds arbitrary bytes to the reader, cycling through twelve kinds of read until one fails, the
 * input ends or 64 steps have run.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/compact/reader.hpp"

// Drives the reader through every kind of value, steered by the input's first byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A one-byte input leaves an empty span, so the loop is never entered.
  platform::compact::Reader r(std::span(data + 1, size - 1));
  std::uint8_t plan = data[0];
  for (int step = 0; step < 64 && !r.at_end(); ++step) {
    bool ok = true;
    // A first byte of 10 starts with fixed(), then reads a sequence of strings, then wraps round
    // to boolean().
    switch ((plan + step) % 12) {
      case 0: ok = r.boolean().has_value(); break;
      case 1: ok = r.u16().has_value(); break;
      case 2: ok = r.u32().has_value(); break;
      case 3: ok = r.u64().has_value(); break;
      case 4: ok = r.i64().has_value(); break;
      case 5: ok = r.f32().has_value(); break;
      case 6: ok = r.str().has_value(); break;
      case 7: ok = r.bytes().has_value(); break;
      case 8: ok = r.option([](auto& rr) { return rr.u32(); }).has_value(); break;
      case 9: ok = r.seq(8, [](auto& rr) { return rr.f64(); }).has_value(); break;
      case 10: ok = r.fixed<32>().has_value(); break;
      default: ok = r.seq(1, [](auto& rr) { return rr.str(); }).has_value(); break;
    }
    if (!ok) break;
  }
  return 0;
}
