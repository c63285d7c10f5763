/*
 * Runs shell commands and waits for child processes, for the other test helpers to build on.
 */
#include "platform/window/testing/tools.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::window::testing {
bool have_tool(const char* tool) {
  // The lookup needs a shell, because "command -v" is built into it.
  return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  // Empty also when the command could not be started; its exit status is dropped.
  return out;
}

std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Asked at least once, so a zero limit still reports a child that has ended.
  for (;;) {
    // A successful waitpid reaps the child, so its status can be had only once. Death by SIGKILL
    // gives 128 + 9 = 137.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
}  // namespace platform::window::testing
