#include "apartar.hpp"

#include <fmt/format.h>

#include "layer_file.hpp"
#include "platform/diag/warning_writer.hpp"
#include "platform/fsutil/files.hpp"

namespace nuro_config::detail {
std::expected<void, std::error_code> apartar_si_ilegible(const std::filesystem::path& path, Rechazo rechazo) {
  const auto text = platform::fsutil::read_file(path, kMaxFileBytes);
  std::string why;
  if (text) {
    auto rejected = rechazo(*text);
    if (!rejected) return {};
    why = std::move(*rejected);
  } else if (text.error() == std::errc::no_such_file_or_directory) {
    return {};
  } else if (text.error() == platform::fsutil::Errc::NotRegularFile) {
    return std::unexpected(text.error());
  } else {
    why = text.error().message();
  }
  const auto aside = platform::fsutil::move_aside(path, "ilegible");
  if (!aside) return std::unexpected(aside.error());
  // The logging facade shows nothing unless a program installs a sink; this must reach the user.
  platform::diag::write_line(
      fmt::format("nuro-config: {} no se pudo cargar ({}); se apartó como {} antes de guardar", path.string(),
                  why, aside->string()));
  return {};
}
}  // namespace nuro_config::detail
