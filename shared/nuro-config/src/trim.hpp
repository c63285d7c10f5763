#pragma once

#include <string_view>

namespace nuro_config::detail {
/// The text without Unicode White_Space at either end.
std::string_view trim(std::string_view text);
}  // namespace nuro_config::detail
