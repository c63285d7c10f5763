#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace platform::window::testing {
Program::Program(const std::string& path, const std::vector<std::string>& args, Errors errors) {
  // A line sent to a program that has died fails the write instead of ending the test run.
  signal(SIGPIPE, SIG_IGN);
  int out[2];
  int in[2];
  if (pipe(out) != 0) return;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    for (const int fd : {out[0], out[1], in[0], in[1]}) close(fd);
    return;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (errors == Errors::in_output) dup2(out[1], STDERR_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(out[0]);
    close(in[1]);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  pid_ = pid;
  out_ = out[0];
  in_ = in[1];
  fcntl(out_, F_SETFL, O_NONBLOCK);
}

Program::~Program() {
  if (in_ >= 0) close(in_);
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

bool Program::send(std::string_view line) {
  if (in_ < 0) return false;
  std::string text(line);
  text += '\n';
  return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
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
