#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace p2p_test {
/// A child process started by a test, with its stdin and stdout as pipes; stdout is read line by
/// line on a thread. The destructor closes stdin and ends the child (SIGKILL after a grace period).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  /// The next stdout line, waiting up to `limit`.
  std::optional<std::string> next_line(std::chrono::milliseconds limit);
  /// Every line read so far.
  std::vector<std::string> lines() const;
  /// Writes `line` and a newline to the child's stdin; false once that is closed.
  bool write_line(std::string_view line);
  void close_stdin();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::deque<std::string> pending_;
  std::vector<std::string> all_;
};

/// The first of `child`'s lines that starts with `prefix`, among those read so far or those that
/// come within `limit`.
std::optional<std::string> wait_line(ChildProcess& child, std::string_view prefix, std::chrono::milliseconds limit);
/// Every line `child` wrote so far, indented under a `name:` heading, for a failure message.
std::string dump(const std::string& name, const ChildProcess& child);

/// The string value of `"key":"…"` in a JSON line (no escapes inside), if present.
std::optional<std::string> json_string(const std::string& line, const std::string& key);
}  // namespace p2p_test
