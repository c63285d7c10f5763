/*
 * Checks the parser against accepted and refused texts, and the conversion against known epoch
 * values in three time zones. The zone is process-wide and stays set, so each conversion test
 * picks its own first.
 */
#include "platform/localtime/localtime.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {
using platform::localtime::LocalDateTime;
using platform::localtime::parse;
using platform::localtime::to_epoch_seconds;

// tzset makes the C library read the changed TZ; localtime_r alone need not.
void use_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TEST(LocalTime, parses_only_the_three_exact_forms) {
  EXPECT_EQ(parse("2024-03-01"), (LocalDateTime{2024, 3, 1, 0, 0, 0}));
  EXPECT_EQ(parse("2024-03-01 10:30"), (LocalDateTime{2024, 3, 1, 10, 30, 0}));
  EXPECT_EQ(parse("2024-02-29 23:59:59"), (LocalDateTime{2024, 2, 29, 23, 59, 59}));
  for (const char* bad : {"", "2024-3-01", "2024-03-01  10:30", " 2024-03-01", "2024-03-01T10:30",
                          "2023-02-29", "2024-13-01", "2024-03-01 24:00", "2024-03-01 10:60",
                          "2024-03-01 10:30:", "2024-03-01 10", "+024-03-01", "2024-03-01 10:30:5x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse(bad).has_value());
  }
}

TEST(LocalTime, resolves_gaps_and_repeated_hours_in_madrid) {
  use_zone("Europe/Madrid");
  // Madrid is at UTC+1 in early March, so this is 09:30 UTC.
  EXPECT_EQ(to_epoch_seconds({2024, 3, 1, 10, 30, 0}), 1709285400);
  // 02:30 on 2024-03-31 does not exist.
  EXPECT_EQ(to_epoch_seconds({2024, 3, 31, 2, 30, 0}), std::nullopt);
  // 02:30 on 2024-10-27 occurs twice: the earlier instant is the summer-time one.
  EXPECT_EQ(to_epoch_seconds({2024, 10, 27, 2, 30, 0}), 1729989000);
}

TEST(LocalTime, follows_posix_zone_strings) {
  use_zone("UTC0");
  EXPECT_EQ(to_epoch_seconds({1970, 1, 1, 0, 0, 0}), 0);
  // A valid time whose result equals mktime's error value.
  EXPECT_EQ(to_epoch_seconds({1969, 12, 31, 23, 59, 59}), -1);
  // POSIX offsets count westward, so -5 means five hours ahead of UTC and local midnight is 19:00
  // UTC the day before.
  use_zone("XST-5");
  EXPECT_EQ(to_epoch_seconds({2024, 3, 1, 0, 0, 0}), 1709233200);
}
}  // namespace
