// A settings record read from any text writes back to a tree that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nuro_config/nuro_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = nuro_config::from_text<nuro_config::NuroConfig>(text);
  if (!config) return 0;
  const auto again = nuro_config::from_value<nuro_config::NuroConfig>(to_json(*config));
  if (!again || !(*again == *config)) std::abort();
  return 0;
}
