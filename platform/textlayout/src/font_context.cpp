/*
 * Builds a font collection and the cache that points to it, so the collection has to exist before
 * the cache.
 */
#include "platform/textlayout/font_context.hpp"

#include "font_cache.hpp"
#include "platform/textlayout/system_fonts.hpp"

namespace platform::textlayout {
FontContext::FontContext() : FontContext(SystemFonts::shared()) {}

FontContext::FontContext(std::shared_ptr<const SystemFonts> system)
    : collection_(std::move(system)), cache_(std::make_unique<FontCacheImpl>(collection_)) {}

// Defined where FontCacheImpl is complete, as deleting it requires.
FontContext::~FontContext() = default;
}  // namespace platform::textlayout
