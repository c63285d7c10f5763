#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::textlayout {
class SystemFonts;

/// A face inside a registered font blob.
struct FontRef {
  std::uint64_t blob_id = 0;  // 0 until a system file is mapped
  std::uint32_t index = 0;
  bool operator==(const FontRef&) const = default;
};

/// What the collection knows of one face.
struct FaceInfo {
  FontRef ref;
  std::vector<std::string> families;
  /// File of a system face, mapped when the face is first used; empty for registered blobs.
  std::string path;
  /// CSS weight (100..900), stretch in percent, slant 0 upright, 1 italic, 2 oblique.
  float weight = 400;
  float width = 100;
  int slant = 0;
  bool embedded = false;
  /// Opaque coverage set (a fontconfig charset); null covers nothing.
  std::shared_ptr<const void> charset;
};

/// Families, generic families and per-script fallback lists. Starts as a copy of the process's
/// system font snapshot and changes only through its own calls.
class FontCollection {
 public:
  /// The system fonts fontconfig reports (FONTCONFIG_FILE honoured), snapshotted once per process.
  FontCollection();
  /// A collection over another snapshot (tests load their own fontconfig file).
  explicit FontCollection(std::shared_ptr<const SystemFonts> system);
  ~FontCollection();
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;

  /// Adds the faces of a font file that lives as long as the process; returns the family names
  /// it added (the names of its first face), empty when the bytes are not a font.
  std::vector<std::string> register_font(std::span<const std::byte> bytes);

  /// Every family name, sorted by bytes, without duplicates.
  std::vector<std::string> family_names() const;
  /// The faces of a family (ASCII case-insensitive), embedded faces before system ones.
  std::span<const std::size_t> family_faces(std::string_view family) const;
  bool has_family(std::string_view family) const { return !family_faces(family).empty(); }

  /// The families a generic keyword resolves to, in order.
  const std::vector<std::string>& generic_families(std::string_view generic) const;
  void set_generic_families(std::string_view generic, std::vector<std::string> families);

  /// Families tried for clusters of a script (ISO 15924 tag such as "Latn" or "Zyyy").
  std::span<const std::string> fallback_families(std::string_view script_tag) const;
  void append_fallback_family(std::string_view script_tag, std::string family);

  const FaceInfo& face(std::size_t index) const { return faces_[index]; }
  std::size_t face_count() const { return faces_.size(); }

  /// A system face that covers `c` in fontconfig's preference order, for text nothing else
  /// covers; nothing when no installed font has it.
  std::optional<std::size_t> last_resort_face(char32_t c) const;

  /// Changes whenever faces, generic families or fallbacks change.
  std::uint64_t revision() const { return revision_; }

 private:
  void add_face(FaceInfo face);

  std::shared_ptr<const SystemFonts> system_;
  std::vector<FaceInfo> faces_;
  std::map<std::string, std::vector<std::size_t>> by_family_;  // key: ASCII-lowercased name
  std::map<std::string, std::vector<std::string>, std::less<>> generics_;
  std::map<std::string, std::vector<std::string>, std::less<>> fallbacks_;
  std::uint64_t revision_ = 0;
};
}  // namespace platform::textlayout
