#pragma once

#include "platform/unicode/properties.hpp"

namespace nuro_config::detail {
using platform::unicode::trim;
}  // namespace nuro_config::detail
