#include <benchmark/benchmark.h>
#include <hb.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/textlayout/builtin_fonts.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_text {
namespace {
Layout label(Typesetter& ts, const std::string& text) {
  return ts.layout(text, 13, std::nullopt, quorvel_text::TextAlign::Start, 1.2f, false, std::nullopt, 400,
                   false, false, 0, 0);
}

// Target: at most 1 µs.
void BM_CacheHit(benchmark::State& state) {
  Typesetter ts;
  const std::string text = "Guardar cambios";
  label(ts, text);
  for (auto _ : state) benchmark::DoNotOptimize(label(ts, text));
}
BENCHMARK(BM_CacheHit);

// A frame's worth of labels measured and painted: all cache hits after the first frame.
void BM_ThousandLabelsPerFrame(benchmark::State& state) {
  Typesetter ts;
  std::vector<std::string> labels;
  for (int i = 0; i < 1000; ++i) labels.push_back("Elemento " + std::to_string(i));
  for (const auto& l : labels) label(ts, l);
  for (auto _ : state) {
    for (const auto& l : labels) benchmark::DoNotOptimize(label(ts, l));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ThousandLabelsPerFrame)->Unit(benchmark::kMicrosecond);

/// About `bytes` bytes of `sentence` repeated, cut on a character boundary.
std::string paragraph(std::string_view sentence, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += sentence;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

struct Script {
  std::string_view sentence;
  std::span<const std::byte> (*font)();
  std::string_view family;
  hb_direction_t direction;
  hb_script_t script;
};
constexpr Script kScripts[] = {
    {"Shaping and laying out a paragraph of text at a width. ", platform::textlayout::inter_regular, "Inter",
     HB_DIRECTION_LTR, HB_SCRIPT_LATIN},
    {"تشكيل فقرة من النص العربي وتوزيعها على الأسطر بعرض محدد. ", platform::textlayout::dejavu_sans,
     "DejaVu Sans", HB_DIRECTION_RTL, HB_SCRIPT_ARABIC},
};

/// HarfBuzz alone on the whole paragraph in one buffer, with the font the typesetter picks.
class RawShaper {
 public:
  explicit RawShaper(const Script& script) : script_(script) {
    const auto bytes = script.font();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face_ = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    font_ = hb_font_create(face_);
    buffer_ = hb_buffer_create();
  }
  ~RawShaper() {
    hb_buffer_destroy(buffer_);
    hb_font_destroy(font_);
    hb_face_destroy(face_);
  }
  RawShaper(const RawShaper&) = delete;
  RawShaper& operator=(const RawShaper&) = delete;

  unsigned shape(std::string_view text) {
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer_, script_.direction);
    hb_buffer_set_script(buffer_, script_.script);
    hb_buffer_set_language(buffer_, hb_language_from_string("und", -1));
    hb_shape(font_, buffer_, nullptr, 0);
    return hb_buffer_get_length(buffer_);
  }

 private:
  const Script& script_;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
};

// Target: a 1 KB paragraph laid out at a width (a cache miss every time) costs at most 1.2 times
// HarfBuzz shaping the same text in one buffer. Both run in every iteration, side by side, so the
// ratio holds on a loaded machine; Latin in Inter and Arabic in DejaVu Sans.
void BM_ParagraphMissVersusShaping(benchmark::State& state) {
  const Script& script = kScripts[state.range(0)];
  Typesetter ts;
  RawShaper raw(script);
  const std::string text = paragraph(script.sentence, 1024);
  const std::string family(script.family);
  float width = 300;
  using Clock = std::chrono::steady_clock;
  Clock::duration layout_time{}, shape_time{};
  for (auto _ : state) {
    width += 0.001f;  // a new key each time
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ts.layout(text, 14, width, quorvel_text::TextAlign::Start, 1.2f, false, family,
                                       400, false, false, 0, 0));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(raw.shape(text));
    const auto t2 = Clock::now();
    layout_time += t1 - t0;
    shape_time += t2 - t1;
  }
  const auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["layout_us"] = us(layout_time);
  state.counters["hb_shape_us"] = us(shape_time);
  state.counters["ratio"] = us(layout_time) / us(shape_time);
}
BENCHMARK(BM_ParagraphMissVersusShaping)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace quorvel_text
