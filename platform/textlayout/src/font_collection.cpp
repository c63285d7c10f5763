/*
 * Keeps the list of known faces and finds them by family, generic name or script. The system's
 * faces go in first, at construction, and registered fonts are appended after them. A face's
 * position in the list is the index that callers hold, so faces are never moved or removed here.
 * Every change raises the revision, which tells FontCacheImpl to drop its matches.
 */
#include "platform/textlayout/font_collection.hpp"

#include <algorithm>

#include "ascii.hpp"
#include "platform/fontblob/font_blob.hpp"
#include "platform/textlayout/system_fonts.hpp"

namespace platform::textlayout {
FontCollection::FontCollection() : FontCollection(SystemFonts::shared()) {}

FontCollection::FontCollection(std::shared_ptr<const SystemFonts> system) : system_(std::move(system)) {
  // Without system fonts the collection starts empty, and last_resort_face finds nothing.
  if (system_ == nullptr) return;
  for (const FaceInfo& face : system_->faces()) add_face(face);
  for (const auto& [generic, families] : system_->generics()) generics_.emplace(generic, families);
}

FontCollection::~FontCollection() = default;

void FontCollection::add_face(FaceInfo face) {
  // The position the face will take once it is appended below.
  const std::size_t index = faces_.size();
  for (const std::string& family : face.families) {
    auto& list = by_family_[detail::ascii_lowered(family)];
    if (face.embedded) {
      // Embedded faces go before installed copies of the same family, so layout stays the same
      // whatever the system has installed.
      const auto first_system = std::find_if(list.begin(), list.end(), [&](std::size_t i) { return !faces_[i].embedded; });
      // Lands after earlier embedded faces: a list of embedded 0 and system 1 becomes 0, 2, 1 when
      // embedded face 2 is added.
      list.insert(first_system, index);
    } else {
      list.push_back(index);
    }
  }
  faces_.push_back(std::move(face));
  ++revision_;
}

std::vector<std::string> FontCollection::register_font(std::span<const std::byte> bytes) {
  std::vector<FaceInfo> faces = query_font_bytes(bytes);
  if (faces.empty()) return {};
  const fontblob::FontBlob blob = fontblob::register_static(bytes);
  // Copied before the loop moves the faces away. Only the first face's names are reported, even if
  // the bytes hold several faces.
  std::vector<std::string> added = faces.front().families;
  for (FaceInfo& face : faces) {
    // A nonzero id makes FontCacheImpl::face look the bytes up by blob instead of opening a path.
    face.ref.blob_id = blob.id;
    face.embedded = true;
    add_face(std::move(face));
  }
  return added;
}

std::vector<std::string> FontCollection::family_names() const {
  std::vector<std::string> names;
  for (const FaceInfo& face : faces_) names.insert(names.end(), face.families.begin(), face.families.end());
  std::sort(names.begin(), names.end());
  // Removes neighbouring duplicates only, hence the sort before it. Names differing in case both
  // stay.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The span points into the stored list, so it must not be held across adding another face to that
// family.
std::span<const std::size_t> FontCollection::family_faces(std::string_view family) const {
  const auto it = by_family_.find(detail::ascii_lowered(family));
  if (it == by_family_.end()) return {};
  return it->second;
}

const std::vector<std::string>& FontCollection::generic_families(std::string_view generic) const {
  // Gives the returned reference something lasting to refer to when the name is unknown.
  static const std::vector<std::string> none;
  const auto it = generics_.find(generic);
  return it == generics_.end() ? none : it->second;
}

void FontCollection::set_generic_families(std::string_view generic, std::vector<std::string> families) {
  // Replaces the whole list, whereas append_fallback_family adds to the end of one.
  generics_.insert_or_assign(std::string(generic), std::move(families));
  ++revision_;
}

std::span<const std::string> FontCollection::fallback_families(std::string_view script_tag) const {
  const auto it = fallbacks_.find(script_tag);
  if (it == fallbacks_.end()) return {};
  return it->second;
}

void FontCollection::append_fallback_family(std::string_view script_tag, std::string family) {
  auto it = fallbacks_.find(script_tag);
  if (it == fallbacks_.end()) it = fallbacks_.emplace(std::string(script_tag), std::vector<std::string>{}).first;
  it->second.push_back(std::move(family));
  ++revision_;
}

std::optional<std::size_t> FontCollection::last_resort_face(char32_t c) const {
  if (system_ == nullptr) return std::nullopt;
  // System faces were added first, in the snapshot's order, so snapshot indices are ours.
  return system_->last_resort(c);
}
}  // namespace platform::textlayout
