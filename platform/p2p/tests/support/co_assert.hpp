#pragma once

#include <gtest/gtest.h>

// gtest's fatal assertions return, which a coroutine cannot: these end the coroutine instead.
#define CO_ASSERT_TRUE(c)   \
  do {                      \
    const bool ok_ = (c);   \
    EXPECT_TRUE(ok_) << #c; \
    if (!ok_) co_return;    \
  } while (0)
#define CO_ASSERT_EQ(a, b)        \
  do {                            \
    EXPECT_EQ(a, b);              \
    if (!((a) == (b))) co_return; \
  } while (0)
