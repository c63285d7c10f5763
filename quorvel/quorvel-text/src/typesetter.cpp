/*
 * Builds paragraphs by filling a layout builder with style defaults, pushing overrides over byte
 * ranges and then the emoji family, and building at the given width. Plain text goes through
 * layout_inner, which asks the cache first and falls back to layout_uncached; layout_clamped calls
 * it repeatedly to cut text to a line limit. Brushed layouts use a layout context of their own and
 * skip the cache. The parsed font stack, the contexts and the cache are state that the layout
 * calls change and share.
 */
#include "quorvel_text/typesetter.hpp"

#include <algorithm>
#include <cmath>

#include "platform/textlayout/builtin_fonts.hpp"
#include "platform/textlayout/system_fonts.hpp"
#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_text/emoji.hpp"

namespace quorvel_text {
namespace tl = platform::textlayout;

namespace {
constexpr std::string_view kMonoFamily = "Liberation Mono";
constexpr std::string_view kEllipsis = "\u2026";

tl::Alignment alignment_of(TextAlign align) {
  switch (align) {
    case TextAlign::Centre:
      return tl::Alignment::Middle;
    case TextAlign::End:
      return tl::Alignment::End;
    case TextAlign::Justify:
      return tl::Alignment::Justified;
    case TextAlign::Start:
      break;
  }
  return tl::Alignment::Start;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

/// Start of the last character of non-empty valid UTF-8.
std::size_t last_char_start(std::string_view s) {
  // The index would wrap round on an empty string; both callers rule that out first.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string_view trim_end_white_space(std::string_view s) {
  while (!s.empty()) {
    std::size_t start = last_char_start(s);
    // decode_at moves its position argument, so a copy leaves start usable for the cut.
    std::size_t pos = start;
    if (!platform::unicode::is_white_space(platform::unicode::decode_at(s, pos))) break;
    s = s.substr(0, start);
  }
  return s;
}

tl::Brush to_brush(const RunBrush& b) { return {b.color[0], b.color[1], b.color[2], b.color[3]}; }
}  // namespace

// The suffix rank counts before the name, and byte order settles equal ranks, so the input order
// does not matter. From "A Nerd Font" and "B Nerd Font Mono" comes "Liberation Mono, B Nerd Font
// Mono".
std::string stack_monospace(std::span<const std::string> families) {
  std::vector<std::string> kept;
  for (const std::string& f : families) {
    if (f.find("Nerd Font") != std::string::npos) kept.push_back(f);
  }
  const auto rank = [](const std::string& name) {
    if (ends_with(name, "Nerd Font Mono")) return 0;
    if (ends_with(name, "Nerd Font")) return 1;
    return 2;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const std::string& a, const std::string& b) {
    return std::pair(rank(a), std::string_view(a)) < std::pair(rank(b), std::string_view(b));
  });
  std::string stack(kMonoFamily);
  if (!kept.empty()) stack += ", " + kept.front();
  return stack;
}

Typesetter::Typesetter() : Typesetter(tl::SystemFonts::shared()) {}

Typesetter::Typesetter(std::shared_ptr<const tl::SystemFonts> system)
    : font_cx_(std::make_unique<tl::FontContext>(std::move(system))) {
  tl::FontCollection& fonts = font_cx_->collection();
  // The built-in family goes in front of those already listed for sans-serif, which stay behind
  // it. If registration yields no family, the list is left as it was.
  if (const auto inter = fonts.register_font(tl::inter_regular()); !inter.empty()) {
    std::vector<std::string> sans{inter.front()};
    const auto& before = fonts.generic_families("sans-serif");
    sans.insert(sans.end(), before.begin(), before.end());
    fonts.set_generic_families("sans-serif", std::move(sans));
  }
  if (const auto dejavu = fonts.register_font(tl::dejavu_sans()); !dejavu.empty()) {
    // Zyyy is the ISO 15924 code for the Common script, characters such as punctuation that many
    // scripts share.
    fonts.append_fallback_family("Zyyy", dejavu.front());
  }
  fonts.register_font(tl::liberation_mono_regular());
  fonts.register_font(tl::liberation_mono_bold());
  mono_stack_ = stack_monospace(fonts.family_names());
}

// The reference holds until a call with another name overwrites stack_, so callers copy it at
// once. The exact name "Liberation Mono" stands for the whole monospace stack.
const tl::FontStack& Typesetter::stack_for(std::string_view family) {
  // Most texts come in the family of the text before them.
  if (!stack_family_ || *stack_family_ != family) {
    stack_ = tl::parse_font_stack(family == kMonoFamily ? std::string_view(mono_stack_) : family);
    stack_family_ = std::string(family);
  }
  return stack_;
}

tl::RangedBuilder Typesetter::start(tl::LayoutContext& cx, std::string_view text) {
  return tl::RangedBuilder(cx, *font_cx_, text, true);
}

// Packs the separate parameters into a TextStyle and takes the cached path. Features, variations,
// font width and breaking inside words keep their defaults.
Layout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width, TextAlign align,
                          float line_height, bool italic, std::optional<std::string_view> family,
                          float weight, bool underline, bool strikethrough, float letter_spacing,
                          float word_spacing) {
  TextStyle style;
  style.size = size;
  style.align = align;
  style.line_height = line_height;
  style.italic = italic;
  if (family) style.family.emplace(*family);
  style.weight = weight;
  style.underline = underline;
  style.strikethrough = strikethrough;
  style.letter_spacing = letter_spacing;
  style.word_spacing = word_spacing;
  return layout_inner(text, max_width, style);
}

Layout Typesetter::layout_inner(std::string_view text, std::optional<float> max_width,
                                const TextStyle& style) {
  // The probe serves both the lookup and the insert after a miss; its views into text and style
  // stay valid until this call returns.
  const ShapeCache::Probe probe = cache_.probe(ShapeKey::of(text, max_width, style));
  if (auto hit = cache_.find(probe)) return *std::move(hit);
  cache_.count_miss();
  Layout result = layout_uncached(text, max_width, style);
  cache_.insert(probe, result);
  return result;
}

Layout Typesetter::layout_uncached(std::string_view text, std::optional<float> max_width,
                                   const TextStyle& style) {
  tl::RangedBuilder builder = start(layout_cx_, text);
  tl::Style& s = builder.defaults();
  s.size = style.size;
  // The style's line height is a factor and the builder gets the product: 1.2 at size 16 gives
  // 19.2.
  s.line_height = style.line_height * style.size;
  s.weight = style.weight;
  s.italic = style.italic;
  if (style.family) s.stack = stack_for(*style.family);
  s.underline = style.underline;
  s.strikethrough = style.strikethrough;
  s.letter_spacing = style.letter_spacing;
  s.word_spacing = style.word_spacing;
  s.overflow_anywhere = style.overflow_anywhere;
  if (!style.features.empty()) s.features = tl::parse_feature_settings(style.features);
  if (!style.variations.empty()) s.variations = tl::parse_variation_settings(style.variations);
  // The builder takes a ratio, so 75 percent becomes 0.75; within a hundredth of 100 its default
  // is left alone.
  if (std::abs(style.width - 100) > 0.01f) s.width = style.width / 100;
  empujar_familia_emoji(builder, text);
  return builder.build(max_width, alignment_of(style.align), max_width);
}

// Lays out the whole text first and returns it if it fits; otherwise cuts it where the last
// allowed line ends. With an ellipsis the shortened text is laid out again on each pass, since the
// added sign may itself wrap onto a further line. If "hello wo" is still too long it becomes
// "hello w", then "hello" once the trailing space is trimmed.
Layout Typesetter::layout_clamped(std::string_view text, std::optional<float> max_width,
                                  const TextStyle& style) {
  const auto lay = [&](std::string_view t) { return layout_inner(t, max_width, style); };
  Layout full = lay(text);
  const std::optional<std::uint64_t> max_lines = style.max_lines;
  if (!max_lines || *max_lines == 0 || full.lines().size() <= *max_lines) return full;
  const std::uint64_t n = *max_lines;
  // Here n is at least 1 and below the line count, so the index is in range. The loop that follows
  // backs out of the middle of a UTF-8 character.
  std::size_t cut = std::min<std::size_t>(full.lines()[n - 1].text_end, text.size());
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string_view kept = trim_end_white_space(text.substr(0, cut));
  if (!style.ellipsis) return lay(kept);
  std::string candidate;
  while (true) {
    candidate.assign(kept);
    candidate += kEllipsis;
    Layout result = lay(candidate);
    // Empty kept text ends the loop even if the ellipsis alone takes too many lines, and keeps
    // last_char_start from getting an empty string.
    if (kept.empty() || result.lines().size() <= n) return result;
    kept = trim_end_white_space(kept.substr(0, last_char_start(kept)));
  }
}

Layout Typesetter::layout_spans(std::string_view text, RunBrush brush, std::span<const TextSpan> spans,
                                std::optional<float> max_width, const TextStyle& style) {
  tl::RangedBuilder builder = start(layout_cx_runs_, text);
  tl::Style& s = builder.defaults();
  s.size = style.size;
  s.line_height = style.line_height * style.size;
  s.weight = style.weight;
  s.italic = style.italic;
  if (style.family) s.stack = stack_for(*style.family);
  s.brush = to_brush(brush);
  s.underline = style.underline;
  s.strikethrough = style.strikethrough;
  for (const TextSpan& span : spans) {
    // A range that is empty, reversed or past the end is skipped whole, not clipped: 3 to 6 in a
    // text of 5 bytes has no effect.
    if (!(span.start < span.end && span.end <= text.size())) continue;
    tl::StyleChange change;
    change.size = span.size;
    change.weight = span.weight;
    change.italic = span.italic;
    // Parsed directly, so a span's family neither uses nor replaces the stack kept by stack_for.
    if (span.family) change.stack = tl::parse_font_stack(*span.family);
    if (span.brush) change.brush = to_brush(*span.brush);
    change.underline = span.underline;
    change.strikethrough = span.strikethrough;
    builder.push(span.start, span.end, std::move(change));
  }
  empujar_familia_emoji(builder, text);
  return builder.build(max_width, alignment_of(style.align), max_width);
}

Layout Typesetter::layout_runs(std::string_view text, RunBrush brush, std::span<const ColoredRun> runs,
                               const TextStyle& style) {
  tl::RangedBuilder builder = start(layout_cx_runs_, text);
  tl::Style& s = builder.defaults();
  if (style.family) s.stack = stack_for(*style.family);
  s.size = style.size;
  s.line_height = style.line_height * style.size;
  s.weight = style.weight;
  s.brush = to_brush(brush);
  s.underline = style.underline;
  s.strikethrough = style.strikethrough;
  for (const ColoredRun& run : runs) {
    if (!(run.start < run.end && run.end <= text.size())) continue;
    // The change carries a colour alone; size, weight and family stay those of the defaults.
    builder.push(run.start, run.end, {.brush = to_brush(run.brush)});
  }
  empujar_familia_emoji(builder, text);
  return builder.build(std::nullopt, alignment_of(style.align), std::nullopt);
}

bool Typesetter::hay_familia(std::string_view family) const { return font_cx_->collection().has_family(family); }

std::vector<std::string> Typesetter::familias_disponibles() const { return font_cx_->collection().family_names(); }

bool Typesetter::hay_fuente_de_emoji() const {
  return !font_cx_->collection().generic_families("emoji").empty();
}

// Cache keys hold family names, not the fonts behind them, so entries made before a font change
// would still match. The cache is emptied by this call, not by later use of the reference: ask
// again before each change.
tl::FontContext& Typesetter::font_context_mut() {
  cache_.clear();
  return *font_cx_;
}
}  // namespace quorvel_text
