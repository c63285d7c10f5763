/*
 * Runs a GPU back end in memory: textures and buffers are byte vectors, and triangles are
 * rasterised on the CPU with the shader module's cpu functions. A submit applies the pending
 * writes first, then replays the recorded passes, each clearing its target if asked and drawing
 * through Bindings. Surfaces hand out new textures and can remember what was presented. A single
 * shared Control object steers the outcome of calls and collects counts; nothing here locks it.
 */
#include "platform/gpu/noop.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "../state.hpp"

namespace platform::gpu {
namespace noop {
namespace {
std::unique_ptr<Control>& record() {
  static auto c = std::make_unique<Control>();
  return c;
}
}  // namespace

Control& control() { return *record(); }

// The old object is destroyed, so a reference taken earlier from control() dangles afterwards.
void reset() { record() = std::make_unique<Control>(); }
}  // namespace noop

namespace detail {
namespace {
struct NoopTexture final : BackendObject {
  std::vector<std::uint8_t> bytes;  // RGBA8, or one byte per texel for R8Unorm
  std::uint32_t channels = 4;
};

struct NoopBuffer final : BackendObject {
  std::vector<std::byte> bytes;
};

// The cast is unchecked: the texture must come from this back end and have its impl set.
NoopTexture& texels(const TextureState& texture) { return static_cast<NoopTexture&>(*texture.impl); }

float unorm(std::uint8_t v) { return static_cast<float>(v) / 255.0f; }
// NaN becomes 0 first, since clamp would let it through to lround. Halves round up: 0.5 gives
// 127.5 and is stored as 128.
std::uint8_t to_unorm(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

// Coordinates outside the image take the nearest edge texel, so x = -1 reads column 0. Width and
// height must be at least 1, or the clamp bounds would be reversed. One-channel textures read as
// (r, 0, 0, 1).
std::array<float, 4> texel(const TextureState& texture, std::int64_t x, std::int64_t y) {
  const auto& t = texels(texture);
  const auto w = static_cast<std::int64_t>(texture.descriptor.width);
  const auto h = static_cast<std::int64_t>(texture.descriptor.height);
  x = std::clamp<std::int64_t>(x, 0, w - 1);
  y = std::clamp<std::int64_t>(y, 0, h - 1);
  const auto at = static_cast<std::size_t>((y * w + x) * t.channels);
  if (t.channels == 1) return {unorm(t.bytes[at]), 0, 0, 1};
  return {unorm(t.bytes[at]), unorm(t.bytes[at + 1]), unorm(t.bytes[at + 2]), unorm(t.bytes[at + 3])};
}

// Gives the CPU shader functions a draw's resources. It holds only a reference, so the bind group
// must outlive it.
class Bindings final : public CpuBindings {
 public:
  explicit Bindings(const BindGroupState& group) : group_(group) {}

  std::array<float, 4> sample(std::uint32_t texture_binding, std::uint32_t sampler_binding, float u,
                              float v) const override {
    const auto* t = group_.entry(texture_binding);
    const auto* s = group_.entry(sampler_binding);
    if (t == nullptr || s == nullptr) return {0, 0, 0, 0};
    const auto& texture = *std::get<TextureView>(t->resource).state()->texture;
    const auto& sampler = std::get<Sampler>(s->resource).descriptor();
    const float x = u * static_cast<float>(texture.descriptor.width);
    const float y = v * static_cast<float>(texture.descriptor.height);
    // Magnification and minification are the same here: every texture has one level at scale 1.
    if (sampler.mag_filter == FilterMode::Nearest) {
      return texel(texture, static_cast<std::int64_t>(std::floor(x)),
                   static_cast<std::int64_t>(std::floor(y)));
    }
    // Texel centres lie at half coordinates, hence the shift before splitting into cell and
    // weight. With width 4 and u = 0.5, x is 2, fx is 1.5, x0 is 1 and ax is 0.5: an even mix of
    // columns 1 and 2.
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    const auto x0 = static_cast<std::int64_t>(std::floor(fx));
    const auto y0 = static_cast<std::int64_t>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0);
    const float ay = fy - static_cast<float>(y0);
    const auto c00 = texel(texture, x0, y0), c10 = texel(texture, x0 + 1, y0);
    const auto c01 = texel(texture, x0, y0 + 1), c11 = texel(texture, x0 + 1, y0 + 1);
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
      const float top = c00[i] + (c10[i] - c00[i]) * ax;
      const float bottom = c01[i] + (c11[i] - c01[i]) * ax;
      out[i] = top + (bottom - top) * ay;
    }
    return out;
  }

  // The span covers the whole buffer and owns nothing, so it must not be used once the buffer is
  // gone. An unknown binding gives an empty span.
  std::span<const std::byte> uniform(std::uint32_t binding) const override {
    const auto* e = group_.entry(binding);
    if (e == nullptr) return {};
    return static_cast<const NoopBuffer&>(*std::get<Buffer>(e->resource).state()->impl).bytes;
  }

 private:
  const BindGroupState& group_;
};

float factor(BlendFactor f, float src_alpha) {
  switch (f) {
    case BlendFactor::Zero:
      return 0;
    case BlendFactor::One:
      return 1;
    case BlendFactor::SrcAlpha:
      return src_alpha;
    case BlendFactor::OneMinusSrcAlpha:
      return 1 - src_alpha;
  }
  return 0;
}

struct Point {
  float x = 0, y = 0;
};

// Twice the signed area of a, b, p, and zero when p is on the line through a and b. For (0, 0),
// (0, 2) and (1, 0) it is 1 * 2 - 0 * 0 = 2.
float edge(Point a, Point b, Point p) { return (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x); }

// A pixel centre exactly on an edge belongs to one of the two triangles that share it.
bool owns(Point a, Point b) { return (b.y - a.y) > 0 || ((b.y - a.y) == 0 && (b.x - a.x) < 0); }

void draw_triangle(TextureState& target, const DrawRecord& draw, const Bindings& bindings,
                   std::array<CpuVertex, 3> v) {
  const auto w = static_cast<float>(target.descriptor.width);
  const auto h = static_cast<float>(target.descriptor.height);
  std::array<Point, 3> p{};
  for (std::size_t i = 0; i < 3; ++i) {
    // A w of 0 counts as 1 to avoid dividing by zero. The y axis is flipped because rows run
    // downwards: on a 100 x 100 target, clip (-1, 1) lands on (0, 0) and clip (0, 0) on (50, 50).
    const float cw = v[i].position[3] == 0 ? 1 : v[i].position[3];
    p[i] = {(v[i].position[0] / cw + 1) * 0.5f * w, (1 - v[i].position[1] / cw) * 0.5f * h};
  }
  float area = edge(p[0], p[1], p[2]);
  if (area == 0) return;
  // The inside test needs positive edge values, so the other winding has two corners exchanged,
  // and both windings are drawn. Points and vertices must be swapped together, or the varyings
  // would get the wrong weights.
  if (area < 0) {
    std::swap(p[1], p[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }
  const auto& s = draw.scissor;
  // The bounding box is cut to the scissor but not to the target, so the scissor must lie within
  // the target to keep the writes inside out.bytes. Without overlap the loops do nothing.
  const float min_x = std::max(std::floor(std::min({p[0].x, p[1].x, p[2].x})), static_cast<float>(s.x));
  const float max_x =
      std::min(std::ceil(std::max({p[0].x, p[1].x, p[2].x})), static_cast<float>(s.x + s.width));
  const float min_y = std::max(std::floor(std::min({p[0].y, p[1].y, p[2].y})), static_cast<float>(s.y));
  const float max_y =
      std::min(std::ceil(std::max({p[0].y, p[1].y, p[2].y})), static_cast<float>(s.y + s.height));
  auto& out = texels(target);
  const auto& pipeline = draw.pipeline->descriptor;
  const auto& shader = pipeline.module.state()->descriptor.cpu;
  for (float py = min_y; py < max_y; ++py) {
    for (float px = min_x; px < max_x; ++px) {
      const Point c{px + 0.5f, py + 0.5f};
      // Each value belongs to the corner opposite its edge. The three add up to area, so l0, l1
      // and l2 add up to 1.
      const float w0 = edge(p[1], p[2], c), w1 = edge(p[2], p[0], c), w2 = edge(p[0], p[1], c);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !owns(p[1], p[2])) || (w1 == 0 && !owns(p[2], p[0])) || (w2 == 0 && !owns(p[0], p[1])))
        continue;
      const float l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
      const std::array<float, 2> varying = {
          l0 * v[0].varying[0] + l1 * v[1].varying[0] + l2 * v[2].varying[0],
          l0 * v[0].varying[1] + l1 * v[1].varying[1] + l2 * v[2].varying[1],
      };
      auto src = shader.fragment(varying, bindings);
      for (auto& x : src) x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
      const auto at =
          (static_cast<std::size_t>(py) * target.descriptor.width + static_cast<std::size_t>(px)) *
          out.channels;
      if (pipeline.blend) {
        const auto& b = *pipeline.blend;
        // src[3] is overwritten only in the last round, so the colour channels still see the
        // shader's alpha. With SrcAlpha and OneMinusSrcAlpha, alpha 0.25, source 1 and destination
        // 0 give 0.25, stored as 64.
        for (std::uint32_t i = 0; i < out.channels; ++i) {
          const float dst = unorm(out.bytes[at + i]);
          const auto& comp = i == 3 ? b.alpha : b.color;
          const float dst_alpha_factor = factor(comp.dst_factor, src[3]);
          src[i] = src[i] * factor(comp.src_factor, src[3]) + dst * dst_alpha_factor;
        }
      }
      for (std::uint32_t i = 0; i < out.channels; ++i) out.bytes[at + i] = to_unorm(src[i]);
    }
  }
}

class NoopDevice final : public DeviceBackend {
 public:
  std::unique_ptr<BackendObject> create_texture(const TextureState& texture) override {
    ++noop::control().textures_created[texture.descriptor.label];
    auto t = std::make_unique<NoopTexture>();
    t->channels = texture.descriptor.format == TextureFormat::R8Unorm ? 1 : 4;
    // Widened to size_t before multiplying, so large sizes do not wrap at 32 bits.
    t->bytes.assign(std::size_t{texture.descriptor.width} * texture.descriptor.height * t->channels, 0);
    return t;
  }
  // Null is the normal result here and for samplers, layouts and bind groups: drawing reads their
  // descriptors from the shared state instead.
  std::unique_ptr<BackendObject> create_view(const ViewState&) override { return nullptr; }
  std::unique_ptr<BackendObject> create_buffer(const BufferState& buffer) override {
    ++noop::control().buffers_created[buffer.descriptor.label];
    auto b = std::make_unique<NoopBuffer>();
    b->bytes.assign(buffer.descriptor.size, std::byte{0});
    return b;
  }
  std::unique_ptr<BackendObject> create_sampler(const SamplerState&) override { return nullptr; }
  std::unique_ptr<BackendObject> create_bind_group_layout(const BindGroupLayoutState&) override {
    return nullptr;
  }
  std::unique_ptr<BackendObject> create_bind_group(const BindGroupState&) override { return nullptr; }
  std::unique_ptr<BackendObject> create_pipeline_layout(const PipelineLayoutState&) override {
    return nullptr;
  }
  std::unique_ptr<BackendObject> create_pipeline(const PipelineState& pipeline, std::string& error) override {
    const auto& cpu = pipeline.descriptor.module.state()->descriptor.cpu;
    // Drawing calls both functions without checking them, so a pipeline lacking either is refused
    // here.
    if (!cpu.vertex || !cpu.fragment) {
      error = "the module has no CPU emulation for the in-memory back end";
      return nullptr;
    }
    return std::make_unique<BackendObject>();
  }

  void submit(const PendingWrites& writes,
              const std::vector<std::shared_ptr<CommandBufferState>>& buffers) override {
    ++noop::control().submits;
    std::size_t next_buffer = 0;
    std::size_t next_texture = 0;
    for (const bool is_buffer : writes.order) {
      if (is_buffer) {
        // The index advances even when the buffer is gone, or later entries would pick the wrong
        // write. An order of true, false, true takes buffers[0], textures[0], buffers[1].
        const auto& w = writes.buffers[next_buffer++];
        const auto buffer = w.buffer.lock();
        if (!buffer) continue;
        auto& bytes = static_cast<NoopBuffer&>(*buffer->impl).bytes;
        std::copy(w.data.begin(), w.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(w.offset));
        continue;
      }
      const auto& w = writes.textures[next_texture++];
      const auto texture = w.texture.lock();
      if (!texture) continue;
      auto& t = texels(*texture);
      const std::size_t row = std::size_t{w.extent.width} * t.channels;
      // Every format is kept as RGBA8 here; BGRA8 bytes are turned around.
      const auto format = texture->descriptor.format;
      const bool bgra = format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
      for (std::uint32_t y = 0; y < w.extent.height; ++y) {
        // Offset of the row's first texel: with texture width 8, origin (2, 1) and 4 channels, row
        // 0 starts at (1 * 8 + 2) * 4 = 40.
        const std::size_t at =
            ((std::size_t{w.origin.y} + y) * texture->descriptor.width + w.origin.x) * t.channels;
        std::memcpy(t.bytes.data() + at, w.data.bytes.data() + row * y, row);
        if (!bgra) continue;
        for (std::size_t x = 0; x < row; x += 4) std::swap(t.bytes[at + x], t.bytes[at + x + 2]);
      }
    }
    for (const auto& buffer : buffers) {
      for (const auto& pass : buffer->passes) run(pass);
    }
  }

  // Returns a copy in stored order, so BGRA textures come back as RGBA.
  std::vector<std::uint8_t> read_texture(const TextureState& texture) override {
    return texels(texture).bytes;
  }

 private:
  static void run(const PassRecord& pass) {
    if (!pass.valid) return;
    auto& target = *pass.target->texture;
    auto& out = texels(target);
    if (pass.clear) {
      const std::array<float, 4> c = {static_cast<float>(pass.clear->r), static_cast<float>(pass.clear->g),
                                      static_cast<float>(pass.clear->b), static_cast<float>(pass.clear->a)};
      // Clears the whole target regardless of scissors; a one-channel target takes only red.
      for (std::size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = to_unorm(c[i % out.channels]);
    }
    for (const auto& draw : pass.draws) {
      ++noop::control().draws;
      const Bindings bindings(*draw.bind_group);
      const auto& shader = draw.pipeline->descriptor.module.state()->descriptor.cpu;
      // The vertex function is not told the instance, so each instance repeats the same corners.
      for (std::uint32_t instance = 0; instance < draw.instance_count; ++instance) {
        // Leftover vertices are dropped: a count of 7 draws triangles starting at 0 and 3.
        for (std::uint32_t first = 0; first + 3 <= draw.vertex_count; first += 3) {
          draw_triangle(target, draw, bindings,
                        {shader.vertex(first, bindings), shader.vertex(first + 1, bindings),
                         shader.vertex(first + 2, bindings)});
        }
      }
    }
  }
};

class NoopSurface final : public SurfaceBackend {
 public:
  Backend backend() const override { return Backend::Noop; }
  SurfaceCapabilities capabilities(const AdapterState&) override { return noop::control().capabilities; }
  bool supported_by(const AdapterState&) override { return noop::control().surface_supported; }

  std::string configure(const std::shared_ptr<DeviceState>& device,
                        const SurfaceConfiguration& config) override {
    auto& c = noop::control();
    ++c.configures;
    // Each queued entry decides one call, and an empty one lets that call succeed. A failure
    // returns before the device and configuration are replaced, so the previous ones stay in use.
    if (!c.configure_failures.empty()) {
      auto failure = std::move(c.configure_failures.front());
      c.configure_failures.pop_front();
      if (!failure.empty()) return failure;
    }
    c.last_configuration = config;
    device_ = device;
    config_ = config;
    return {};
  }

  Acquired acquire() override {
    auto& c = noop::control();
    ++c.acquires;
    SurfaceStatus status = SurfaceStatus::Success;
    if (!c.statuses.empty()) {
      status = c.statuses.front();
      c.statuses.pop_front();
    }
    // Suboptimal still delivers an image; other statuses come without one.
    if (status != SurfaceStatus::Success && status != SurfaceStatus::Suboptimal) return {status, nullptr};
    auto texture = surface_texture(device_, config_, config_.width, config_.height);
    auto t = std::make_unique<NoopTexture>();
    t->bytes.assign(std::size_t{config_.width} * config_.height * 4, 0);
    if (c.kept_images == 0) {
      texture->impl = std::move(t);
      return {status, std::move(texture)};
    }
    // Images take turns: with 3 kept, the index runs 0, 1, 2, 0. The old bytes are reused only if
    // their length fits the current size, so a slot never presented starts zeroed.
    const std::uint32_t index = next_++ % c.kept_images;
    shown_.resize(c.kept_images);
    const bool kept = shown_[index].size() == t->bytes.size();
    if (kept) t->bytes = shown_[index];
    texture->impl = std::move(t);
    // Keyed by address, so present and discard erase the entry before a later texture could reuse
    // that address.
    indices_[texture.get()] = index;
    return {status, std::move(texture), index, kept};
  }

  void present(const std::shared_ptr<TextureState>& texture) override {
    auto& c = noop::control();
    ++c.presents;
    c.last_presented = texels(*texture).bytes;
    if (const auto it = indices_.find(texture.get()); it != indices_.end()) {
      shown_[it->second] = c.last_presented;
      indices_.erase(it);
    }
  }
  void discard(const std::shared_ptr<TextureState>& texture) override {
    ++noop::control().discards;
    if (const auto it = indices_.find(texture.get()); it != indices_.end()) {
      // Emptying the slot makes its next acquire report kept as false.
      shown_[it->second].clear();
      indices_.erase(it);
    }
  }
  // Goes ahead of statuses already queued. The queue is shared, so the next acquire on any surface
  // of this back end takes it.
  void fail_next_acquire(SurfaceStatus status) override { noop::control().statuses.push_front(status); }

 private:
  std::shared_ptr<DeviceState> device_;
  SurfaceConfiguration config_;
  // With kept images: the next one's turn, what each showed last, and the images handed out.
  std::uint32_t next_ = 0;
  std::vector<std::vector<std::uint8_t>> shown_;
  std::map<const TextureState*, std::uint32_t> indices_;
};

class NoopAdapter final : public AdapterBackend {
 public:
  AdapterInfo info() const override { return noop::control().adapter_info; }
  Limits limits() const override { return noop::control().adapter_limits; }
  std::expected<std::unique_ptr<DeviceBackend>, std::string> request_device(
      DeviceState&, const DeviceDescriptor&) override {
    // The error is not used up: requests keep failing while it is set.
    if (const auto& e = noop::control().request_device_error) return std::unexpected(*e);
    return std::make_unique<NoopDevice>();
  }
};

class NoopInstance final : public InstanceBackend {
 public:
  Backend backend() const override { return Backend::Noop; }
  std::vector<std::unique_ptr<AdapterBackend>> adapters() override {
    std::vector<std::unique_ptr<AdapterBackend>> out;
    if (noop::control().enabled) out.push_back(std::make_unique<NoopAdapter>());
    return out;
  }
  std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface(
      const std::shared_ptr<platform::window::Window>&) override {
    return make();
  }
  std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface_from_x11(
      platform::window::X11Handles) override {
    return make();
  }

 private:
  static std::expected<std::unique_ptr<SurfaceBackend>, std::string> make() {
    auto& c = noop::control();
    // Each entry fails one creation, even an empty string, unlike in configure.
    if (!c.surface_creation_failures.empty()) {
      auto failure = std::move(c.surface_creation_failures.front());
      c.surface_creation_failures.pop_front();
      return std::unexpected(std::move(failure));
    }
    ++c.surfaces_created;
    return std::make_unique<NoopSurface>();
  }
};
}  // namespace

std::unique_ptr<InstanceBackend> make_noop_instance() { return std::make_unique<NoopInstance>(); }
}  // namespace detail

std::vector<std::uint8_t> noop::contents(const Texture& texture) {
  // The back end check must come before the cast, which is valid only for this back end's
  // textures.
  if (!texture.valid() || texture.state()->device->backend != Backend::Noop) return {};
  return static_cast<const detail::NoopTexture&>(*texture.state()->impl).bytes;
}
}  // namespace platform::gpu
