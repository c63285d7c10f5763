// asio's configuration read before any standard header, as src/asio.cpp reads it.
#include <asio/detail/config.hpp>

#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
constexpr bool kAlignedAllocFirst = true;
#else
constexpr bool kAlignedAllocFirst = false;
#endif

#include <gtest/gtest.h>

namespace asio_config_test {
bool aligned_alloc_after_std();
}

namespace {
// Handler memory is allocated inline where a handler is posted and released by the scheduler
// compiled in src/asio.cpp: both must take it from the same allocator, whatever each file included
// before asio.
TEST(AsioConfig, every_file_allocates_handler_memory_the_same_way) {
  EXPECT_EQ(kAlignedAllocFirst, asio_config_test::aligned_alloc_after_std());
}
}  // namespace
