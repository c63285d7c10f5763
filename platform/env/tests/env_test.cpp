/*
 * Takes one variable through unset, empty, valid and invalid values, clearing it at the end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/env/env.hpp"

namespace {
TEST(Env, reads_set_and_valid_utf8_values_only) {
  ::unsetenv("PLATFORM_ENV_TEST");
  EXPECT_FALSE(platform::env::var("PLATFORM_ENV_TEST").has_value());
  ::setenv("PLATFORM_ENV_TEST", "", 1);
  // An empty value is distinct from an unset one.
  EXPECT_EQ(platform::env::var("PLATFORM_ENV_TEST"), "");
  ::setenv("PLATFORM_ENV_TEST", "cajón", 1);
  EXPECT_EQ(platform::env::var("PLATFORM_ENV_TEST"), "cajón");
  ::setenv("PLATFORM_ENV_TEST", "\xff\xfe", 1);
  // The byte 0xFF never occurs in UTF-8, so var refuses the value while is_set still reports it.
  EXPECT_FALSE(platform::env::var("PLATFORM_ENV_TEST").has_value());
  EXPECT_TRUE(platform::env::is_set("PLATFORM_ENV_TEST"));
  ::unsetenv("PLATFORM_ENV_TEST");
}
}  // namespace
