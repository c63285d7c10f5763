/*
 * Redirects standard error to a temporary file for the lifetime of an object, so tests can read
 * back the lines written, and puts the original descriptor back on destruction.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hal_test {
/// Sends standard error to a temporary file while alive; `lineas` gives what was written.
class CapturaStderr {
 public:
  CapturaStderr() {
    // Text buffered earlier must reach the old target, not the capture.
    std::fflush(stderr);
    guardado_ = dup(STDERR_FILENO);
    char nombre[] = "/tmp/hal-stderr-XXXXXX";
    archivo_ = mkstemp(nombre);
    // The open descriptor keeps the file usable, and nothing is left on disk afterwards.
    unlink(nombre);
    dup2(archivo_, STDERR_FILENO);
  }
  ~CapturaStderr() { restaurar(); }
  CapturaStderr(const CapturaStderr&) = delete;
  CapturaStderr& operator=(const CapturaStderr&) = delete;

  /// Lines written so far that begin with `prefijo`.
  std::vector<std::string> lineas(const std::string& prefijo = "quorvel-hal") {
    std::fflush(stderr);
    std::string texto;
    char buf[4096];
    for (off_t at = 0;;) {
      // pread leaves the shared file offset alone, so later writes still append and lineas can be
      // called repeatedly.
      const auto n = pread(archivo_, buf, sizeof buf, at);
      if (n <= 0) break;
      texto.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    std::vector<std::string> out;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
      auto fin = texto.find('\n', inicio);
      // A last line without a newline still counts.
      if (fin == std::string::npos) fin = texto.size();
      auto linea = texto.substr(inicio, fin - inicio);
      if (linea.rfind(prefijo, 0) == 0) out.push_back(std::move(linea));
      inicio = fin + 1;
    }
    return out;
  }

 private:
  void restaurar() {
    if (guardado_ < 0) return;
    std::fflush(stderr);
    dup2(guardado_, STDERR_FILENO);
    close(guardado_);
    close(archivo_);
    guardado_ = -1;
  }
  int guardado_ = -1;
  int archivo_ = -1;
};
}  // namespace hal_test
