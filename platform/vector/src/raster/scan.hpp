#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "chains.hpp"
#include "span_ops.hpp"

namespace platform::vector::raster {
/// A run of pixels of one row: `cover` for all of them, or (when `varying`) one coverage each in
/// `RowCoverage::cov`.
struct Run {
  int x0 = 0;
  int x1 = 0;
  float cover = 0;
  bool varying = false;
};

/// One row's coverage in [0, 1]: runs in increasing x; pixels outside them are uncovered.
struct RowCoverage {
  std::vector<Run> runs;
  std::vector<float> cov;  // indexed by x, meaningful inside varying runs
};

/// The sparse scan converter. Each row keeps exact signed area per pixel only in the cells that
/// outline pieces cross; the pixels between them take the running sum whole, as constant runs.
///
/// Area is accumulated only along the boundary of the filled region: within each horizontal strip
/// where the chains keep their order, the chains are sorted, the fill rule is applied to the
/// winding between neighbours, and chains between two inside (or two outside) regions add nothing.
/// So overlapping pieces (stroke joins, self-crossing outlines) never count twice. A row's chains
/// fall into groups that upright lines no chain crosses keep apart, each group sorted and cut at its
/// own crossings, starting from the winding the groups left of it leave; chains that start or end
/// together inside the row are taken as running on upright to its top or bottom. A simple shape
/// (ShapeRef::simple) has no such pieces: its chains are walked once for a block of rows, each
/// adding its signed area to those rows' cells, and each row just sums them.
class ScanConverter {
 public:
  ScanConverter() = default;
  // Not copied: the rows it hands out point into its own buffers, which a move keeps.
  ScanConverter(const ScanConverter&) = delete;
  ScanConverter& operator=(const ScanConverter&) = delete;
  ScanConverter(ScanConverter&&) = default;
  ScanConverter& operator=(ScanConverter&&) = default;

  /// Sizes the row buffers for targets `width` pixels wide; with `avx2`, where the processor has
  /// it, simple shapes' rows are worked out eight cells at a time (to the same bits).
  void reset(int width, bool avx2 = true);
  /// Starts a shape; its rows are then asked for in increasing order, none from `rows_end` on.
  void begin(const ChainStore& store, const ShapeRef& shape, int rows_end = INT_MAX);
  /// The coverage of row `y` within [x0, x1).
  void row(int y, int x0, int x1, RowCoverage& out);

  /// Cells of a row that outline pieces wrote to.
  using Touched = span::CellRange;
  /// Rows of a simple shape (ShapeRef::simple) as cells, in place of `row`: from row `y`, up to
  /// `count` of them, at least one, as many as were worked out together. Whoever reads them clears
  /// every cell of their ranges before asking for more rows.
  std::span<const span::CellRow> cell_rows(int y, int count);

 private:
  // A chain crossing the current strip [ya, yb].
  struct Active {
    const Chain* chain = nullptr;
    std::uint32_t seg = 0;  // its segment that holds ya, from points[seg] to points[seg + 1]
    float xa = 0;           // x at ya
    float slope = 0;        // dx/dy just below ya
    float xb = 0;           // x at yb
    float xmin = 0;         // its x range over the strip
    float xmax = 0;
    bool bends = false;     // a vertex or one of its ends inside the strip
    // In a strip's sweep: the winding left of it, where the inside starts (+1) or ends (-1) at it
    // or 0, and from where it has been so, which `seg` holds, and its x there.
    int left = 0;
    float edge = 0;
    float from = 0;
    float x_from = 0;
  };

  // Chains [begin, end) of active_, and their heights events_[ev_begin, ev_end): where they start
  // or end inside the row, and its top and bottom; none when they cross it whole or their ends meet.
  struct Group {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t ev_begin;
    std::uint32_t ev_end;
    int winding;  // what it adds to the winding right of it, at every height of the row
  };

  // The chain's segment holding ya, its x at ya and yb and its x range between (both on the chain).
  void measure(Active& a, float ya, float yb) const;
  // Sorts by x at the strip's top: mostly in order already.
  static void order(Active* first, Active* last);
  // The row [top, bot] of chains not simple, each group apart; whether no chains crossed in it.
  bool sweep(float top, float bot);
  // Splits the sorted, measured active_ into groups; false when their strips would take more work
  // than kStripWork.
  bool group(float top, float bot);
  // Whether the group's chains that start or end inside the row do so in pairs (or more) at one
  // point, their windings adding up to nothing there.
  bool ends_meet(const Group& g, float top, float bot);
  // The group's heights into events_, and whether the winding it adds is the same in every strip
  // between them (`winding`), as it is once the group holds both ends of each level edge.
  bool same_winding(Group& g, float top, float bot);
  // Whether the winding between chains [first, last), w left of them, is non-zero everywhere
  // whichever way they cross: under the non-zero rule they add nothing.
  static bool inside_throughout(const Active* first, const Active* last, int w);
  // Whether no chains crossed inside the strip of chains [first, last), the winding left of them
  // `w`; `measured`: their fields are those of `measure` over [ya, yb] already.
  bool strip(Active* first, Active* last, float ya, float yb, int w, bool measured);
  // Every active chain's area over [top, bot] with its own sign, the winding left to the sum.
  void plain(float top, float bot);
  // Each chain's `left` and `edge` from the winding `w` left of the first, at height y of a strip
  // ending at yb, where the chains' xa is their x: a chain whose edge changes adds its area so far.
  void set_edges(Active* first, Active* last, int w, float y, float yb);
  // The chain's area as its edge from `from` down to y, in a strip ending at yb.
  void flush(Active& a, float y, float yb);
  void accumulate(const Active& a, float ya, float yb, float sign);
  // The same for the chain of `count` points `p` from its segment `seg`, which holds ya.
  void accumulate(const ChainPoint* p, std::uint32_t count, std::uint32_t seg, float ya, float yb, float sign);
  // Whether piece `t` overlaps or adjoins `last`, which it then widens.
  static bool meets(const Touched& t, const Touched& last) { return t.lo <= last.hi + 1 && t.hi + 1 >= last.lo; }
  static Touched widened(const Touched& last, const Touched& t) {
    return {std::min(t.lo, last.lo), std::max(t.hi, last.hi)};
  }

  void cell_line(float x0, float y0, float x1, float y1, float sign);
  // The piece's area into the cells of one row; the cells it wrote to.
  static Touched cell_line(float* row, float x0, float y0, float x1, float y1, float sign);
  // `in_order`: the pieces were added left to right, as a run's edges add them.
  void emit(int x0, int x1, RowCoverage& out, bool in_order = false);
  // The same for the row of `cells` whose pieces, in order of where they start, are [t, t_end).
  void emit(int x0, int x1, RowCoverage& out, float* cells, const Touched* t, const Touched* t_end);
  // Puts touched_ in order of where the pieces start.
  void sort_touched();
  // A simple shape's rows from `y`: every chain walked once down a block of rows into their cells.
  void fill_block(int y);
  // `out` holds the row just made, for `repeats`.
  void keep_row(const RowCoverage& out, int x0, int x1);
  // Keeps it when every active chain runs upright across the row from `top`.
  void keep_if_upright(float top, int x0, int x1, const RowCoverage& out);
  // Whether the last row's coverage, still in `out`, is this row's too.
  bool repeats(int x0, int x1, const RowCoverage& out, float bot) const;
  // The chain's x at y, a height of the strip from its segment `seg` on.
  float x_at(const Active& a, float y) const;
  // The earliest y in (ya, yb) where chains a and b (a left of b at ya, at xa and xb) swap; yb
  // when they do not.
  float crossing(const Active& a, const Active& b, float xa, float xb, float ya, float yb) const;
  // After a common row from `top`, the rows that can reuse its order and its edges.
  void plan_run(float top);
  // Checks the next rows of the run from `from` on.
  void extend_run(float from);
  // The last whole y in [ya, ylim] before chains a and b (a left of b) come closer than kRunGap
  // (ya, a whole y, when they already are); ylim when they do not.
  float closing(const Active& a, const Active& b, float ya, float ylim) const;

  int width_ = 0;
  bool avx2_ = false;
  std::vector<float> cells_;  // signed area per cell of the current row, zero outside touched ones
  std::vector<Touched> touched_;
  std::vector<std::uint8_t> marks_;  // scratch for rows with many pieces, zero between rows
  float row_top_ = 0;

  const ChainStore* store_ = nullptr;
  const ChainPoint* points_ = nullptr;
  bool even_odd_ = false;
  std::uint32_t next_ = 0;  // the next chain to activate
  std::uint32_t end_ = 0;
  std::vector<Active> active_;
  float min_end_ = 0;  // the lowest end among the active chains
  std::vector<Active> strip_;
  std::vector<float> events_;
  std::vector<float> lows_;  // the least xmin of active_ from each chain on
  std::vector<Group> groups_;
  struct End {
    float y;
    float x;
    int dir;
    bool first;  // where the chain starts, not where it ends
  };
  std::vector<End> ends_;
  std::vector<float> cross_;  // in a strip's sweep, where each chain and the next cross
  // A run of rows down to run_end_ where the active chains keep their order, apart by more than
  // they can be taken as touching: each row just adds up the edges the fill rule picked, in order.
  struct Edge {
    std::uint32_t active;  // index into active_
    float sign;
    const ChainPoint* p;  // its chain's points
    std::uint32_t count;
    std::uint32_t seg;  // as in Active, kept here for the run's rows
  };
  bool run_ = false;
  float run_end_ = 0;
  float run_cap_ = 0;      // where a chain ends or starts
  bool run_open_ = false;  // run_end_ is only as far as was checked
  std::vector<Edge> edges_;
  // The last row had only vertical segments, each crossing it whole.
  bool repeat_ = false;
  const RowCoverage* repeat_out_ = nullptr;
  int repeat_x0_ = 0;
  int repeat_x1_ = 0;
  // A simple shape: rows [block_y0_, block_y1_) in block_cells_, kBlockRows rows block_stride_
  // apart, and in block_bounds_ the ranges of cells each row's pieces touched; rows stop at
  // rows_end_. Across a row of a simple shape the chains running up (side 0) and down (side 1)
  // alternate, so a convex shape's row has a range for each edge, and each side has a near range
  // and a far one for pieces more than span::kSweepGap from it (the other arm of a bend, the inside
  // of a ring): kRanges of them a row, side 0's near, its far, side 1's near and far, each as a lo
  // and a hi array kBoundRows long.
  static constexpr int kBlockRows = 32;
  static constexpr std::size_t kRanges = 4;
  // Room past a block's rows for eight rows' bounds at once, past a row's last cell for eight
  // cells from it.
  static constexpr std::size_t kBoundRows = kBlockRows + 8;
  static constexpr int kCellPad = 8;
  static constexpr Touched kUntouched = {INT_MAX, INT_MIN};
  bool simple_ = false;
  int rows_end_ = 0;
  int block_y0_ = 0;
  int block_y1_ = 0;
  int block_used_ = 0;  // rows of the last block filled, which may hold pieces not asked for
  int block_read_ = 0;  // rows [0, block_read_) of it were all handed out, their pieces cleared
  std::size_t block_stride_ = 0;
  std::vector<float> block_cells_;
  std::vector<int> block_bounds_;
  // Once the block is walked: each row's ranges in order, kRanges a row, and how many hold cells
  // (block_bounds_ then left untouched for the next block).
  std::vector<Touched> block_ranges_;
  std::vector<int> block_counts_;
  std::vector<span::CellRow> cell_rows_;  // the block's rows as handed out, one a row
};
}  // namespace platform::vector::raster
