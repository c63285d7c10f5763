#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::localtime {
/// Fields of a local calendar time.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  ///< 1-12
  int day = 1;    ///< 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

/// Reads exactly "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD" (midnight): fixed digit
/// widths, one space, nothing around it, fields in range.
std::optional<LocalDateTime> parse(std::string_view text);

/// Seconds since the Unix epoch of a local time in the process's time zone: of a time that occurs
/// twice, the earlier instant; none for a time that does not occur (a gap).
std::optional<std::int64_t> to_epoch_seconds(const LocalDateTime& local);
}  // namespace platform::localtime
