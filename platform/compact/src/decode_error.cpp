/*
 * Maps each decode error to a fixed message; the header's fmt formatter prints the same text.
 */
#include "platform/compact/decode_error.hpp"

namespace platform::compact {
std::string_view to_string(DecodeError error) {
  switch (error) {
    case DecodeError::UnexpectedEnd: return "unexpected end of input";
    case DecodeError::BadVarint: return "malformed varint";
    case DecodeError::BadBool: return "invalid bool";
    case DecodeError::BadOption: return "invalid option tag";
    case DecodeError::BadEnum: return "invalid enum variant";
    case DecodeError::BadUtf8: return "invalid utf-8";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "unknown decode error";
}
}  // namespace platform::compact
