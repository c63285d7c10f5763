#include "nuro_config/error.hpp"

#include <fmt/format.h>

namespace nuro_config {
ConfigError io_error(std::error_code code) {
  return ConfigError{ConfigError::Io{IoError{code, code.message()}}};
}

std::string to_string(const ConfigError& error) {
  struct Visitor {
    std::string operator()(const ConfigError::NoDirs&) const {
      return "esta plataforma no ofrece directorios de proyecto por usuario";
    }
    std::string operator()(const ConfigError::Io& e) const { return fmt::format("io: {}", e.error.text); }
    std::string operator()(const ConfigError::Json& e) const { return fmt::format("json: {}", e.text); }
    std::string operator()(const ConfigError::Watch& e) const { return fmt::format("inotify: {}", e.text); }
  };
  return std::visit(Visitor{}, error.kind);
}
}  // namespace nuro_config
