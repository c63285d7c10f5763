#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nuro_config/json_io.hpp"

namespace nuro_config {
/// Connection to a semantic-search service.
struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  std::uint64_t dim = 0;
  friend bool operator==(const SemanticSettings&, const SemanticSettings&) = default;
};

/// Voice settings of the assistant.
struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  /// The call word in use: `llamado` trimmed, or "brovek" when that leaves nothing. Borrows from the
  /// record or from a constant.
  std::string_view effective_llamado() const;
  friend bool operator==(const VozSettings&, const VozSettings&) = default;
};

/// Quota settings.
struct CuotaSettings {
  std::string certificador_bin;
  std::uint64_t historias = 0;
  friend bool operator==(const CuotaSettings&, const CuotaSettings&) = default;
};

Json to_json(const SemanticSettings& value);
Json to_json(const VozSettings& value);
Json to_json(const CuotaSettings& value);
}  // namespace nuro_config
