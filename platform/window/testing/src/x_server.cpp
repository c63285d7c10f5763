/*
 * Gives a test process an X display, starting an Xvfb child when DISPLAY is unset or empty. The
 * runtime directory is settled first; then a display or server that is already there is kept, and
 * otherwise the new server reports its display number through a pipe and DISPLAY is set from it.
 * The server's process id is held for the whole process, so that it can be stopped at exit.
 */
#include "platform/window/testing/x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/window/testing/tools.hpp"

namespace platform::window::testing {
namespace {
// The Xvfb child started here, or -1 while there is none.
pid_t g_server = -1;

// Runs at exit, and earlier when the server gave no display number; resetting the id makes the
// second call do nothing.
void stop_server() {
  if (g_server <= 0) return;
  kill(g_server, SIGTERM);
  waitpid(g_server, nullptr, 0);
  g_server = -1;
}

void ensure_runtime_dir() {
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
  char dir[] = "/tmp/tolvane-xdg-XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  chmod(dir, 0700);
  setenv("XDG_RUNTIME_DIR", dir, 1);
}

std::string start_server(int width, int height) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return "no display: DISPLAY is unset and Xvfb is not installed";
  int fds[2];
  if (pipe(fds) != 0) return "no display: pipe failed";
  // The write end is made without close-on-exec, so it stays open in Xvfb under this same number.
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const char* disabled = std::getenv("TOLVANE_TEST_XVFB_DISABLE");
  const pid_t pid = fork();
  if (pid < 0) return "no display: fork failed";
  if (pid == 0) {
    // No reset when the last client leaves: a test's next connection, made as its windows close,
    // would wait on a listening socket the reset has dropped.
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (disabled != nullptr && *disabled != '\0') {
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
            "-noreset", "-extension", disabled, static_cast<char*>(nullptr));
    } else {
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    }
    // Reached only when exec fails. The exit closes the pipe's write end, so the parent reads no
    // number and reports that Xvfb did not start.
    _exit(127);
  }
  // With the parent's copy closed, the death of the server shows as end of file instead of a wait
  // for the full time limit.
  close(fds[1]);
  g_server = pid;
  std::atexit(stop_server);
  // Xvfb writes the display number it chose once it accepts connections.
  std::string number;
  // The limit of 20 seconds holds for each poll, not for the whole number.
  pollfd waiting{.fd = fds[0], .events = POLLIN, .revents = 0};
  while (poll(&waiting, 1, 20000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    stop_server();
    return "no display: Xvfb did not start";
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return {};
}
}  // namespace

std::string ensure_display(int width, int height) {
  ensure_runtime_dir();
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') return {};
  if (g_server > 0) return {};
  return start_server(width, height);
}

std::string ensure_display_and_tools(std::initializer_list<const char*> tools) {
  if (auto why = ensure_display(); !why.empty()) return why;
  for (const char* tool : tools) {
    if (!have_tool(tool)) return std::string(tool) + " is not installed";
  }
  return {};
}
}  // namespace platform::window::testing
