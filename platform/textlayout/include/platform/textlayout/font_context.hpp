#pragma once

#include <memory>

#include "platform/textlayout/font_collection.hpp"

namespace platform::textlayout {
struct FontCacheImpl;

/// A font collection and the shaping fonts made from it. Used by one thread at a time.
class FontContext {
 public:
  FontContext();
  explicit FontContext(std::shared_ptr<const class SystemFonts> system);
  ~FontContext();
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;

  FontCollection& collection() { return collection_; }
  const FontCollection& collection() const { return collection_; }

  /// Per-context shaping state; internal to the layout engine.
  FontCacheImpl& cache() { return *cache_; }

 private:
  FontCollection collection_;
  std::unique_ptr<FontCacheImpl> cache_;
};
}  // namespace platform::textlayout
