#pragma once

#include <string>
#include <string_view>

namespace platform::diag {
/// Names the calling thread: the full name is kept for fatal reports, the OS name is cut to 15
/// bytes at a UTF-8 boundary.
void set_thread_name(std::string_view name);

/// The calling thread's full name, or "<unnamed>".
std::string thread_name();

/// The longest prefix of `name` of at most `max_bytes` bytes that ends on a UTF-8 boundary.
std::string_view truncate_utf8(std::string_view name, std::size_t max_bytes);
}  // namespace platform::diag
