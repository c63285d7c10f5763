#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::window::testing {
/// Where a started program's standard error goes besides a file.
enum class Errors { inherited, in_output };

/// How to start a program besides its path.
struct Launch {
  std::vector<std::string> arguments{};
  /// Variables set in its environment, or unset where the value is absent.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  /// A file its standard error is appended to; empty keeps `errors`.
  std::string stderr_file{};
  Errors errors = Errors::inherited;
};

/// A started program with its standard input and output on pipes; killed, if it still runs, when
/// this is destroyed.
class Program {
 public:
  explicit Program(const std::string& path, const Launch& launch = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Its process id; -1 when it could not start or once it has ended.
  pid_t pid() const { return pid_; }
  /// Whether it has started and not ended yet.
  bool running();
  /// Everything it has written to standard output so far.
  const std::string& output();
  /// Writes `line` and a newline to its standard input; false when that fails.
  bool send(std::string_view line);
  /// Its exit code (128 + the signal when a signal ended it) once it ends within `limit`; kept once
  /// known.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  /// The next whole line of its output for which `done` holds, waiting at most `limit`; the lines
  /// before it are passed over, and each line is looked at once. None when it ends or the limit
  /// passes first.
  std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& done,
                                       std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string text_;
  /// How much of `text_` `wait_line` has looked at.
  std::size_t read_ = 0;
  std::optional<int> status_;
};
}  // namespace platform::window::testing
