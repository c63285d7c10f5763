// Whatever parses must write back to text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/parser.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = platform::json::parse_value(text);
  if (!value) return 0;
  const auto again = platform::json::parse_value(platform::json::pretty(*value));
  if (!again || !platform::json::same(*value, *again)) std::abort();
  return 0;
}
