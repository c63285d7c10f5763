/*
 * Lists fonts through fontconfig, works out which installed families a generic keyword stands for,
 * and finds a covering face for a single character. Construction does the bulk of the work in a
 * fixed order: list the faces, sort them, index them by file, then resolve the keywords against
 * that list. Later, last_resort goes back to fontconfig under a mutex, translates its answer into
 * a position in the sorted list and caches it. Describing fonts held in memory is a separate path
 * through FreeType, which ends in the same pattern reader as the installed ones.
 */
#include "platform/textlayout/system_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "ascii.hpp"

namespace platform::textlayout {
namespace {
constexpr const char* kGenericKeywords[] = {"serif",     "sans-serif", "monospace", "cursive",
                                            "fantasy",   "system-ui",  "emoji",     "math"};

std::once_flag fc_init_once;
void ensure_fc_init() {
  // The flag makes threads that arrive together wait until the one call to FcInit has finished.
  std::call_once(fc_init_once, [] { FcInit(); });
}

// FcCharSetCopy takes a reference of its own, so the coverage stays valid after the pattern it
// came from is destroyed. The deleter gives that reference back, casting away the const that the
// shared pointer adds.
std::shared_ptr<const void> share_charset(FcCharSet* set) {
  if (set == nullptr) return nullptr;
  return std::shared_ptr<const void>(FcCharSetCopy(set),
                                     [](const void* p) { FcCharSetDestroy(static_cast<FcCharSet*>(const_cast<void*>(p))); });
}

/// Names, weight, width, slant and coverage of a fontconfig pattern.
FaceInfo face_from_pattern(FcPattern* pattern) {
  FaceInfo face;
  FcChar8* family = nullptr;
  // A pattern can carry several family names, for instance in different languages. They are read
  // by position until there is no match; repeats are dropped and the order is kept.
  for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
    std::string name(reinterpret_cast<const char*>(family));
    if (std::find(face.families.begin(), face.families.end(), name) == face.families.end()) {
      face.families.push_back(std::move(name));
    }
  }
  double weight = FC_WEIGHT_REGULAR;
  if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) {
    // fontconfig has its own weight scale, so values are converted to the OpenType one: its
    // regular, 80, becomes 400 and its bold, 200, becomes 700. If the pattern gives no weight, the
    // face keeps its default.
    face.weight = static_cast<float>(FcWeightToOpenTypeDouble(weight));
  } else if (int w = 0; FcPatternGetInteger(pattern, FC_WEIGHT, 0, &w) == FcResultMatch) {
    face.weight = static_cast<float>(FcWeightToOpenTypeDouble(w));
  }
  if (int width = 0; FcPatternGetInteger(pattern, FC_WIDTH, 0, &width) == FcResultMatch) {
    face.width = static_cast<float>(width);
  }
  if (int slant = 0; FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) {
    // Oblique has the higher constant in fontconfig, so it must be tested before italic; the other
    // way round, oblique faces would come out as 1.
    face.slant = slant >= FC_SLANT_OBLIQUE ? 2 : slant >= FC_SLANT_ITALIC ? 1 : 0;
  }
  if (int index = 0; FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch) {
    face.ref.index = static_cast<std::uint32_t>(index);
  }
  if (FcChar8* file = nullptr; FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch) {
    face.path = reinterpret_cast<const char*>(file);
  }
  if (FcCharSet* set = nullptr; FcPatternGetCharSet(pattern, FC_CHARSET, 0, &set) == FcResultMatch) {
    face.charset = share_charset(set);
  }
  return face;
}

bool is_generic_keyword(std::string_view name) {
  return std::any_of(std::begin(kGenericKeywords), std::end(kGenericKeywords),
                     [&](const char* k) { return detail::ascii_iequals(name, k); });
}
}  // namespace

// Owns the fontconfig state behind SystemFonts, together with the lookup tables that last_resort
// needs.
struct SystemFonts::Impl {
  FcConfig* config = nullptr;
  std::mutex mutex;  // guards fontconfig queries on `config` and the cache
  // An empty value means the search ran and found no face, so a failed character is not searched
  // for again.
  std::unordered_map<char32_t, std::optional<std::size_t>> last_resort;
  // Maps a file and face index to a position in faces_. It is filled after the sort; reordering
  // faces_ later would make it point at the wrong faces.
  std::map<std::pair<std::string, std::uint32_t>, std::size_t> by_file;

  ~Impl() {
    // Also releases the configuration when load gives up halfway, since the Impl owns it by then.
    if (config != nullptr) FcConfigDestroy(config);
  }
};

SystemFonts::SystemFonts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  // An empty pattern matches every font in the configuration; the object set picks the properties
  // that come back with each one.
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET,
                                          static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(impl_->config, all, objects);
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FaceInfo face = face_from_pattern(set->fonts[i]);
      // A face without a file could not be found through by_file, and one without a family name
      // could not be looked up by name.
      if (face.path.empty() || face.families.empty()) continue;
      faces_.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  // fontconfig lists in cache order; sorting by file keeps the collection the same between runs.
  std::sort(faces_.begin(), faces_.end(), [](const FaceInfo& a, const FaceInfo& b) {
    return std::tie(a.path, a.ref.index) < std::tie(b.path, b.ref.index);
  });
  for (std::size_t i = 0; i < faces_.size(); ++i) impl_->by_file.emplace(std::pair{faces_[i].path, faces_[i].ref.index}, i);

  // A generic keyword names the installed families that fontconfig's rules put before the
  // keyword itself (its preferred families); what follows it is general fallback, which would
  // make "emoji" resolve even where no emoji font is installed.
  for (const char* keyword : kGenericKeywords) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(keyword));
    FcConfigSubstitute(impl_->config, pattern, FcMatchPattern);
    std::vector<std::string> families;
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
      const std::string_view name(reinterpret_cast<const char*>(value));
      // The names before the keyword are the preferred ones. If the rules turn "emoji" into A, B,
      // emoji, C, then A and B are considered and C is not.
      if (detail::ascii_iequals(name, keyword)) break;
      if (is_generic_keyword(name)) continue;
      const bool installed = std::any_of(faces_.begin(), faces_.end(), [&](const FaceInfo& f) {
        return std::any_of(f.families.begin(), f.families.end(),
                           [&](const std::string& fam) { return detail::ascii_iequals(fam, name); });
      });
      if (!installed) continue;
      if (std::none_of(families.begin(), families.end(),
                       [&](const std::string& f) { return detail::ascii_iequals(f, name); })) {
        families.emplace_back(name);
      }
    }
    FcPatternDestroy(pattern);
    // The entry is added even when no family is installed, so a keyword can be looked up and give
    // an empty list.
    generics_.emplace(keyword, std::move(families));
  }
}

SystemFonts::~SystemFonts() = default;

std::shared_ptr<const SystemFonts> SystemFonts::shared() {
  // Initialised on the first call, once even if threads race for it; later callers share the same
  // font list.
  static const std::shared_ptr<const SystemFonts> fonts = [] {
    ensure_fc_init();
    auto impl = std::make_unique<Impl>();
    impl->config = FcInitLoadConfigAndFonts();
    return std::shared_ptr<const SystemFonts>(new SystemFonts(std::move(impl)));
  }();
  return fonts;
}

std::shared_ptr<const SystemFonts> SystemFonts::load(const std::string& config_file) {
  // Builds a configuration from the given file instead of the default one. The file has to be
  // parsed before the fonts are built, because it names the directories to scan. Failure of any
  // step gives a null pointer.
  ensure_fc_init();
  auto impl = std::make_unique<Impl>();
  impl->config = FcConfigCreate();
  if (impl->config == nullptr ||
      FcConfigParseAndLoad(impl->config, reinterpret_cast<const FcChar8*>(config_file.c_str()), FcTrue) != FcTrue ||
      FcConfigBuildFonts(impl->config) != FcTrue) {
    return nullptr;
  }
  return std::shared_ptr<const SystemFonts>(new SystemFonts(std::move(impl)));
}

std::optional<std::size_t> SystemFonts::last_resort(char32_t c) const {
  // Held for the whole call, so the fontconfig query and the cache update cannot overlap with
  // those of another thread.
  const std::lock_guard lock(impl_->mutex);
  if (const auto it = impl_->last_resort.find(c); it != impl_->last_resort.end()) return it->second;
  std::optional<std::size_t> found;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcConfigSubstitute(impl_->config, pattern, FcMatchPattern);
  // FcFontSort expects both substitutions to have been made, the configuration's rules first and
  // the defaults after them.
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(impl_->config, pattern, FcFalse, nullptr, &result);
  if (sorted != nullptr) {
    for (int i = 0; i < sorted->nfont && !found; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      FcCharSet* set = nullptr;
      if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
      // The sorted set is a ranking and not a filter, so a font high in the list may still lack
      // the character. The first one that covers it and is known in by_file wins.
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch || !FcCharSetHasChar(set, c)) {
        continue;
      }
      const auto it = impl_->by_file.find({reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index)});
      if (it != impl_->by_file.end()) found = it->second;
    }
    FcFontSetDestroy(sorted);
  }
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  // Stored whether or not a face was found.
  impl_->last_resort.emplace(c, found);
  return found;
}

std::vector<FaceInfo> query_font_bytes(std::span<const std::byte> bytes) {
  static std::mutex mutex;
  static FT_Library library = nullptr;
  // The FreeType library object is shared by all callers and creating faces changes it, so calls
  // run one at a time. It is set up on the first call and kept for later ones.
  const std::lock_guard lock(mutex);
  ensure_fc_init();
  if (library == nullptr && FT_Init_FreeType(&library) != 0) return {};
  std::vector<FaceInfo> faces;
  // One is a starting guess that gets the first face opened; the real number then comes from the
  // font. For a collection of three faces the limit goes from 1 to 3 and indices 0, 1 and 2 are
  // read.
  FT_Long count = 1;
  for (FT_Long index = 0; index < count; ++index) {
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           index, &ft) != 0) {
      // Bytes that are not a font fail at index 0 and give an empty list. A failure at a later
      // index keeps the faces read so far.
      break;
    }
    count = ft->num_faces;
    FcPattern* pattern = FcFreeTypeQueryFace(ft, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned>(index), nullptr);
    if (pattern != nullptr) {
      FaceInfo face = face_from_pattern(pattern);
      face.path.clear();
      face.ref.index = static_cast<std::uint32_t>(index);
      if (!face.families.empty()) faces.push_back(std::move(face));
      FcPatternDestroy(pattern);
    }
    FT_Done_Face(ft);
  }
  return faces;
}
}  // namespace platform::textlayout
