#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::window::testing {
Program::Program(const std::string& path, const Launch& launch) {
  // A line sent to a program that has died fails the write instead of ending the test run.
  signal(SIGPIPE, SIG_IGN);
  // Everything the child needs is built before the fork: only async-signal-safe calls follow it.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const auto replaced = std::find_if(launch.environment.begin(), launch.environment.end(), [&](const auto& change) {
      return variable.substr(0, variable.find('=')) == change.first;
    });
    if (replaced == launch.environment.end()) variables.emplace_back(variable);
  }
  for (const auto& [name, value] : launch.environment) {
    if (value) variables.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int err = -1;
  if (!launch.stderr_file.empty()) {
    err = open(launch.stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (err < 0) return;
  }
  int out[2];
  int in[2];
  // Close-on-exec, so that a program started later does not inherit this one's pipe ends; dup2
  // clears the flag on the child's standard streams.
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (err >= 0) close(err);
    return;
  }
  if (pipe2(in, O_CLOEXEC) != 0) {
    for (const int fd : {out[0], out[1], err}) {
      if (fd >= 0) close(fd);
    }
    return;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    for (const int fd : {out[0], out[1], in[0], in[1], err}) {
      if (fd >= 0) close(fd);
    }
    return;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (err >= 0) {
      dup2(err, STDERR_FILENO);
    } else if (launch.errors == Errors::in_output) {
      dup2(out[1], STDERR_FILENO);
    }
    dup2(in[0], STDIN_FILENO);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  if (err >= 0) close(err);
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

bool Program::running() { return pid_ > 0 && !wait_exit(std::chrono::milliseconds(0)); }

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
