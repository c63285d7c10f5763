/*
 * Turns fixed-width date text into calendar fields, and calendar fields into Unix seconds. Parsing
 * checks length, then digits and separators, then ranges, and stops at the first mismatch.
 * Conversion asks the C library for a standard-time and a summer-time reading of the same fields
 * and keeps only answers that convert back to them. The two halves share no state, but conversion
 * depends on the process's time zone setting.
 */
#include "platform/localtime/localtime.hpp"

#include <ctime>

namespace platform::localtime {
namespace {
// `out` is written only after every character proved to be a digit, so a failed call leaves it
// unchanged.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The index needs a month of 1-12; parse tests the month before it calls this.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}
}  // namespace

std::optional<LocalDateTime> parse(std::string_view text) {
  LocalDateTime t;
  // With only these lengths let through, the separator positions read below exist in the text.
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (!digits(text, 0, 4, t.year) || text[4] != '-' || !digits(text, 5, 2, t.month) || text[7] != '-' ||
      !digits(text, 8, 2, t.day)) {
    return std::nullopt;
  }
  if (text.size() >= 16) {
    if (text[10] != ' ' || !digits(text, 11, 2, t.hour) || text[13] != ':' ||
        !digits(text, 14, 2, t.minute)) {
      return std::nullopt;
    }
  }
  if (text.size() == 19 && (text[16] != ':' || !digits(text, 17, 2, t.second))) return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

std::optional<std::int64_t> to_epoch_seconds(const LocalDateTime& local) {
  std::optional<std::int64_t> best;
  for (const int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = dst;
    const std::time_t t = std::mktime(&tm);
    // -1 is mktime's error value but also the real instant 23:59:59 UTC on 1969-12-31, which falls
    // in local year 1969 or 1970; for those years the round trip decides.
    if (t == static_cast<std::time_t>(-1) && !(local.year == 1969 || local.year == 1970)) continue;
    std::tm back{};
    if (::localtime_r(&t, &back) == nullptr) continue;
    // mktime normalises impossible fields instead of failing: 02:30 in a spring gap comes back as
    // 01:30 or 03:30, and so does not match.
    const bool round_trips = back.tm_year == local.year - 1900 && back.tm_mon == local.month - 1 &&
                             back.tm_mday == local.day && back.tm_hour == local.hour &&
                             back.tm_min == local.minute && back.tm_sec == local.second;
    if (!round_trips) continue;
    // In a repeated hour both flags round-trip, an hour apart in Madrid, and the smaller value
    // wins.
    if (!best || t < *best) best = static_cast<std::int64_t>(t);
  }
  return best;
}
}  // namespace platform::localtime
