/*
 * Checks the hash against fixed digests, the incremental form against the one-shot form and, where
 * the b3sum tool is installed, a range of input lengths against its output. Digests from outside
 * are compared as lowercase hex.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/blake3/blake3.hpp"

namespace {
using platform::blake3::Digest;

std::string hex(const Digest& d) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : d) {
    // High half first, so the byte 0xaf gives "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The official test input: byte i is i mod 251.
std::vector<std::uint8_t> official_input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

TEST(Blake3, matches_published_vectors) {
  EXPECT_EQ(hex(platform::blake3::hash({})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const std::string abc = "abc";
  EXPECT_EQ(hex(platform::blake3::hash(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), 3))),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(hex(platform::blake3::hash(official_input(1025))).substr(0, 64),
            "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444");
}

TEST(Blake3, incremental_hashing_equals_one_shot) {
  const auto input = official_input(10000);
  platform::blake3::Hasher h;
  for (std::size_t at = 0; at < input.size(); at += 777) {
    // 777 is no multiple of the 64-byte block, so pieces straddle block and chunk boundaries. The
    // last one, at 9324, holds the remaining 676 bytes.
    h.update(std::span(input).subspan(at, std::min<std::size_t>(777, input.size() - at)));
  }
  EXPECT_EQ(h.finalize(), platform::blake3::hash(input));
}

TEST(Blake3, agrees_with_b3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("blake3-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Most lengths sit at or beside multiples of the 64-byte block and the 1024-byte chunk, where
  // the hash changes how it splits its input.
  for (const std::size_t n : {1u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 2048u, 3073u, 8193u, 31744u, 102400u}) {
    SCOPED_TRACE(n);
    const auto input = official_input(n);
    const auto file = dir / "input";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before b3sum reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                               static_cast<std::streamsize>(n));
    const std::string command = "b3sum --no-names " + file.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    // The line read ends in a newline; 64 characters are the hex of 32 bytes.
    EXPECT_EQ(std::string(line).substr(0, 64), hex(platform::blake3::hash(input)));
  }
  std::filesystem::remove_all(dir);
}
}  // namespace
