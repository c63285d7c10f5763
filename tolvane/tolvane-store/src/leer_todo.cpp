#include "leer_todo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane_store {
namespace {
ErrorStore io_error(int err) {
  return ErrorStore{ErrorStore::Io{std::error_code(err, std::system_category())}};
}
}  // namespace

std::expected<std::vector<std::uint8_t>, ErrorStore> leer_todo(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno));
  std::vector<std::uint8_t> out;
  std::uint8_t buf[1 << 16];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_error(err));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}
}  // namespace tolvane_store
