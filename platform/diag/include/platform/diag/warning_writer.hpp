#pragma once

#include <string_view>

namespace platform::diag {
/// Writes one diagnostic line to standard error as a single write(2), adding the newline; after a
/// broken pipe every later call is silent.
void write_line(std::string_view line);

/// Writes to the given file descriptor instead of standard error (tests).
void write_line_to(int fd, std::string_view line);

/// True once a write has met a broken pipe.
bool muted();
}  // namespace platform::diag
