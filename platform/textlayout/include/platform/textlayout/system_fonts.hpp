#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/textlayout/font_collection.hpp"

namespace platform::textlayout {
/// The installed fonts as one fontconfig configuration lists them, read once: faces with their
/// names, weights, widths, slants and coverage, and the families each generic keyword names.
class SystemFonts {
 public:
  /// fontconfig's default configuration (FONTCONFIG_FILE honoured), loaded once per process.
  static std::shared_ptr<const SystemFonts> shared();
  /// The configuration of one fonts.conf file; nothing when it cannot be loaded.
  static std::shared_ptr<const SystemFonts> load(const std::string& config_file);

  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  std::span<const FaceInfo> faces() const { return faces_; }
  /// Installed families a generic keyword names, in fontconfig's order of preference.
  const std::map<std::string, std::vector<std::string>, std::less<>>& generics() const { return generics_; }
  /// The first face in fontconfig's order for `c` that covers it (an index into faces()).
  std::optional<std::size_t> last_resort(char32_t c) const;

  struct Impl;

 private:
  explicit SystemFonts(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  std::vector<FaceInfo> faces_;
  std::map<std::string, std::vector<std::string>, std::less<>> generics_;
};

/// Family names, weight, width, slant and coverage of every face in a font file in memory, read
/// through fontconfig; empty when the bytes are not a font.
std::vector<FaceInfo> query_font_bytes(std::span<const std::byte> bytes);
}  // namespace platform::textlayout
