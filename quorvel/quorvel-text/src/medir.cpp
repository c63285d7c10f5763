#include "quorvel_text/medir.hpp"

#include <memory>

#include "platform/diag/fatal.hpp"

namespace quorvel_text {
namespace {
struct MeasureSlot {
  std::unique_ptr<Typesetter> typesetter;
  bool in_use = false;
};
thread_local MeasureSlot measure_slot;

/// Lends this thread's measuring typesetter for one measurement; a measurement started while
/// another is running on the same thread is a program error.
class MeasureBorrow {
 public:
  MeasureBorrow() {
    if (measure_slot.in_use) platform::diag::fatal("MEASURE_TS already borrowed");
    measure_slot.in_use = true;
    if (measure_slot.typesetter == nullptr) measure_slot.typesetter = std::make_unique<Typesetter>();
  }
  ~MeasureBorrow() { measure_slot.in_use = false; }
  MeasureBorrow(const MeasureBorrow&) = delete;
  MeasureBorrow& operator=(const MeasureBorrow&) = delete;
  Typesetter& get() { return *measure_slot.typesetter; }
};
}  // namespace

float text_width(std::string_view text, float size, std::optional<std::string_view> family) {
  if (text.empty()) return 0;
  MeasureBorrow borrow;
  return text_width_with(borrow.get(), text, size, family);
}

float text_width_with(Typesetter& typesetter, std::string_view text, float size,
                      std::optional<std::string_view> family) {
  return typesetter.layout_inner(text, size, std::nullopt, 0, 1.2f, false, family, 400, false, false, 0, 0, false, "", "",
                                 100)
      .width();
}

bool measure_typesetter_exists() { return measure_slot.typesetter != nullptr; }
}  // namespace quorvel_text

namespace quorvel_text::medir {
Medida medir_peticion(Typesetter& typesetter, std::string_view text, const PeticionMedida& p,
                      std::optional<float> max_width) {
  Layout layout;
  if (!p.rangos.empty()) {
    std::vector<TextSpan> spans;
    spans.reserve(p.rangos.size());
    for (const auto& r : p.rangos) {
      spans.push_back(TextSpan{.start = r.start,
                               .end = r.end,
                               .size = r.size,
                               .weight = r.weight,
                               .italic = r.italic,
                               .family = r.family,
                               .brush = std::nullopt,
                               .underline = r.underline,
                               .strikethrough = r.strikethrough});
    }
    const std::optional<std::string_view> family =
        p.family ? std::optional<std::string_view>(*p.family) : std::nullopt;
    layout = typesetter.layout_spans(text, p.size, RunBrush{{0, 0, 0, 1}}, p.weight, p.line_height, p.italic, family,
                                     p.underline, p.strikethrough, spans, max_width, p.align);
  } else {
    const std::optional<std::string_view> family =
        p.family ? std::optional<std::string_view>(*p.family) : std::nullopt;
    const std::optional<std::uint64_t> max_lines =
        p.max_lines ? std::optional<std::uint64_t>(*p.max_lines) : std::nullopt;
    layout = typesetter.layout_clamped(text, p.size, max_width, p.align, p.line_height, p.italic, family, p.weight,
                                       max_lines, p.ellipsis, p.underline, p.strikethrough, p.letter_spacing,
                                       p.word_spacing, p.overflow_anywhere, p.features, p.variations, p.width);
  }
  return {layout.width(), layout.full_width(), layout.height()};
}
}  // namespace quorvel_text::medir
