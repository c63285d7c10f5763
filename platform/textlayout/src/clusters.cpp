/*
 * Walks UTF-8 text one grapheme cluster at a time, giving the byte range and emoji presentation of
 * each. The constructor decodes the text to UTF-16 for ICU's character break iterator and notes
 * the byte each unit came from; next() steps that iterator and maps its offsets back to bytes. The
 * text is only viewed, so it must outlive the iterator.
 */
#include "platform/textlayout/clusters.hpp"

#include <unicode/uchar.h>
#include <unicode/ubrk.h>

#include <string>
#include <vector>

#include "platform/diag/fatal.hpp"
#include "platform/unicode/utf8.hpp"

namespace platform::textlayout {
struct ClusterIterator::Impl {
  std::string_view text;
  std::u16string utf16;
  std::vector<std::size_t> byte_of_u16;  // one entry per UTF-16 unit, plus the end
  UBreakIterator* breaks = nullptr;
  int32_t at = 0;

  ~Impl() {
    if (breaks != nullptr) ubrk_close(breaks);
  }
};

ClusterIterator::ClusterIterator(std::string_view text) : impl_(std::make_unique<Impl>()) {
  impl_->text = text;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (c >= 0x10000) {
      impl_->utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      impl_->utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      // Both halves of a surrogate pair map to one byte: U+1F600 at byte 3 becomes D83D DE00 and
      // two entries of 3.
      impl_->byte_of_u16.push_back(start);
    } else {
      impl_->utf16.push_back(static_cast<char16_t>(c));
    }
    impl_->byte_of_u16.push_back(start);
  }
  impl_->byte_of_u16.push_back(text.size());
  UErrorCode status = U_ZERO_ERROR;
  impl_->breaks = ubrk_open(UBRK_CHARACTER, "", impl_->utf16.data(), static_cast<int32_t>(impl_->utf16.size()), &status);
  if (U_FAILURE(status)) diag::fatal("grapheme clusters");
  impl_->at = ubrk_first(impl_->breaks);
}

ClusterIterator::~ClusterIterator() = default;

std::optional<Cluster> ClusterIterator::next() {
  // Empty text ends here on the first call, since offset 0 is already the size; after the end,
  // further calls keep giving nothing.
  if (impl_->at == UBRK_DONE || static_cast<std::size_t>(impl_->at) >= impl_->utf16.size()) return std::nullopt;
  const int32_t from = impl_->at;
  const int32_t to = ubrk_next(impl_->breaks);
  impl_->at = to;
  Cluster cluster;
  cluster.start = impl_->byte_of_u16[static_cast<std::size_t>(from)];
  cluster.end = to == UBRK_DONE ? impl_->text.size() : impl_->byte_of_u16[static_cast<std::size_t>(to)];
  std::size_t pos = cluster.start;
  const char32_t first = unicode::decode_at(impl_->text, pos);
  // Clusters not led by an Emoji character skip the search for selectors. Digits have that
  // property too, so keycap sequences go on to it.
  if (!u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI)) return cluster;
  // U+FE0F wins over U+FE0E when a cluster carries both.
  bool text_selector = false;
  for (pos = cluster.start; pos < cluster.end;) {
    const char32_t c = unicode::decode_at(impl_->text, pos);
    if (c == 0xFE0F) {
      cluster.emoji = EmojiPresentation::Emoji;
      return cluster;
    }
    text_selector = text_selector || c == 0xFE0E;
  }
  cluster.emoji = text_selector ? EmojiPresentation::Text : EmojiPresentation::Default;
  return cluster;
}
}  // namespace platform::textlayout
