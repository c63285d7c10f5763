#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace platform::fsutil::testing {
/// Makes a named pipe at `path`; false when it cannot.
inline bool make_named_pipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

/// Runs `read`, which reads the named pipe at `fifo` among other things, on a thread of its own and
/// says whether it came back while no one had the pipe open for writing. A reader still waiting after
/// a generous time is released (a writer opens and closes the pipe, so it sees an empty file) and
/// the answer is false.
template <class F>
bool returns_without_a_writer(const std::filesystem::path& fifo, F&& read) {
  auto done = std::async(std::launch::async, std::forward<F>(read));
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return false;
}
}  // namespace platform::fsutil::testing
