// asio's configuration read after a standard header, as most files read it.
#include <cstddef>

#include <asio/detail/config.hpp>

namespace asio_config_test {
bool aligned_alloc_after_std() {
#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
  return true;
#else
  return false;
#endif
}
}  // namespace asio_config_test
