#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "blur.hpp"
#include "chains.hpp"
#include "decode.hpp"
#include "glyph_cache.hpp"
#include "glyph_masks.hpp"
#include "image_cache.hpp"
#include "kept_layer.hpp"
#include "paint.hpp"
#include "ring_cache.hpp"
#include "rounded.hpp"
#include "platform/vector/blend.hpp"
#include "platform/vector/scene.hpp"
#include "workers.hpp"

namespace platform::vector::raster {
/// One step of a frame, in scene order, its geometry in device pixels.
struct Command {
  enum class Kind : std::uint8_t { Nothing, Fill, Masks, Blur, PushLayer, PushLuma, Pop, Group };
  Kind kind = Kind::Nothing;
  const ChainStore* store = nullptr;
  ShapeRef shape;  // a fill's shape, a push's clip; for masks only its box
  Paint paint;     // fills, masks and blurs
  std::span<const PlacedMask> masks;
  const BlurredRect* blur = nullptr;
  BlendMode blend;  // pushes
  float alpha = 1;
  // A group's fills and masks (a glyph run's), drawn in turn; its box holds theirs.
  std::span<const Command> parts;
};

/// A scene turned into commands for one target size. Decoding and the lookups of images run on one
/// worker; geometry, paints and glyph runs are built on all workers, in chunks of draws handed out
/// as the decoder fills them. A glyph run whose glyphs are not all cached yet is built once the
/// workers are done, the caches filled on one thread; the masks of rings the workers worked out
/// are kept then too.
class Plan {
 public:
  /// A retained layer whose pixels come from a kept layer: `fill` is the command that paints them
  /// inside the layer's clip, and `content` placed by `place` is what they show.
  struct Retained {
    KeptLayer* kept = nullptr;
    std::uint64_t key = 0;
    geom::Affine place;
    std::shared_ptr<const Scene> content;
    std::size_t fill = 0;
  };

  /// A draw of a scene and where, in the scene's space, it can change pixels.
  struct IndexedDraw {
    decode::Position at;
    geom::Rect reach;
  };
  /// The draws of a scene with where each can reach, for drawing a part of it without decoding
  /// the rest; none for a scene with layers or retained layers, which do not split, or that does
  /// not decode. Glyph runs reach a generous box around their glyphs' origins, blurs everywhere.
  static std::optional<std::vector<IndexedDraw>> index(const Scene& scene);

  /// Why the scene cannot be drawn, when it cannot. The scene is placed by `place`. With `kept`,
  /// the retained layers of the scene paint kept pixels (slot by slot, in scene order), which the
  /// caller brings up to date before painting; without, they draw their content.
  /// With `only`, just those draws of the scene (positions of its `index`, in order) are drawn.
  [[nodiscard]] std::expected<void, std::string> build(const Scene& scene, const geom::Affine& place,
                                                       int width, int height, ImageCache& images,
                                                       GlyphCache& glyphs, GlyphMaskCache& masks,
                                                       RingCache& rings, Workers& workers, KeptLayers* kept,
                                                       const std::vector<decode::Position>* only = nullptr);
  std::span<const Command> commands() const { return commands_; }
  std::span<const Retained> retained() const { return retained_; }
  /// With `kept`, each command's signature: equal for commands that paint the same pixels.
  std::span<const std::uint64_t> signs() const { return signs_; }
  /// From `bin`, the box each command can change, inside the clips of its layers (a pop's is its
  /// layer's clip).
  std::span<const PixelBox> boxes() const { return boxes_; }
  /// Cuts the frame into bands of `rows` rows: works out which rows each command can change.
  void bin(int rows);
  std::size_t bands() const { return static_cast<std::size_t>((height_ + rows_ - 1) / rows_); }
  /// The commands that can change a pixel of band `i`, in order, into `out`; a layer clipped away
  /// from the band is left out of it whole. Bands may be listed concurrently.
  void band(std::size_t i, std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>& out) const;

 private:
  // Where a fill's colours come from: the draw's brush words, or a colour glyph layer's colour.
  struct Brush {
    DrawTag tag = DrawTag::FillSolid;
    std::span<const std::uint32_t> data;
    std::optional<Color> color;
    const RampPatch* ramp = nullptr;
    std::span<const ColorStop> stops;
    const ImagePatch* image_patch = nullptr;
    const PixelBlock* image = nullptr;
  };
  // A glyph of a run as looked up: a mask; an outline (or a colour glyph's layer) in font units and
  // its map into run space; or a colour bitmap and its map to the device.
  struct GlyphPiece {
    enum class Kind : std::uint8_t { Mask, Outline, Layer, Bitmap };
    Kind kind = Kind::Mask;
    const geom::BezPath* outline = nullptr;
    const ColorLayer* layer = nullptr;
    const ColorBitmap* bitmap = nullptr;
    geom::Affine to;
  };
  // A glyph run being built: its glyphs, the masks of those drawn from masks, and its commands.
  struct RunParts {
    std::vector<GlyphPiece> pieces;
    std::vector<PlacedMask> masks;
    std::vector<Command> parts;
  };
  // One command to build.
  struct Job {
    Command::Kind kind = Command::Kind::Nothing;
    decode::Draw draw;  // the path, its transform and style (glyph runs: the run's)
    Brush brush;
    // A glyph run (group jobs): its glyphs of `face`, the rest of it in `run`.
    const GlyphRun* run = nullptr;
    std::span<const Glyph> glyphs;
    const FontBlob* font = nullptr;
    GlyphCache::Face* face = nullptr;
    std::span<const std::int16_t> coords;  // the run's variation coordinates
    // A kept layer's pixels, one texel per device pixel.
    const PixelBlock* kept = nullptr;
  };
  // The geometry a run of jobs built; kept from frame to frame for its capacity.
  struct Chunk {
    ChainStore store;
    geom::BezPath path;     // the draw's path being built
    std::vector<geom::Polyline> lines;  // a stroke's lines being outlined
    geom::Polygons outline;             // a stroke's outline, or a fill's polygons, being built
    geom::WalkOutlines walks;           // a stroke's outline in device space, being built
    std::deque<Ramp> ramps;
    std::deque<BlurredRect> blurs;  // the first blurs_used are this frame's; the rest keep their buffers
    std::size_t blurs_used = 0;
    MaskStore ring_masks;
    std::deque<std::array<PlacedMask, kRingPieces>> rings;
    std::deque<RunParts> runs;  // the first runs_used are this frame's; the rest keep their buffers
    std::size_t runs_used = 0;
    std::vector<std::size_t> missed;  // its glyph run jobs left for the caches to be filled
    std::vector<std::pair<RingCache::Key, std::span<const PlacedMask>>> new_rings;  // not kept yet
  };

  // Decodes `scene` inside `nesting` open layers; with `only`, just the draws at those positions.
  [[nodiscard]] std::expected<void, std::string> decode(const Scene& scene, ImageCache& images,
                                                        GlyphCache& glyphs, int nesting,
                                                        const std::vector<decode::Position>* only = nullptr);
  [[nodiscard]] std::expected<void, std::string> decode_retained(const Scene& scene, const decode::Draw& d,
                                                                 ImageCache& images, GlyphCache& glyphs,
                                                                 int nesting);
  [[nodiscard]] std::expected<Brush, std::string> brush(const Scene& scene, ImageCache& images, DrawTag tag,
                                                        std::span<const std::uint32_t> data) const;
  [[nodiscard]] std::expected<void, std::string> decode_glyph_run(const Scene& scene, const decode::Draw& d,
                                                                  ImageCache& images, GlyphCache& glyphs);
  // Adds a job, handing out its chunk once it is full.
  void add_job(const Job& job);
  // What the job's command paints, as a signature: the brush and the geometry it is built from, but
  // no index into the scene's tables, which a frame that draws the same can number otherwise, and
  // `layers`, the signature of the layer it draws into (which holds those around that one).
  static std::uint64_t sign(const Job& job, std::uint64_t layers);
  // Adds to the jobs: when they must grow, first waits for the chunks handed out, which may be
  // reading them.
  void add(const Job& job) {
    if (jobs_.size() == jobs_.capacity()) settle();
    jobs_.push_back(job);
  }
  // Lets the workers build the jobs added so far, in whole chunks and a last part.
  void hand_out();
  // Builds what is handed out and waits for the chunks others took.
  void settle();
  // Builds chunks handed out; `until_decoded`: until the decoder is done and all are taken.
  void build_chunks(bool until_decoded);
  void build_chunk(std::size_t i);
  // Shapes are added to `chains`, which writes them into the chunk's store.
  // False when a glyph run missed a glyph in the caches: nothing is built of it then.
  bool build_job(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const;
  bool build_paint(const Brush& brush, const geom::Affine& transform, Chunk& chunk, Paint& out) const;
  // `path` (a path, or the polylines it flattens) stroked in the space `m` maps to the device, into
  // `chains`.
  template <class Path>
  void stroke_into(const Path& path, const geom::StrokeStyle& stroke, const geom::Affine& m, Chunk& chunk,
                   ChainBuilder& chains) const;
  // The shape in `chains` as the fill `out`, under the fill rule of `style`.
  static void finish_fill(ChainBuilder& chains, Chunk& chunk, const Style& style, Command& out);
  void build_fill(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const;
  // A glyph run as a group, its glyphs looked up in `glyphs`; false (and nothing built) when one of
  // them is missing there.
  template <class Glyphs>
  bool build_run(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out, Glyphs& glyphs) const;
  // Glyph outlines [`pieces`], filled or stroked in run space by `style`.
  void build_outlines(const Brush& brush, const Style& style, const geom::Affine& m, std::span<const GlyphPiece> pieces,
                      Chunk& chunk, ChainBuilder& chains, Command& out) const;
  void build_bitmap(const PixelBlock& pixels, const geom::Affine& m, ChainBuilder& chains, Chunk& chunk,
                    Command& out) const;
  // A rounded rect's stroke placed upright, as masks of exact coverage; false when it is not one.
  bool build_ring(const geom::BezPath& path, const geom::StrokeStyle& stroke, const geom::Affine& m, Chunk& chunk,
                  Command& out) const;
  void build_blur(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const;
  void build_masks(const Brush& brush, const geom::Affine& m, std::span<const PlacedMask> masks, Chunk& chunk,
                   Command& out) const;
  // Narrows each normal layer to what its content can change.
  void shrink_layers();

  // Where a command can change pixels, kept apart from the commands so that listing a band's
  // reads little: a fill's or a mask's box, a blur's, a push's clip.
  struct Reach {
    PixelBox box;
    Command::Kind kind = Command::Kind::Nothing;
  };
  static Reach reach_of(const Command& c) { return {c.kind == Command::Kind::Blur ? c.blur->box() : c.shape.box, c.kind}; }

  int width_ = 0;
  int height_ = 0;
  // The placement of the scene being decoded; none while it is the identity.
  std::optional<geom::Affine> place_;
  KeptLayers* kept_ = nullptr;
  std::vector<Retained> retained_;
  std::vector<Job> jobs_;
  std::vector<Command> commands_;
  std::deque<Chunk> chunks_;  // in a deque, so built commands keep pointing into them as it grows
  // Decoding and building overlap: chunks [0, ready_) are handed out, holding jobs
  // [0, handed_jobs_); workers take them in order.
  std::atomic<std::size_t> ready_{0};
  std::atomic<std::size_t> handed_jobs_{0};
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> built_{0};
  std::atomic<bool> decoded_{false};
  // The caches of the frame: workers only read them.
  const GlyphCache* glyphs_ = nullptr;
  GlyphMaskCache* masks_ = nullptr;
  RingCache* rings_ = nullptr;
  // The rows a command can change, inside the clips of its layers; none when it is clipped away.
  struct Span {
    int y0 = 0;
    int y1 = 0;
  };
  std::vector<Reach> reach_;  // one per command
  std::vector<Span> spans_;   // one per command, from `bin`
  std::vector<PixelBox> boxes_;  // one per command, from `bin`
  std::vector<std::uint64_t> signs_;  // one per command, with `kept_`
  std::vector<std::uint64_t> open_signs_;  // the signatures of the layers open while decoding
  int rows_ = 64;
};
}  // namespace platform::vector::raster
