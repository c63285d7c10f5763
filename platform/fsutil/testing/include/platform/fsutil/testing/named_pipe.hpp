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

/// Runs `use`, which opens the named pipe at `fifo` among other things, on a thread of its own and
/// says whether it came back while the pipe's other end was closed. A call still waiting after a
/// generous time is released (the other end is opened with `release_flags` and closed) and the
/// answer is false.
template <class F>
bool returns_unblocked(const std::filesystem::path& fifo, int release_flags, F&& use) {
  auto done = std::async(std::launch::async, std::forward<F>(use));
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), release_flags | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

/// Whether `read`, which reads the named pipe at `fifo`, came back while no one had the pipe open for
/// writing (a reader still waiting sees an empty file once released).
template <class F>
bool returns_without_a_writer(const std::filesystem::path& fifo, F&& read) {
  return returns_unblocked(fifo, O_WRONLY, std::forward<F>(read));
}

/// Whether `write`, which writes the named pipe at `fifo`, came back while no one had the pipe open
/// for reading.
template <class F>
bool returns_without_a_reader(const std::filesystem::path& fifo, F&& write) {
  return returns_unblocked(fifo, O_RDONLY, std::forward<F>(write));
}
}  // namespace platform::fsutil::testing
