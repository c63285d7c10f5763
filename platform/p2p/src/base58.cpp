/*
 * Converts between bytes and base58 text by treating the input as one big number and changing its
 * base digit by digit. Leading zero bytes add nothing to that number, so they are counted apart
 * and stand as leading '1' characters, one for one. Both directions keep the number least
 * significant digit first, so that it grows at the end, and reverse it when writing the result.
 */
#include "platform/p2p/base58.hpp"

#include <array>

namespace platform::p2p::base58 {
namespace {
constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Maps a character to its digit, with -1 for those outside the alphabet, such as '0', 'O', 'I' and
// 'l'.
constexpr std::array<int, 128> make_index() {
  std::array<int, 128> index{};
  for (auto& v : index) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) index[static_cast<std::size_t>(kAlphabet[i])] = static_cast<int>(i);
  return index;
}
constexpr auto kIndex = make_index();
}  // namespace

std::string encode(ByteView bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first.
  std::vector<std::uint8_t> digits;
  // A byte needs about 1.37 base58 digits, rounded up here to 1.38: 32 bytes reserve 45 places.
  digits.reserve(bytes.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (auto& d : digits) {
      // Multiplies the number by 256 and adds the next byte. For bytes 1, 0 the digit 1 becomes
      // 256 = 4 * 58 + 24, giving digits 24, 4 and the text "5R".
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

std::expected<Bytes, Error> decode(std::string_view text, std::size_t max_len) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Checked before the loop, whose cost grows with the square of the length. A value that fits
  // needs fewer than two characters per byte or exactly two at most, so none is lost here; the
  // exact check follows the loop.
  if (text.size() > max_len * 2) return std::unexpected(make_error(ErrorKind::TooLarge, "base58 text too long"));
  Bytes value;  // big number, least significant byte first
  for (std::size_t i = ones; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int digit = c < 128 ? kIndex[c] : -1;
    if (digit < 0) return std::unexpected(make_error(ErrorKind::Malformed, "character outside base58"));
    unsigned carry = static_cast<unsigned>(digit);
    for (auto& b : value) {
      carry += static_cast<unsigned>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      value.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  if (ones + value.size() > max_len) return std::unexpected(make_error(ErrorKind::TooLarge, "base58 value too long"));
  Bytes out(ones, 0);
  out.insert(out.end(), value.rbegin(), value.rend());
  return out;
}
}  // namespace platform::p2p::base58
