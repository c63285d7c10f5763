/*
 * Each three bytes of input make one edit: the first picks insert or removal, the second the
 * position, the third the length and content; any disagreement aborts the process, which libFuzzer
 * reports as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rope/rope.hpp"

// Replays inserts and removals steered by the input against a plain string of single-byte chars and
// CR/LF, checking the counts and line starts after every step.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = {'a', '\r', '\n', '\v', 'b', '\r', '\n', ' '};
  platform::rope::Rope rope;
  std::string model;
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    // The remainder keeps the position in [0, size]: a byte of 3 with a model of 40 chars gives 48
    // % 41 = 7.
    const std::size_t at = (static_cast<std::size_t>(data[i + 1]) << 4) % (model.size() + 1);
    if (data[i] & 1) {
      const std::string piece(1 + data[i + 2] % 48, kAlphabet[data[i + 2] % 8]);
      std::string text;
      for (std::size_t k = 0; k < piece.size(); ++k) text += kAlphabet[(data[i + 2] + k * data[i]) % 8];
      model.insert(at, text);
      rope.insert(at, text);
    } else if (!model.empty()) {
      const std::size_t end = std::min(model.size(), at + data[i + 2] % 64);
      model.erase(at, end - at);
      rope.remove(at, end);
    }
    std::size_t lines = 1;
    for (std::size_t k = 0; k < model.size(); ++k) {
      if (model[k] == '\r' && k + 1 < model.size() && model[k + 1] == '\n') continue;
      if (model[k] == '\r' || model[k] == '\n' || model[k] == '\v') {
        if (rope.line_to_char(lines) != k + 1) std::abort();
        ++lines;
      }
    }
    if (rope.len_chars() != model.size() || rope.len_lines() != lines) std::abort();
  }
  if (rope.to_string() != model) std::abort();
  return 0;
}
