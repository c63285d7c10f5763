/*
 * Measures text without drawing it, with a typesetter the caller passes or with one kept per
 * thread. The per-thread one is made on first use and lent through MeasureBorrow, which marks it
 * busy for one measurement, so code running inside a measurement must not call text_width on the
 * same thread. Requests with styled ranges are laid out as spans, the others as plain text with a
 * line limit.
 */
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
  // Empty text is answered before borrowing, so it neither builds the thread's typesetter nor
  // fails during a running measurement.
  if (text.empty()) return 0;
  MeasureBorrow borrow;
  return text_width_with(borrow.get(), text, size, family);
}

float text_width_with(Typesetter& typesetter, std::string_view text, float size,
                      std::optional<std::string_view> family) {
  TextStyle style;
  style.size = size;
  if (family) style.family.emplace(*family);
  return typesetter.layout_inner(text, std::nullopt, style).width();
}

// Answers for the calling thread's slot only.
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
    // The brush just fills a parameter, as the returned numbers carry no colour. layout_spans does
    // not read max_lines, so the line limit plays no part in a request with ranges.
    layout = typesetter.layout_spans(text, RunBrush{{0, 0, 0, 1}}, spans, max_width, p);
  } else {
    layout = typesetter.layout_clamped(text, max_width, p);
  }
  return {layout.width(), layout.full_width(), layout.height()};
}
}  // namespace quorvel_text::medir
