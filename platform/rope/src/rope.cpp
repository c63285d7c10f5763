/*
 * Keeps text in leaf chunks under nodes that carry counts. A public edit checks its arguments,
 * changes the tree through insert_raw or remove_raw, and then calls join_split_crlf, because break
 * counts are right only while no CR LF lies across two leaves. Inserts split overfull nodes on the
 * way back up and grow the root through build_levels; removals merge thin nodes through
 * fix_children and drop a root with one child. Index lookups walk down by chars or breaks, finish
 * inside one leaf with the text_info helpers, and add the counts passed on the way.
 */
#include "platform/rope/rope.hpp"

#include <utility>
#include <vector>

#include "platform/diag/fatal.hpp"
#include "platform/unicode/utf8.hpp"
#include "text_info.hpp"

namespace platform::rope {
// A B+tree: every leaf is at the same depth and holds a UTF-8 chunk cut on char boundaries, never
// between the CR and LF of a CR LF. An internal node keeps the counts of each child beside it, so every
// lookup descends by one metric (chars, bytes or breaks) in logarithmic time.
struct Rope::Node {
  // A leaf uses only text; an internal node uses only children and infos, where infos[i] holds the
  // counts of children[i], so the two vectors must change together.
  bool leaf = true;
  std::string text;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<TextInfo> infos;
};

namespace {
using Node = Rope::Node;
using detail::byte_of_char;
using detail::info_of;

constexpr std::size_t kMaxLeaf = 1024;
// Fresh leaves aim below the maximum: a leaf of 768 bytes can take 256 more before it splits.
constexpr std::size_t kTargetLeaf = 768;
constexpr std::size_t kMinLeaf = 256;
constexpr std::size_t kMaxChildren = 16;
// Splitting starts at 17 children, which give groups of 8 and 9, so a split does not produce an
// underfull node.
constexpr std::size_t kMinChildren = kMaxChildren / 2;

// A node does not store its own total, so one without a parent travels with its counts until a
// parent's infos, or info_ for a root, takes them over.
struct Sized {
  std::unique_ptr<Node> node;
  TextInfo info;
};
using Siblings = std::vector<Sized>;

TextInfo& operator+=(TextInfo& a, const TextInfo& b) {
  a.bytes += b.bytes;
  a.chars += b.chars;
  a.breaks += b.breaks;
  return a;
}

// Meant for internal nodes: a leaf has no infos and would sum to zero.
TextInfo sum(const Node& node) {
  TextInfo total;
  for (const TextInfo& i : node.infos) total += i;
  return total;
}

std::unique_ptr<Node> make_leaf(std::string text) {
  auto node = std::make_unique<Node>();
  node->text = std::move(text);
  return node;
}

std::unique_ptr<Node> clone(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->leaf = node.leaf;
  copy->text = node.text;
  copy->infos = node.infos;
  copy->children.reserve(node.children.size());
  for (const auto& child : node.children) copy->children.push_back(clone(*child));
  return copy;
}

// Moves a cut forward onto a char boundary that does not separate a CR from its LF.
std::size_t settle_cut(std::string_view t, std::size_t p) {
  // t[p - 1] is read, so a cut inside the text must be at least 1. In "ab\r\ncd" a cut at 3 falls
  // between CR and LF and moves to 4.
  while (p < t.size() &&
         (detail::is_continuation(static_cast<unsigned char>(t[p])) || (t[p - 1] == '\r' && t[p] == '\n'))) {
    ++p;
  }
  return p;
}

// Cuts text into `pieces` chunks of about equal size.
std::vector<std::string> cut_even(std::string_view t, std::size_t pieces) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t left = pieces; left > 1 && start < t.size(); --left) {
    // Dividing what is left by the pieces still due spreads the shift of a settled cut over the
    // later ones. 1600 ASCII bytes without CR LF in 3 pieces are cut at 533 and 1066, leaving 534.
    const std::size_t p = settle_cut(t, start + (t.size() - start) / left);
    // A cut pushed to the end would leave an empty last piece, so fewer pieces than asked may come
    // back, but at least one does.
    if (p >= t.size()) break;
    out.emplace_back(t.substr(start, p - start));
    start = p;
  }
  out.emplace_back(t.substr(start));
  return out;
}

// Rounds up, so 1025 bytes give 2 pieces. Empty text still gives one, since a tree has at least
// one leaf.
std::size_t leaf_pieces(std::size_t bytes) {
  return bytes == 0 ? 1 : (bytes + kTargetLeaf - 1) / kTargetLeaf;
}

// Groups nodes of one level under parents of balanced size, level by level, until one root is left.
Sized build_levels(Siblings level) {
  // The level must not be empty. A single node is already the root and gets no parent.
  while (level.size() > 1) {
    const std::size_t groups = (level.size() + kMaxChildren - 1) / kMaxChildren;
    Siblings parents;
    std::size_t next = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      // Even shares avoid a thin last parent: 17 nodes make groups of 8 and 9, where filling the
      // first parent would leave 16 and 1.
      const std::size_t end = next + (level.size() - next) / (groups - g);
      auto parent = std::make_unique<Node>();
      parent->leaf = false;
      for (; next < end; ++next) {
        parent->infos.push_back(level[next].info);
        parent->children.push_back(std::move(level[next].node));
      }
      const TextInfo total = sum(*parent);
      parents.push_back({std::move(parent), total});
    }
    level = std::move(parents);
  }
  return std::move(level.front());
}

// Splits an internal node with too many children into balanced nodes: the node keeps the first group.
void split_children(Node& node, Siblings& extra) {
  const std::size_t count = node.children.size();
  const std::size_t groups = (count + kMaxChildren - 1) / kMaxChildren;
  // The same shares as in build_levels, with the first staying in the node: 35 children make
  // groups of 11, 12 and 12.
  std::size_t next = count / groups;
  const std::size_t keep = next;
  for (std::size_t g = 1; g < groups; ++g) {
    const std::size_t end = next + (count - next) / (groups - g);
    auto sibling = std::make_unique<Node>();
    sibling->leaf = false;
    for (std::size_t i = next; i < end; ++i) {
      sibling->infos.push_back(node.infos[i]);
      sibling->children.push_back(std::move(node.children[i]));
    }
    const TextInfo total = sum(*sibling);
    extra.push_back({std::move(sibling), total});
    next = end;
  }
  // The children moved out have left null pointers behind, so both vectors are cut back to the
  // first group.
  node.children.resize(keep);
  node.infos.resize(keep);
}

bool is_cr(std::string_view t, std::size_t i) { return i < t.size() && t[i] == '\r'; }
bool is_lf(std::string_view t, std::size_t i) { return i < t.size() && t[i] == '\n'; }

// Inserts into the subtree; new right siblings (after a split) go to `extra`. Returns the node's counts.
TextInfo insert_at(Node& node, const TextInfo& old, std::size_t c, std::string_view text,
                   const TextInfo& added, Siblings& extra) {
  if (node.leaf) {
    const std::size_t byte = byte_of_char(node.text, c);
    const std::string_view t = node.text;
    const bool before_cr = byte > 0 && is_cr(t, byte - 1);
    const bool after_lf = is_lf(t, byte);
    TextInfo info = old;
    info += added;
    // The leaf's counts are adjusted, not recounted. An inserted LF after a CR, or an inserted CR
    // before an LF, completes a pair and so adds one break fewer. The text must not be empty, as
    // front and back are read.
    info.breaks -=
        std::size_t{before_cr && text.front() == '\n'} + std::size_t{text.back() == '\r' && after_lf};
    // Inserting between a CR and its LF parts them: "x" put into "\r\n" gives 1 + 0 + 1 = 2
    // breaks.
    info.breaks += before_cr && after_lf;
    // t views node.text, so it must not be used after this call, which may reallocate the string.
    node.text.insert(byte, text);
    if (node.text.size() <= kMaxLeaf) return info;
    // A long insert can need more than two pieces. The first stays in this leaf, and the parent
    // places the rest right after it in order.
    std::vector<std::string> pieces = cut_even(node.text, leaf_pieces(node.text.size()));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const TextInfo piece = info_of(pieces[i]);
      extra.push_back({make_leaf(std::move(pieces[i])), piece});
    }
    node.text = std::move(pieces.front());
    return info_of(node.text);
  }
  // An index on a seam picks the child on its left. An LF inserted after a CR that ends a leaf
  // therefore joins that CR in the same leaf, and insert only has to check the seam behind the new
  // text.
  std::size_t i = 0;
  std::size_t acc = 0;
  while (i + 1 < node.children.size() && c > acc + node.infos[i].chars) acc += node.infos[i++].chars;
  Siblings grown;
  node.infos[i] = insert_at(*node.children[i], node.infos[i], c - acc, text, added, grown);
  if (!grown.empty()) {
    for (std::size_t k = 0; k < grown.size(); ++k) {
      node.infos.insert(node.infos.begin() + static_cast<std::ptrdiff_t>(i + 1 + k), grown[k].info);
      node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(i + 1 + k),
                           std::move(grown[k].node));
    }
    // The new siblings go up to the caller and not below this node, which keeps every leaf at the
    // same depth.
    if (node.children.size() > kMaxChildren) split_children(node, extra);
  }
  // Summed after the split, so the result covers only the children that stay here.
  return sum(node);
}

// Applied to children only, so the root may be smaller than either minimum.
bool underfull(const Node& node, std::size_t i) {
  return node.children[i]->leaf ? node.infos[i].bytes < kMinLeaf
                                : node.children[i]->children.size() < kMinChildren;
}

void fix_children(Node& node);

// Merges children j and j + 1, or shares their content evenly when one node would be too big.
void merge_pair(Node& node, std::size_t j) {
  Node& left = *node.children[j];
  Node& right = *node.children[j + 1];
  if (left.leaf) {
    left.text += right.text;
    if (left.text.size() <= kMaxLeaf) {
      // Recounted, not added up: a CR ending the left leaf and an LF starting the right one count
      // as two breaks apart but one when joined.
      node.infos[j] = info_of(left.text);
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(j + 1));
      node.infos.erase(node.infos.begin() + static_cast<std::ptrdiff_t>(j + 1));
      return;
    }
    std::vector<std::string> halves = cut_even(left.text, 2);
    left.text = std::move(halves.front());
    right.text = halves.size() > 1 ? std::move(halves[1]) : std::string();
    node.infos[j] = info_of(left.text);
    node.infos[j + 1] = info_of(right.text);
    if (right.text.empty()) {
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(j + 1));
      node.infos.erase(node.infos.begin() + static_cast<std::ptrdiff_t>(j + 1));
    }
    return;
  }
  for (std::size_t k = 0; k < right.children.size(); ++k) {
    left.children.push_back(std::move(right.children[k]));
    left.infos.push_back(right.infos[k]);
  }
  node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(j + 1));
  node.infos.erase(node.infos.begin() + static_cast<std::ptrdiff_t>(j + 1));
  // A removal can leave a node with one thin child and no neighbour to merge it with. That child
  // has siblings now, so the level below is repaired before this one's size is judged.
  fix_children(left);
  Siblings extra;
  // For example, 7 children joined with 16 make 23, which split into 11 and 12.
  if (left.children.size() > kMaxChildren) split_children(left, extra);
  node.infos[j] = sum(left);
  for (std::size_t k = 0; k < extra.size(); ++k) {
    node.infos.insert(node.infos.begin() + static_cast<std::ptrdiff_t>(j + 1 + k), extra[k].info);
    node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(j + 1 + k),
                         std::move(extra[k].node));
  }
}

// Each step either removes a child or leaves two children that are both full enough, so it ends.
void fix_children(Node& node) {
  while (node.children.size() > 1) {
    std::size_t i = 0;
    while (i < node.children.size() && !underfull(node, i)) ++i;
    if (i == node.children.size()) return;
    // The last child has no right neighbour, so it is merged with the one before it.
    merge_pair(node, i + 1 < node.children.size() ? i : i - 1);
  }
}

// Removes chars [a, b) of the subtree, with a < b, and returns its new counts; old must be its
// current counts. Children wholly inside the range are dropped unread, so at most the two at its
// ends are entered.
TextInfo remove_in(Node& node, const TextInfo& old, std::size_t a, std::size_t b) {
  if (node.leaf) {
    const std::size_t from = byte_of_char(node.text, a);
    const std::size_t to = from + byte_of_char(std::string_view(node.text).substr(from), b - a);
    const std::string_view t = node.text;
    const std::string_view gone = t.substr(from, to - from);
    const bool before_cr = from > 0 && is_cr(t, from - 1);
    const bool after_lf = is_lf(t, to);
    TextInfo info = old;
    info.bytes -= gone.size();
    info.chars -= b - a;
    info.breaks -= detail::count_breaks(gone);
    // Half of a pair may stay behind and is still a break: removing the LF of "\r\n" gives 1 - 1 +
    // 1 = 1.
    info.breaks +=
        std::size_t{before_cr && gone.front() == '\n'} + std::size_t{gone.back() == '\r' && after_lf};
    // Removing what stood between a CR and an LF joins them: "\rx\n" goes from 2 breaks to 1. This
    // sees one leaf only; a pair meeting across leaves is left to join_split_crlf.
    info.breaks -= before_cr && after_lf;
    node.text.erase(from, to - from);
    return info;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < node.children.size();) {
    const std::size_t end = start + node.infos[i].chars;
    if (end <= a || start >= b) {
      start = end;
      ++i;
    } else if (a <= start && end <= b) {
      // start and end count chars as they were before the removal, so start still moves past the
      // dropped child, while i stays because the next child slides into its place.
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i));
      node.infos.erase(node.infos.begin() + static_cast<std::ptrdiff_t>(i));
      start = end;
    } else {
      node.infos[i] =
          remove_in(*node.children[i], node.infos[i], std::max(a, start) - start, std::min(b, end) - start);
      start = end;
      ++i;
    }
  }
  // Merging waits until the loop is done, since it would change the children and counts the loop
  // is walking.
  fix_children(node);
  return sum(node);
}

// Appends bytes [from, to) of the subtree, skipping children before the range by their counts.
// Both offsets must be char boundaries for the result to be valid UTF-8.
void append_bytes(const Node& node, std::size_t from, std::size_t to, std::string& out) {
  if (node.leaf) {
    out.append(node.text, from, to - from);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < node.children.size() && start < to; ++i) {
    const std::size_t end = start + node.infos[i].bytes;
    if (end > from) {
      append_bytes(*node.children[i], std::max(from, start) - start, std::min(to, end) - start, out);
    }
    start = end;
  }
}

void visit_chunks(const Node& node, const std::function<void(std::string_view)>& visit) {
  if (node.leaf) {
    // An empty rope is one empty leaf, for which visit is not called.
    if (!node.text.empty()) visit(node.text);
    return;
  }
  for (const auto& child : node.children) visit_chunks(*child, visit);
}

// The leaf holding char c, the leaf before a chunk seam when c lies on one, with the counts before it.
struct Found {
  const Node* leaf = nullptr;
  TextInfo before;
  // Chars of the leaf that lie before c, from 0 up to the leaf's char count.
  std::size_t local = 0;
};

Found find_char(const Node* node, std::size_t c) {
  Found found;
  while (!node->leaf) {
    std::size_t i = 0;
    while (i + 1 < node->children.size() && c > node->infos[i].chars) {
      c -= node->infos[i].chars;
      found.before += node->infos[i++];
    }
    node = node->children[i].get();
  }
  found.leaf = node;
  found.local = c;
  return found;
}

void check(bool ok) {
  if (!ok) diag::fatal("rope index out of range");
}
}  // namespace

Rope::Rope() : root_(make_leaf({})) {}

Rope Rope::from_str(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) diag::fatal("rope text is not UTF-8");
  Rope rope;
  if (text.empty()) return rope;
  Siblings leaves;
  for (std::string& piece : cut_even(text, leaf_pieces(text.size()))) {
    const TextInfo info = info_of(piece);
    leaves.push_back({make_leaf(std::move(piece)), info});
  }
  Sized root = build_levels(std::move(leaves));
  rope.root_ = std::move(root.node);
  rope.info_ = root.info;
  return rope;
}

Rope::Rope(const Rope& other) : root_(clone(*other.root_)), info_(other.info_) {}
Rope& Rope::operator=(const Rope& other) {
  if (this != &other) {
    // clone finishes before the old tree is released, so a failed allocation leaves this rope as
    // it was.
    root_ = clone(*other.root_);
    info_ = other.info_;
  }
  return *this;
}
// The source gets a new empty leaf and zero counts, because lookups and edits dereference root_;
// it is then an ordinary empty rope.
Rope::Rope(Rope&& other) noexcept : root_(std::exchange(other.root_, make_leaf({}))), info_(other.info_) {
  other.info_ = {};
}
Rope& Rope::operator=(Rope&& other) noexcept {
  if (this != &other) {
    root_ = std::exchange(other.root_, make_leaf({}));
    info_ = std::exchange(other.info_, {});
  }
  return *this;
}
Rope::~Rope() = default;

std::size_t Rope::len_bytes() const { return info_.bytes; }
std::size_t Rope::len_chars() const { return info_.chars; }
std::size_t Rope::len_lines() const { return info_.breaks + 1; }

std::size_t Rope::char_to_byte(std::size_t c) const {
  check(c <= info_.chars);
  const Found f = find_char(root_.get(), c);
  return f.before.bytes + byte_of_char(f.leaf->text, f.local);
}

std::size_t Rope::char_to_line(std::size_t c) const {
  check(c <= info_.chars);
  const Found f = find_char(root_.get(), c);
  return f.before.breaks + detail::breaks_before(f.leaf->text, byte_of_char(f.leaf->text, f.local));
}

namespace {
// Chars and bytes before line l (1 ≤ l < lines).
detail::Offsets line_start(const Node* node, std::size_t l) {
  detail::Offsets at;
  while (!node->leaf) {
    std::size_t i = 0;
    while (i + 1 < node->children.size() && l > node->infos[i].breaks) {
      l -= node->infos[i].breaks;
      at.chars += node->infos[i].chars;
      at.byte += node->infos[i].bytes;
      ++i;
    }
    node = node->children[i].get();
  }
  const detail::Offsets in = detail::after_break(node->text, l);
  return {.byte = at.byte + in.byte, .chars = at.chars + in.chars};
}
}  // namespace

std::size_t Rope::line_to_char(std::size_t l) const {
  check(l <= len_lines());
  if (l == 0) return 0;
  if (l == len_lines()) return info_.chars;
  return line_start(root_.get(), l).chars;
}

std::size_t Rope::line_to_byte(std::size_t l) const {
  check(l <= len_lines());
  if (l == 0) return 0;
  if (l == len_lines()) return info_.bytes;
  return line_start(root_.get(), l).byte;
}

char32_t Rope::char_at(std::size_t c) const {
  check(c < info_.chars);
  // Looking up c + 1 and stepping back avoids the end of the leaf before a seam. With 500 chars in
  // the first leaf, char 500 is found as local 1 of the second and read at 0.
  const Found f = find_char(root_.get(), c + 1);
  std::size_t byte = byte_of_char(f.leaf->text, f.local - 1);
  return unicode::decode_at(f.leaf->text, byte);
}

std::string Rope::slice(std::size_t a, std::size_t b) const {
  check(a <= b && b <= info_.chars);
  std::string out;
  const std::size_t from = char_to_byte(a);
  append_bytes(*root_, from, char_to_byte(b), out);
  return out;
}

std::string Rope::line(std::size_t l) const {
  check(l < len_lines());
  std::string out;
  // For the last line, l + 1 equals len_lines, which line_to_byte maps to the end of the text.
  append_bytes(*root_, line_to_byte(l), line_to_byte(l + 1), out);
  return out;
}

std::string Rope::to_string() const {
  std::string out;
  out.reserve(info_.bytes);
  visit_chunks(*root_, [&](std::string_view chunk) { out += chunk; });
  return out;
}

void Rope::for_each_chunk(const std::function<void(std::string_view)>& visit) const {
  visit_chunks(*root_, visit);
}

void Rope::insert(std::size_t c, std::string_view text) {
  check(c <= info_.chars);
  if (!unicode::is_valid_utf8(text)) diag::fatal("rope text is not UTF-8");
  // insert_at reads the first and last byte, so empty text must stop here.
  if (text.empty()) return;
  insert_raw(c, text);
  // New text ending in CR may now stand before a leaf that starts with LF.
  join_split_crlf(c + detail::count_chars(text));
}

void Rope::remove(std::size_t a, std::size_t b) {
  check(a <= b && b <= info_.chars);
  if (a == b) return;
  remove_raw(a, b);
  // The chars on both sides of the gap now meet at a, perhaps as a CR and an LF in different
  // leaves.
  join_split_crlf(a);
}

void Rope::insert_raw(std::size_t c, std::string_view text) {
  Siblings extra;
  const TextInfo info = insert_at(*root_, info_, c, text, info_of(text), extra);
  if (extra.empty()) {
    info_ = info;
    return;
  }
  Siblings level;
  // The old root was split and becomes the first of several nodes of equal depth; info counts only
  // what it kept.
  level.push_back({std::move(root_), info});
  for (Sized& s : extra) level.push_back(std::move(s));
  Sized root = build_levels(std::move(level));
  root_ = std::move(root.node);
  info_ = root.info;
}

void Rope::remove_raw(std::size_t a, std::size_t b) {
  // remove_in would drop every child of an internal root and leave it with none for a lookup to
  // enter.
  if (a == 0 && b == info_.chars) {
    root_ = make_leaf({});
    info_ = {};
    return;
  }
  info_ = remove_in(*root_, info_, a, b);
  // Merging can leave a chain of roots with one child each; dropping them keeps the tree as
  // shallow as its content allows.
  while (!root_->leaf && root_->children.size() == 1) {
    std::unique_ptr<Node> child = std::move(root_->children.front());
    root_ = std::move(child);
  }
}

// A CR ending one chunk and an LF starting the next would count as two breaks: move the LF over.
void Rope::join_split_crlf(std::size_t c) {
  if (c == 0 || c >= info_.chars) return;
  const Found f = find_char(root_.get(), c);
  const std::string& t = f.leaf->text;
  // find_char gives the leaf before a seam, so c lies on one just when local equals the leaf's
  // char count.
  if (t.empty() || t.back() != '\r' || f.local != detail::count_chars(t)) return;
  if (char_at(c) != '\n') return;
  // The raw forms keep this from calling itself. The LF goes back in at the same index, which now
  // falls to the leaf ending in the CR.
  remove_raw(c, c + 1);
  insert_raw(c, "\n");
}

// Each call looks its line up by number, so the rope must outlive this object. An empty rope gives
// one empty line; at the end, line is left unchanged.
bool Lines::next(std::string& line) {
  if (index_ >= rope_->len_lines()) return false;
  line = rope_->line(index_++);
  return true;
}
}  // namespace platform::rope
