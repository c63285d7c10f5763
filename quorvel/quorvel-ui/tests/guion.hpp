/*
 * Builds timed script entries for the fake window back end and captures standard error by swapping
 * descriptor 2 itself, so stdio output and raw writes both land in a temporary file.
 */
#pragma once

// Script steps and a capture of standard error for the runtime's tests on the fake back end.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/fake_backend.hpp"

namespace prueba {
inline platform::window::ScriptEntry a_ventana(std::chrono::nanoseconds at, platform::window::WindowEvent event) {
  return {at, platform::window::script::ToWindow{0, std::move(event)}};
}
inline platform::window::ScriptEntry llamar(std::chrono::nanoseconds at, std::function<void()> run) {
  return {at, platform::window::script::Call{std::move(run)}};
}

/// The standard-error lines written while it lives.
class CapturaStderr {
 public:
  CapturaStderr() {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    char name[] = "/tmp/quorvel-ui-stderr-XXXXXX";
    fd_ = mkstemp(name);
    // The open descriptor keeps the nameless file alive, and the file goes away with fd_ even
    // after an abrupt exit.
    unlink(name);
    dup2(fd_, STDERR_FILENO);
  }
  ~CapturaStderr() {
    restore();
    close(fd_);
  }
  std::vector<std::string> lineas() {
    // Flushes pending text into the file before it is read, and ends the capture.
    restore();
    std::string all;
    lseek(fd_, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> out;
    std::size_t start = 0;
    // Text after the last newline is dropped: "a", a newline and "b" yield just "a".
    for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(all.substr(start, nl - start));
    }
    return out;
  }

 private:
  void restore() {
    // A negative saved_ means already restored, so the destructor may follow lineas().
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  int fd_ = -1;
};

}  // namespace prueba
