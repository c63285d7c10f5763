#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace platform::window::testing {
Program::Program(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  out_ = fds[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
}

Program::~Program() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

const std::string& Program::output() {
  char buffer[4096];
  if (out_ >= 0) {
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<std::size_t>(n));
  }
  return text_;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  if (!status_ && pid_ > 0) {
    status_ = exit_status_within(pid_, limit);
    if (status_) pid_ = -1;
  }
  return status_;
}

std::optional<std::string> Program::wait_line(const std::function<bool(const std::string&)>& done,
                                              std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Whether it ended is asked before its output is read, so a line written just before the end
    // is still seen.
    const bool ended = pid_ <= 0 || wait_exit(std::chrono::milliseconds(0));
    const std::string& out = output();
    for (std::size_t end; (end = out.find('\n', read_)) != std::string::npos;) {
      std::string line = out.substr(read_, end - read_);
      read_ = end + 1;
      if (done(line)) return line;
    }
    if (ended || std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
}  // namespace platform::window::testing
