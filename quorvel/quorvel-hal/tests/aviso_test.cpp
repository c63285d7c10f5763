/*
 * Checks what the message writer does with standard error when it works, when its reader is gone
 * and when a write fails otherwise. Each case runs in a forked child, which keeps the redirected
 * descriptor and the muting out of the test process; the child answers by exit status.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "quorvel_hal/aviso.hpp"

namespace {
using quorvel_hal::aviso::enmudecido;
using quorvel_hal::aviso::escribir;

struct Hijo {
  std::string leido;  ///< what the parent read from the child's standard error
  bool paso = false;  ///< the child's checks held
};

// Runs `body` in a child whose standard error is the write end of a pipe.
template <class Body>
Hijo en_hijo(Body body, bool cerrar_lector_antes) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Closed before the fork, so no process holds a read end and the child's write fails with EPIPE.
  if (cerrar_lector_antes) close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    // By default SIGPIPE would kill the child before the writer could see the error.
    signal(SIGPIPE, SIG_IGN);
    if (!cerrar_lector_antes) close(fds[0]);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    // _exit skips the exit handlers and buffers inherited from the test runner.
    _exit(body() ? 0 : 1);
  }
  // While the parent kept a write end open, read would never report end of file.
  close(fds[1]);
  std::string leido;
  if (!cerrar_lector_antes) {
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) leido.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {std::move(leido), WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

TEST(Aviso, writes_each_message_as_one_line) {
  const auto hijo = en_hijo(
      [] {
        escribir("quorvel-hal: sin marcadores");
        escribir("quorvel-raster: {} y {}", 1, "dos");
        escribir("quorvel-ui: termina en salto\n");
        return !enmudecido();
      },
      false);
  EXPECT_TRUE(hijo.paso);
  // A newline is added even to a message that has one, hence the blank line.
  EXPECT_EQ(hijo.leido, "quorvel-hal: sin marcadores\nquorvel-raster: 1 y dos\nquorvel-ui: termina en salto\n\n");
}

TEST(Aviso, falls_silent_for_good_after_a_broken_pipe) {
  const auto hijo = en_hijo(
      [] {
        if (enmudecido()) return false;
        escribir("quorvel-hal: nadie lee {}", 1);
        if (!enmudecido()) return false;
        escribir("quorvel-hal: tampoco esto");
        return enmudecido();
      },
      true);
  EXPECT_TRUE(hijo.paso) << "the writer was not muted by the broken pipe, or spoke again";
}

TEST(Aviso, loses_only_the_line_that_met_another_write_error) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Writes to /dev/full fail with ENOSPC, an error other than a broken pipe.
    const int lleno = open("/dev/full", O_WRONLY);
    dup2(lleno, STDERR_FILENO);
    escribir("quorvel-hal: perdida");
    const bool hablando = !enmudecido();
    dup2(fds[1], STDERR_FILENO);
    escribir("quorvel-hal: llega");
    _exit(hablando ? 0 : 1);
  }
  close(fds[1]);
  std::string leido;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) leido.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(leido, "quorvel-hal: llega\n");
}
}  // namespace
