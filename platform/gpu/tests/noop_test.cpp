/*
 * Pins down the front end's rules using the in-memory back end, so no GPU is needed. Each device
 * test makes a fresh bench, performs a few calls, and then looks at the texture contents or at the
 * errors in `uncaptured`. Bad calls do not throw; they are reported to an error scope or the
 * callback, which is why many tests count the errors exactly. The last tests cover adapter
 * selection and the printed names of back ends.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "gpu_fixture.hpp"
#include "platform/gpu/noop.hpp"

namespace {
using namespace platform::gpu;
using gpu_test::pixel;

// Takes ints because a braced list of plain numbers does not convert to std::byte; values are
// expected to lie in 0 to 255.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Two scopes are open and the inner one filters for another kind, so a validation error has to
// pass through it to the outer one.
TEST(ErrorScopes, route_errors_to_the_innermost_scope_of_their_kind) {
  auto bench = gpu_test::noop_bench();
  bench.device.push_error_scope(ErrorFilter::Validation);
  bench.device.push_error_scope(ErrorFilter::OutOfMemory);
  const auto bad =
      bench.device.create_texture({.label = "zero", .width = 0, .height = 4, .usage = usage::COPY_DST});
  EXPECT_FALSE(bad.valid());
  // The inner scope is popped first and is empty, as a zero width is no memory error.
  EXPECT_EQ(bench.device.pop_error_scope(), std::nullopt);
  const auto caught = bench.device.pop_error_scope();
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->kind, ErrorFilter::Validation);
  // Messages carry the texture's label, which the tests use to tell errors apart.
  EXPECT_NE(caught->message.find("zero"), std::string::npos);
  EXPECT_TRUE(bench.uncaptured->empty());

  // Outside any scope the error reaches the callback; so does popping with nothing open.
  (void)bench.device.create_texture({.label = "huge", .width = 9000, .height = 1, .usage = usage::COPY_DST});
  // Returns nothing, as an empty scope does, but also reports an error. With the 9000 wide
  // texture, above the default limit of 8192, that makes two.
  EXPECT_EQ(bench.device.pop_error_scope(), std::nullopt);
  ASSERT_EQ(bench.uncaptured->size(), 2u);
  EXPECT_NE((*bench.uncaptured)[0].find("huge"), std::string::npos);
}

// Both textures have zero width and fail alike, so only the label shows which of the errors was
// kept.
TEST(ErrorScopes, keep_the_first_error_they_catch) {
  auto bench = gpu_test::noop_bench();
  bench.device.push_error_scope(ErrorFilter::Validation);
  (void)bench.device.create_texture({.label = "first", .width = 0, .usage = usage::COPY_DST});
  (void)bench.device.create_texture({.label = "second", .width = 0, .usage = usage::COPY_DST});
  const auto caught = bench.device.pop_error_scope();
  ASSERT_TRUE(caught.has_value());
  EXPECT_NE(caught->message.find("first"), std::string::npos);
}

TEST(NoopQueue, writes_take_effect_at_the_next_submit_in_order) {
  auto bench = gpu_test::noop_bench();
  const auto t = bench.device.create_texture(
      {.label = "t", .width = 2, .height = 1, .usage = usage::COPY_DST | usage::TEXTURE_BINDING});
  bench.queue.write_texture(t, {0, 0}, bytes({1, 2, 3, 4, 5, 6, 7, 8}), 8, 1, {2, 1});
  // Overlaps the first write at texel 1. Applied in order, it replaces bytes 4 to 7 and leaves
  // texel 0 as 1, 2, 3, 4.
  bench.queue.write_texture(t, {1, 0}, bytes({9, 9, 9, 9}), 4, 1, {1, 1});
  EXPECT_EQ(noop::contents(t), std::vector<std::uint8_t>(8, 0)) << "a new texture reads as zero until submit";
  // A submit without command buffers is enough to carry out the pending writes.
  bench.queue.submit({});
  EXPECT_EQ(noop::contents(t), (std::vector<std::uint8_t>{1, 2, 3, 4, 9, 9, 9, 9}));
}

TEST(NoopQueue, rejects_writes_outside_the_texture_or_without_copy_dst) {
  auto bench = gpu_test::noop_bench();
  const auto t =
      bench.device.create_texture({.label = "t", .width = 2, .height = 2, .usage = usage::COPY_DST});
  const auto no_dst =
      bench.device.create_texture({.label = "n", .width = 2, .height = 2, .usage = usage::TEXTURE_BINDING});
  const auto four = bytes({1, 2, 3, 4});
  // Starts at x = 2 in a texture whose columns are 0 and 1.
  bench.queue.write_texture(t, {2, 0}, four, 4, 1, {1, 1});
  // Fits the texture, but two RGBA8 texels need 8 bytes and the row has only 4.
  bench.queue.write_texture(t, {0, 0}, four, 4, 1, {2, 1});
  // Place and size are fine here; only the missing COPY_DST usage is at fault.
  bench.queue.write_texture(no_dst, {0, 0}, four, 4, 1, {1, 1});
  EXPECT_EQ(bench.uncaptured->size(), 3u);
}

// The caller passes RGBA order whatever the texture's own order is. If red and blue were swapped,
// the second round would read 30, 20, 10, 40.
TEST(NoopQueue, rgba8_writes_reach_bgra8_textures_with_their_channels_in_place) {
  auto bench = gpu_test::noop_bench();
  const auto texel = bytes({10, 20, 30, 40});
  for (const auto format : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm}) {
    const auto t = bench.device.create_texture(
        {.label = "t", .width = 1, .height = 1, .format = format, .usage = usage::COPY_DST});
    bench.queue.write_texture_rgba8(t, {0, 0}, texel, 4, 1, {1, 1});
    bench.queue.submit({});
    // The in-memory back end keeps every format as RGBA8.
    EXPECT_EQ(noop::contents(t), (std::vector<std::uint8_t>{10, 20, 30, 40})) << name(format);
  }
  // A format with a single channel has no place for RGBA texels, so the call must be refused by
  // name.
  const auto r8 = bench.device.create_texture(
      {.label = "r8", .width = 4, .height = 1, .format = TextureFormat::R8Unorm, .usage = usage::COPY_DST});
  bench.queue.write_texture_rgba8(r8, {0, 0}, texel, 4, 1, {1, 1});
  // Exactly one error also proves that the two writes in the loop above raised none.
  ASSERT_EQ(bench.uncaptured->size(), 1u);
  EXPECT_NE(bench.uncaptured->front().find("R8Unorm"), std::string::npos);
}

// The counter rises when work is recorded, not when it runs: nothing in this test is submitted.
TEST(NoopQueue, counts_the_writes_recorded_into_a_texture) {
  auto bench = gpu_test::noop_bench();
  const auto t = bench.device.create_texture(
      {.label = "t", .width = 1, .height = 1, .usage = usage::COPY_DST | usage::RENDER_ATTACHMENT});
  EXPECT_EQ(t.writes(), 0u);
  bench.queue.write_texture(t, {0, 0}, bytes({1, 2, 3, 4}), 4, 1, {1, 1});
  bench.queue.write_texture(t, {2, 0}, bytes({1, 2, 3, 4}), 4, 1, {1, 1});  // refused: not counted
  EXPECT_EQ(t.writes(), 1u);
  auto encoder = bench.device.create_command_encoder("e");
  // A pass that only clears its target counts as a write too.
  encoder.begin_render_pass({.label = "p", .target = t.create_view(), .clear = Color{0, 0, 0, 1}}).end();
  EXPECT_EQ(t.writes(), 2u);
}

TEST(NoopBlitter, copies_a_view_onto_a_target_of_another_format) {
  auto bench = gpu_test::noop_bench();
  const auto source = bench.device.create_texture(
      {.label = "s", .width = 2, .height = 2, .usage = usage::COPY_DST | usage::TEXTURE_BINDING});
  const auto target = bench.device.create_texture({.label = "d",
                                                   .width = 4,
                                                   .height = 4,
                                                   .format = TextureFormat::Bgra8Unorm,
                                                   .usage = usage::RENDER_ATTACHMENT});
  // Row by row the four texels are red, green, blue and 10, 20, 30, 40. All differ, so a flipped
  // or transposed copy would show.
  bench.queue.write_texture(
      source, {0, 0}, bytes({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40}), 8, 2, {2, 2});
  const TextureBlitter blitter(bench.device, TextureFormat::Bgra8Unorm);
  auto encoder = bench.device.create_command_encoder("blit");
  blitter.copy(bench.device, encoder, source.create_view(), target.create_view());
  bench.queue.submit({encoder.finish()});
  const auto out = noop::contents(target);
  // Each source texel covers a 2x2 block of the target.
  EXPECT_EQ(pixel(out, 4, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 3, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Halving the target position gives the source texel: (3, 1) comes from (1, 0), which is green.
  EXPECT_EQ(pixel(out, 4, 3, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // (1, 3) comes from (0, 1), which is blue; together with the check before, this tells rows from
  // columns.
  EXPECT_EQ(pixel(out, 4, 1, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 4, 3, 3), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
  EXPECT_TRUE(bench.uncaptured->empty());
}

// Both mistakes are reported while the blit is being recorded, so the encoder is never finished or
// submitted.
TEST(NoopPasses, report_a_target_of_the_wrong_format_or_usage) {
  auto bench = gpu_test::noop_bench();
  const auto source =
      bench.device.create_texture({.label = "s", .width = 2, .height = 2, .usage = usage::TEXTURE_BINDING});
  const auto r8 = bench.device.create_texture({.label = "r8",
                                               .width = 2,
                                               .height = 2,
                                               .format = TextureFormat::R8Unorm,
                                               .usage = usage::RENDER_ATTACHMENT});
  const auto sampled =
      bench.device.create_texture({.label = "x", .width = 2, .height = 2, .usage = usage::TEXTURE_BINDING});
  // Built for RGBA8 targets, which makes the R8 texture below a mismatch.
  const TextureBlitter blitter(bench.device, TextureFormat::Rgba8Unorm);
  auto encoder = bench.device.create_command_encoder("e");
  blitter.copy(bench.device, encoder, source.create_view(), r8.create_view());
  // Here the usage is wrong: the target can be sampled but not rendered to.
  blitter.copy(bench.device, encoder, source.create_view(), sampled.create_view());
  ASSERT_EQ(bench.uncaptured->size(), 2u);
  EXPECT_NE((*bench.uncaptured)[0].find("R8Unorm"), std::string::npos);
  EXPECT_NE((*bench.uncaptured)[1].find("render-attachment"), std::string::npos);
}

TEST(NoopDevice, lost_callback_runs_once_and_never_on_drop) {
  // Declared outside the block, so the callback's reference is still valid while the bench is
  // destroyed.
  int calls = 0;
  {
    auto bench = gpu_test::noop_bench();
    bench.device.set_device_lost_callback([&](DeviceLostReason reason, const std::string& message) {
      ++calls;
      EXPECT_EQ(reason, DeviceLostReason::Unknown);
      EXPECT_EQ(message, "gone");
    });
    bench.device.lose_for_testing(DeviceLostReason::Unknown, "gone");
    // A second loss must be ignored. If it got through, both the count and the expected message
    // would fail.
    bench.device.lose_for_testing(DeviceLostReason::Unknown, "again");
    EXPECT_TRUE(bench.device.lost());
  }
  // Checked after the block, so a call made while dropping the device would be counted as well.
  EXPECT_EQ(calls, 1);
  // The same check for a device that was never lost: destroying it must stay silent.
  int dropped_calls = 0;
  {
    auto bench = gpu_test::noop_bench();
    bench.device.set_device_lost_callback([&](DeviceLostReason, const std::string&) { ++dropped_calls; });
  }
  EXPECT_EQ(dropped_calls, 0);
}

TEST(NoopAdapter, answers_only_when_enabled_and_refuses_unmet_limits) {
  noop::reset();
  noop::control().vulkan_hidden = true;
  // Made while the back end is still disabled. The same instance finds an adapter further down, so
  // the control record is read at each request and not at creation.
  const auto instance = Instance::create({.backends = Backends::all()});
  EXPECT_FALSE(instance.request_adapter({}).has_value());
  noop::control().enabled = true;
  // Half of the default 8192, so asking for the default limits must fail, with both numbers in the
  // message.
  noop::control().adapter_limits.max_texture_dimension_2d = 4096;
  const auto adapter = instance.request_adapter({});
  ASSERT_TRUE(adapter.has_value());
  EXPECT_EQ(adapter->info().backend, Backend::Noop);
  const auto refused = adapter->request_device({.required_limits = Limits::defaults()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("max_texture_dimension_2d 8192 above the adapter's 4096"),
            std::string::npos);
}

// The names come in a fixed order joined by bars, and the primary set leaves out NOOP and GL.
TEST(BackendNames, debug_forms_name_the_members) {
  EXPECT_EQ(debug_string(Backends{Backends::VULKAN}), "VULKAN");
  EXPECT_EQ(debug_string(Backends{Backends::GL}), "GL");
  EXPECT_EQ(debug_string(Backends::primary()), "VULKAN | METAL | DX12 | BROWSER_WEBGPU");
  EXPECT_EQ(debug_string(Backends::all()), "NOOP | VULKAN | METAL | DX12 | GL | BROWSER_WEBGPU");
}
}  // namespace
