/*
 * Checks the order in which directory sources are tried. Environment changes last for the whole
 * process, so each test first sets or clears the variables it reads.
 */
#include "platform/dirs/dirs.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {
using platform::dirs::cache_dir;
using platform::dirs::config_dir;
using platform::dirs::data_local_dir;
using platform::dirs::state_dir;

// Covers an unset, a relative, an absolute and an empty variable in turn; only the absolute one
// replaces the path under HOME.
TEST(Dirs, xdg_values_win_only_when_absolute) {
  ::setenv("HOME", "/home/ana", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_CACHE_HOME", "", 1);
  EXPECT_EQ(config_dir("nuro"), "/home/ana/.config/nuro");
  EXPECT_EQ(cache_dir("nuro"), "/home/ana/.cache/nuro");
  EXPECT_EQ(state_dir("nuro"), "/home/ana/.local/state/nuro");
  EXPECT_EQ(data_local_dir("nuro"), "/data/nuro");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(config_dir("nuro"), "/cfg/nuro");
  ::setenv("XDG_CACHE_HOME", "/tmp/c", 1);
  EXPECT_EQ(cache_dir("nuro"), "/tmp/c/nuro");
}

TEST(Dirs, empty_home_falls_back_to_the_password_database) {
  ::setenv("HOME", "", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const auto home = platform::dirs::home_dir();
  // Some accounts, as in minimal containers, have no password entry or home to fall back on.
  if (!home) GTEST_SKIP() << "this account has no home directory";
  EXPECT_FALSE(home->empty());
  EXPECT_EQ(config_dir("nuro"), *home / ".config/nuro");
}
}  // namespace
