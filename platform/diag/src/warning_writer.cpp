/*
 * Writes whole lines to a descriptor under one process-wide mutex, and goes silent for good after
 * EPIPE. That error is seen only when SIGPIPE does not end the process first, as it does by
 * default.
 */
#include "platform/diag/warning_writer.hpp"

#include <cerrno>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace platform::diag {
namespace {
std::atomic<bool> g_muted{false};

std::mutex& write_mutex() {
  // Leaked so threads still running at exit can write.
  static auto* m = new std::mutex;
  return *m;
}
}  // namespace

void write_line_to(int fd, std::string_view line) {
  if (g_muted.load(std::memory_order_relaxed)) return;
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');

  const std::lock_guard lock(write_mutex());
  std::size_t done = 0;
  // A write may accept only part of the buffer, so the loop resumes at done; holding the lock
  // throughout keeps lines from mixing.
  while (done < buffer.size()) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // Other errors drop the rest of this line but leave later calls enabled.
    if (errno == EPIPE) g_muted.store(true, std::memory_order_relaxed);
    return;
  }
}

void write_line(std::string_view line) { write_line_to(STDERR_FILENO, line); }

bool muted() { return g_muted.load(std::memory_order_relaxed); }
}  // namespace platform::diag
