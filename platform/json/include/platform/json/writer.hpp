#pragma once

#include <string>

#include "platform/json/value.hpp"

namespace platform::json {
/// Shortest digits that read back to the same double: fixed notation for 1e-5 <= |x| < 1e16 with
/// ".0" on integral values, otherwise an exponent without "+" or leading zeros ("1e16", "1e-7").
/// NaN and the infinities, which JSON cannot hold, are written as null.
std::string format_double(double value);

/// Two-space indented form: `"key": value`, `{}` and `[]` for empty containers, control characters
/// as lowercase `\u00xx`, other characters raw, no trailing line break. Bytes of a string or key that
/// are not UTF-8 are written as U+FFFD.
std::string pretty(const Value& value);
std::string pretty(const OrderedValue& value);
}  // namespace platform::json
