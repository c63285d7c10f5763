/*
 * Checks that a last-writer-wins map ends with the same slots whatever order, grouping or
 * repetition its writes arrive in, and pins down its bytes, arrival numbers and revisions. The
 * first tests use small hand-written cases; the property tests draw writes from a seeded
 * generator, so a failing seed can be replayed. Random writes flow through escribir and applied
 * into a map, and the result is compared with a plain std::map model (winners, expected_board) or
 * with maps built from the same writes by another path. Map equality ignores arrival numbers, so
 * tests that care about them read llegada from the slots.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "crdt/join_semilattice.hpp"
#include "crdt/map/lww_map.hpp"

namespace crdt {
// These specializations have to be declared before anything instantiates the map with these types,
// so they stand ahead of the Map alias. The integers are written as varints: 200 becomes C8 01, as
// the exact-bytes test below shows.
template <>
struct Codec<std::uint64_t> {
  static constexpr std::size_t min_size = 1;
  static void write(platform::compact::Writer& w, std::uint64_t v) { w.u64(v); }
  static std::expected<std::uint64_t, platform::compact::DecodeError> read(platform::compact::Reader& r) {
    return r.u64();
  }
};
template <>
struct Codec<std::string> {
  // The empty string is the shortest encoding, just its length byte 0x00.
  static constexpr std::size_t min_size = 1;
  static void write(platform::compact::Writer& w, const std::string& v) { w.str(v); }
  static std::expected<std::string, platform::compact::DecodeError> read(platform::compact::Reader& r) {
    return r.str();
  }
};
}  // namespace crdt

namespace {
using Map = crdt::map::LwwMap<std::uint64_t, std::string>;
using Bytes = std::vector<std::uint8_t>;
using platform::compact::DecodeError;

// Fails at compile time if the map stops offering what the concept asks of a type that can be
// joined.
static_assert(crdt::JoinSemilattice<Map>);

Bytes encoded(const Map& m) {
  platform::compact::Writer w;
  m.encode(w);
  return w.take();
}

// The reader stays local, so a caller learns nothing about bytes left over after the map; a test
// that needs that count makes its own Reader.
std::expected<Map, DecodeError> decoded(const Bytes& bytes) {
  platform::compact::Reader r(bytes);
  return Map::decode(r);
}

// Unlike get, this also finds deletion markers; null means that the key has no slot at all.
const crdt::map::Slot<std::string>* slot_of(const Map& m, std::uint64_t key) { return m.slot(key); }

TEST(LwwMap, write_rule_decides_by_timestamp_then_actor) {
  struct Write {
    std::optional<std::string> valor;
    std::uint64_t ts;
    std::uint64_t actor;
  };
  // The writes of a case are applied in order to key 1. An absent want still expects a slot, one
  // holding a deletion. Equal pairs are settled by encoded bytes: "b" gives 01 01 62 and "a" gives
  // 01 01 61, so "b" stays in either order, while a deletion is the single byte 00 and loses to
  // both.
  const struct {
    std::string_view name;
    std::vector<Write> writes;
    std::optional<std::string> want;
    std::uint64_t want_ts;
    std::uint64_t want_actor;
  } cases[] = {
      {"absent key takes ts 0", {{"a", 0, 0}}, "a", 0, 0},
      {"equal pair keeps the present value when it encodes greater", {{"b", 4, 1}, {"a", 4, 1}}, "b", 4, 1},
      {"equal pair takes the value that encodes greater", {{"a", 4, 1}, {"b", 4, 1}}, "b", 4, 1},
      {"equal pair takes a value over a deletion", {{std::nullopt, 4, 1}, {"a", 4, 1}}, "a", 4, 1},
      {"equal pair keeps a value over a deletion", {{"a", 4, 1}, {std::nullopt, 4, 1}}, "a", 4, 1},
      {"greater actor wins an equal ts", {{"a", 5, 2}, {"b", 5, 9}}, "b", 5, 9},
      {"same writes arriving reversed", {{"b", 5, 9}, {"a", 5, 2}}, "b", 5, 9},
      {"older value after a deletion is ignored", {{std::nullopt, 10, 1}, {"a", 3, 7}}, std::nullopt, 10, 1},
      {"newer value revives a deletion", {{std::nullopt, 10, 1}, {"a", 11, 0}}, "a", 11, 0},
      {"smaller ts loses whatever the actor", {{"a", 8, 0}, {"b", 7, 99}}, "a", 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map m;
    for (const auto& w : c.writes) {
      if (w.valor) {
        m.set(1, *w.valor, w.ts, w.actor);
      } else {
        m.remove(1, w.ts, w.actor);
      }
    }
    const auto* slot = slot_of(m, 1);
    // A deletion has to leave its slot behind, so null is wrong even for the cases that end
    // deleted. The assertion also stops the case before the pointer is used.
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->valor, c.want);
    EXPECT_EQ(slot->ts, c.want_ts);
    EXPECT_EQ(slot->actor, c.want_actor);
    // get hides what slot shows: it returns null for a marker as well as for a missing key.
    EXPECT_EQ(m.get(1) != nullptr, c.want.has_value());
  }
}

TEST(LwwMap, deletion_markers_count_for_timestamps_but_not_for_live_views) {
  Map m;
  // Removing a key that was never set still records a marker, because an older write to it may
  // arrive later and must lose.
  m.remove(3, 42, 1);
  EXPECT_EQ(m.len(), 0u);
  EXPECT_TRUE(std::ranges::empty(m.iter()));
  EXPECT_EQ(m.max_timestamp(), 42u);
  EXPECT_EQ(m.get(3), nullptr);

  // Inserted as 9 and then 1, yet the expected list has 1 first: iteration follows the keys, not
  // the arrivals.
  m.set(9, "nueve", 2, 1);
  m.set(1, "uno", 7, 1);
  std::vector<std::pair<std::uint64_t, std::string>> live;
  for (const auto& [key, value] : m.iter()) live.emplace_back(key, value);
  EXPECT_EQ(live, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "uno"}, {9, "nueve"}}));
  EXPECT_EQ(m.len(), 2u);
  EXPECT_EQ(m.slots().size(), 3u);
}

// The bound itself is left out: of the timestamps 0, 3, 5 and 9, asking from 3 selects 5 and 9.
// Someone who passes the greatest timestamp already seen therefore gets nothing twice, but an
// entry written at 0 is not selected even when asking from 0.
TEST(LwwMap, desde_timestamp_selects_strictly_newer_entries_with_markers) {
  Map m;
  m.set(1, "a", 0, 1);
  m.set(2, "b", 3, 1);
  m.remove(3, 5, 1);
  m.set(4, "d", 9, 1);

  EXPECT_TRUE(m.desde_timestamp(m.max_timestamp()).slots().empty());
  const auto all = m.desde_timestamp(0);
  EXPECT_EQ(all.slots().size(), 3u);
  EXPECT_EQ(slot_of(all, 1), nullptr);
  const auto recent = m.desde_timestamp(3);
  ASSERT_EQ(recent.slots().size(), 2u);
  // Slot equality covers value, timestamp and actor but not llegada, so the selection may number
  // its slots in its own way.
  EXPECT_EQ(*slot_of(recent, 3), *slot_of(m, 3));
  EXPECT_EQ(*slot_of(recent, 4), *slot_of(m, 4));
}

// The encoding puts the length before the text, so the tie is settled by length first: "theirs"
// starts 01 06 and "mine" 01 04, and the 06 wins before a letter is compared. A longer value thus
// beats a shorter one even when it sorts earlier as text.
TEST(LwwMap, join_picks_the_same_slot_of_an_equal_pair_on_either_side) {
  Map a, b;
  a.set(1, "mine", 4, 2);
  b.set(1, "theirs", 4, 2);
  EXPECT_EQ(*a.join(b).get(1), "theirs");
  EXPECT_EQ(*b.join(a).get(1), "theirs");
  // The result is the number of slots taken from the other map. The order of these two calls
  // matters: once a holds "theirs", b has nothing left to take and returns 0.
  EXPECT_EQ(a.join_in_place(b), 1u);
  EXPECT_EQ(b.join_in_place(a), 0u);
  EXPECT_EQ(a, b);
}

TEST(LwwMap, slots_are_numbered_in_the_order_they_reach_the_map) {
  Map m;
  m.set(5, "a", 10, 1);
  m.set(2, "b", 3, 1);
  m.set(5, "lost", 9, 1);  // loses: no arrival
  // The map's own llegada is the last number it gave out. The write that lost consumed none, so it
  // stands at 2 and not 3.
  EXPECT_EQ(m.llegada(), 2u);
  EXPECT_EQ(slot_of(m, 5)->llegada, 1u);
  EXPECT_EQ(slot_of(m, 2)->llegada, 2u);

  // A merge numbers what it takes after everything already there, whatever its timestamps.
  Map remote;
  // Of these three writes m takes two: key 1, which it lacks, and the marker for key 7. Key 2 is
  // identical on both sides, so it is not taken and keeps its number 2.
  remote.set(1, "old", 1, 2);
  remote.set(2, "b", 3, 1);  // already here
  remote.remove(7, 2, 2);
  // Kept so that join, which returns a new map, can be compared with the in-place merge from the
  // same starting point.
  const Map before = m;
  EXPECT_EQ(m.join_in_place(remote), 2u);
  EXPECT_EQ(m.llegada(), 4u);
  // Selects the slots numbered above 2, which are the two the merge brought, although their
  // timestamps 1 and 2 are lower than those already present. Selecting by timestamp would miss
  // such late arrivals.
  const Map recent = m.desde_llegada(2);
  ASSERT_EQ(recent.slots().size(), 2u);
  EXPECT_EQ(*recent.get(1), "old");
  EXPECT_NE(slot_of(recent, 7), nullptr);
  EXPECT_TRUE(m.desde_llegada(m.llegada()).slots().empty());
  // The numbers are not part of the writes.
  EXPECT_EQ(before.join(remote), m);
  // Repeating a merge takes nothing and uses no numbers, so a reader that remembers 4 sees no
  // false news.
  EXPECT_EQ(m.join_in_place(remote), 0u);
  EXPECT_EQ(m.llegada(), 4u);

  const Map copy = m;
  EXPECT_EQ(copy.llegada(), 4u);
  EXPECT_EQ(copy.desde_llegada(2), recent);
  Map renumbered = m;
  // Numbers the four slots afresh from 11 to 14, rather than adding 10 to each number. Key 1 shows
  // the difference: it was third or fourth to arrive, so adding would give it 13 or 14, but it
  // gets 11.
  renumbered.llegar_despues_de(10);
  EXPECT_EQ(renumbered.llegada(), 14u);
  EXPECT_EQ(renumbered.desde_llegada(10), m);
  EXPECT_EQ(slot_of(renumbered, 1)->llegada, 11u);

  // A decoded map numbers its slots as they were read.
  const auto back = decoded(Bytes{0x02, 0x09, 0x01, 0x01, 0x61, 0x01, 0x01, 0x03, 0x01, 0x01, 0x62, 0x01, 0x01});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->llegada(), 2u);
  // Key 9 comes first in the bytes and takes number 1, although key 3 sorts before it.
  EXPECT_EQ(slot_of(*back, 9)->llegada, 1u);
  EXPECT_EQ(slot_of(*back, 3)->llegada, 2u);
}

TEST(LwwMapEncoding, writes_the_exact_bytes) {
  Map marker;
  marker.remove(3, 7, 3);
  Map two;
  // The higher key is set first, so the ascending order of the expected bytes has to come from the
  // map.
  two.set(200, "a", 300, 3);
  two.set(1, "", 0, 0);
  // Layout: the entry count, then for each entry the key, a tag (1 with a value, 0 for a
  // deletion), the value if there is one, the timestamp and the actor. Integers carry seven bits
  // per byte, lowest first, with the high bit set while more follow: 300 is 2 * 128 + 44, written
  // AC 02.
  const struct {
    std::string_view name;
    Map map;
    Bytes want;
  } cases[] = {
      {"empty", Map{}, {0x00}},
      {"deletion marker", marker, {0x01, 0x03, 0x00, 0x07, 0x03}},
      {"ascending keys",
       two,
       {0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x01, 0x01, 0x01, 0x61, 0xAC, 0x02, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.map), c.want);
    // Decodes the literal bytes instead of the encoder's output, so a matching mistake in both
    // directions would still show.
    const auto back = decoded(c.want);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.map);
  }
}

TEST(LwwMapEncoding, a_repeated_key_takes_the_later_slot_even_when_older) {
  // Two entries under key 5: ts 9 first, then ts 2; no timestamp comparison while decoding.
  const Bytes bytes = {0x02, 0x05, 0x01, 0x01, 0x61, 0x09, 0x01, 0x05, 0x01, 0x01, 0x62, 0x02, 0x01};
  const auto m = decoded(bytes);
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->get(5), nullptr);
  EXPECT_EQ(*m->get(5), "b");
  // The slot is replaced whole: the timestamp comes from the later entry along with its value.
  EXPECT_EQ(slot_of(*m, 5)->ts, 2u);
}

TEST(LwwMapEncoding, reads_entries_out_of_key_order_and_leaves_trailing_bytes) {
  // Two deletions, for key 9 and then key 2, followed by two bytes that belong to no entry.
  // Decoding stops after the counted entries and leaves those two to whoever reads next.
  const Bytes bytes = {0x02, 0x09, 0x00, 0x01, 0x01, 0x02, 0x00, 0x02, 0x01, 0xEE, 0xEE};
  platform::compact::Reader r(bytes);
  const auto m = Map::decode(r);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->slots().size(), 2u);
  EXPECT_EQ(m->slots().begin()->first, 2u);
  EXPECT_EQ(r.remaining(), 2u);
}

TEST(LwwMapEncoding, rejects_malformed_entries) {
  // Each input breaks one step of the reading. The too-long varint has eleven bytes where 64 bits
  // need at most ten, FF cannot occur in UTF-8, and the huge count is 4,294,967,295 with only
  // three bytes behind it, which must end in an error and not in room being made for that many
  // entries.
  const struct {
    std::string_view name;
    Bytes bytes;
    DecodeError want;
  } cases[] = {
      {"nothing", {}, DecodeError::UnexpectedEnd},
      {"option tag 2", {0x01, 0x03, 0x02, 0x07, 0x03}, DecodeError::BadOption},
      {"ends inside the slot", {0x01, 0x03, 0x00, 0x07}, DecodeError::UnexpectedEnd},
      {"second entry cut short",
       {0x02, 0x03, 0x00, 0x07, 0x03, 0x04, 0x00, 0x01},
       DecodeError::UnexpectedEnd},
      {"value not utf-8", {0x01, 0x03, 0x01, 0x01, 0xFF, 0x07, 0x03}, DecodeError::BadUtf8},
      {"timestamp varint too long",
       {0x01, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x03},
       DecodeError::BadVarint},
      {"huge count with few bytes",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00},
       DecodeError::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = decoded(c.bytes);
    // Has to be an assertion that ends the test: asking an expected that holds a value for its
    // error is undefined.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), c.want);
  }
}

// Writes as replicas make them: a (key, ts, actor) triple always carries the same value, so equal
// pairs under one key are the same write seen twice.
struct Op {
  std::uint64_t key;
  std::uint64_t ts;
  std::uint64_t actor;
  // Computed from the triple alone, so a repeated triple is also the same kind of write. For key 1
  // and actor 1, ts 0 gives 8 % 4 == 0, a deletion, while ts 1 gives 11 % 4 == 3, a value.
  bool borra() const { return (key * 7 + ts * 3 + actor) % 4 == 0; }
  // Spells out the whole triple, so comparing live values also tells which write won.
  std::string valor() const {
    return std::to_string(key) + "/" + std::to_string(ts) + "/" + std::to_string(actor);
  }
};

// Gives 0 to 59 writes, so the empty map is covered too. The ranges allow only 320 different
// triples over ten keys, which makes competing and repeated writes frequent.
std::vector<Op> random_ops(std::mt19937_64& rng) {
  std::vector<Op> ops(rng() % 60);
  // Braces evaluate their elements from left to right, so a seed gives the same writes with any
  // compiler; a call with parentheses would not promise that.
  for (auto& op : ops) op = Op{rng() % 10, rng() % 8, rng() % 4};
  return ops;
}

void escribir(Map& m, const Op& op) {
  if (op.borra()) {
    m.remove(op.key, op.ts, op.actor);
  } else {
    m.set(op.key, op.valor(), op.ts, op.actor);
  }
}

Map applied(const std::vector<Op>& ops) {
  Map m;
  for (const auto& op : ops) escribir(m, op);
  return m;
}

// The naive model: each key ends with the write of greatest (ts, actor).
std::map<std::uint64_t, Op> winners(const std::vector<Op>& ops) {
  std::map<std::uint64_t, Op> best;
  for (const auto& op : ops) {
    const auto [it, inserted] = best.try_emplace(op.key, op);
    // The tuples compare timestamp first and then actor, so (5, 9) beats (5, 2). With the strict
    // comparison the first of two equal pairs stays, which is harmless here because both are the
    // same write.
    if (!inserted && std::tie(op.ts, op.actor) > std::tie(it->second.ts, it->second.actor)) it->second = op;
  }
  return best;
}

std::map<std::uint64_t, std::optional<std::string>> expected_board(const std::vector<Op>& ops) {
  std::map<std::uint64_t, std::optional<std::string>> out;
  // A deleted key stays in the result as an empty optional, distinct from a key that was never
  // written, so a map that dropped its markers would not match.
  for (const auto& [key, op] : winners(ops)) out[key] = op.borra() ? std::nullopt : std::optional(op.valor());
  return out;
}

std::map<std::uint64_t, std::optional<std::string>> board_of(const Map& m) {
  std::map<std::uint64_t, std::optional<std::string>> out;
  for (const auto& [key, slot] : m.slots()) out[key] = slot.valor.copia();
  return out;
}

TEST(LwwMapProperty, replicas_converge_under_any_arrival_order) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const auto ops = random_ops(rng);
    const auto reference = applied(ops);
    // Ties the reference to the naive model first. The checks after it only compare maps with each
    // other, and would also pass if all of them were wrong in the same way.
    ASSERT_EQ(board_of(reference), expected_board(ops));

    for (int order = 0; order < 4; ++order) {
      // Fewer than four writes add no repeats, so an empty list never reaches the modulo by its
      // size below.
      auto arrival = ops;
      // Some writes arrive twice.
      for (std::size_t i = 0; i < ops.size() / 4; ++i) arrival.push_back(ops[rng() % ops.size()]);
      std::shuffle(arrival.begin(), arrival.end(), rng);
      EXPECT_EQ(applied(arrival), reference);
    }

    // Three replicas each see a random subset; every write reaches at least one of them.
    std::vector<Op> parts[3];
    for (const auto& op : ops) {
      // A mask from 1 to 7, never 0, so no write is lost to all three. Mask 5, binary 101, sends
      // it to the first and the third.
      const auto mask = 1 + rng() % 7;
      for (int r = 0; r < 3; ++r) {
        if (mask & (1u << r)) parts[r].push_back(op);
      }
    }
    const Map a = applied(parts[0]), b = applied(parts[1]), c = applied(parts[2]);
    // Together these check that joining does not depend on grouping or order, that joining a map
    // with itself changes nothing, and that a map holding all the writes absorbs a part of them.
    EXPECT_EQ(a.join(b).join(c), reference);
    EXPECT_EQ(c.join(b.join(a)), reference);
    EXPECT_EQ(b.join(c).join(a), reference);
    EXPECT_EQ(a.join(b), b.join(a));
    EXPECT_EQ(a.join(a), a);
    EXPECT_EQ(reference.join(a), reference);
    for (const Map* other : {&a, &b, &c}) {
      Map in_place = *other;
      in_place.join_in_place(a.join(b));
      EXPECT_EQ(in_place, other->join(a.join(b)));
    }
  }
}

// A writer that starts afresh may reuse a (key, ts, actor) triple with another value: every replica
// still ends with the same slot, whatever the order and grouping of arrival.
TEST(LwwMapProperty, replicas_converge_when_a_writer_reuses_a_pair_with_another_value) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    struct Write {
      Op op;
      // 0 deletes and 1 or 2 set a value with that suffix; Op::borra is not consulted, so one
      // triple can be a deletion and two different values.
      int variante;
    };
    std::vector<Write> writes(1 + rng() % 40);
    // There are 24 possible triples for up to 40 writes, so reuse is common. Between "#1" and "#2"
    // under one triple the encodings differ only in their last byte, and "#2" wins.
    for (auto& w : writes) w = Write{Op{rng() % 4, rng() % 3, rng() % 2}, static_cast<int>(rng() % 3)};
    const auto apply = [](const std::vector<Write>& ws) {
      Map m;
      for (const auto& w : ws) {
        if (w.variante == 0) {
          m.remove(w.op.key, w.op.ts, w.op.actor);
        } else {
          m.set(w.op.key, w.op.valor() + "#" + std::to_string(w.variante), w.op.ts, w.op.actor);
        }
      }
      return m;
    };
    // No model stands behind this reference, since winners keeps the first of an equal pair and
    // would depend on the order. Only agreement between orders is tested.
    const Map reference = apply(writes);
    for (int order = 0; order < 4; ++order) {
      auto arrival = writes;
      std::shuffle(arrival.begin(), arrival.end(), rng);
      EXPECT_EQ(apply(arrival), reference);
      // The cut may fall at either end, so one of the two maps is sometimes empty.
      const auto cut = arrival.begin() + static_cast<std::ptrdiff_t>(rng() % (arrival.size() + 1));
      const Map a = apply({arrival.begin(), cut}), b = apply({cut, arrival.end()});
      EXPECT_EQ(a.join(b), reference);
      EXPECT_EQ(b.join(a), reference);
      Map in_place = b;
      in_place.join_in_place(a);
      EXPECT_EQ(in_place, reference);
    }
  }
}

TEST(LwwMapProperty, merging_a_small_map_in_place_equals_join) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    Map big;
    // One hundred even keys from 0 to 198; the odd ones leave gaps for the small map's keys to
    // land in.
    for (std::uint64_t k = 0; k < 200; k += 2) big.set(k, "b", rng() % 8, rng() % 4);
    Map small;
    // Keys that exist, keys between existing ones, and keys past the end.
    for (auto n = 1 + rng() % 8; n > 0; --n) escribir(small, Op{rng() % 260, rng() % 8, rng() % 4});
    Map in_place = big;
    in_place.join_in_place(small);
    EXPECT_EQ(in_place, big.join(small));
  }
}

TEST(LwwMapProperty, decoding_unordered_repeated_entries_keeps_the_last_of_each_key) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    platform::compact::Writer w;
    const auto n = rng() % 30;
    w.length(n);
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> model;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto key = rng() % 10;
      const auto ts = rng() % 100;
      // The position in the stream is the value, so the value found tells which of the repeated
      // entries was kept.
      const std::string valor = std::to_string(i);
      w.u64(key);
      w.u8(1);
      w.str(valor);
      w.u64(ts);
      w.u64(0);
      // Overwrites without looking at the timestamp, as decoding does; the map's write rule would
      // give a different answer here.
      model[key] = {valor, ts};
    }
    const auto m = decoded(w.data());
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->slots().size(), model.size());
    for (const auto& [key, want] : model) {
      ASSERT_NE(m->get(key), nullptr);
      EXPECT_EQ(*m->get(key), want.first);
      EXPECT_EQ(m->slot(key)->ts, want.second);
    }
  }
}

/// The live entries, counted by walking every slot.
std::size_t contadas(const Map& m) {
  return static_cast<std::size_t>(std::ranges::count_if(m.slots(), [](const auto& e) { return e.second.valor.has_value(); }));
}

TEST(LwwMapProperty, the_revision_changes_with_every_change_and_only_copies_share_it_and_live_entries_are_counted) {
  // Lives across all the seeds, so a number must be new among those recorded for other maps too.
  // It starts with the 0 of an empty map, which no later change may reuse.
  std::set<std::uint64_t> vistas{Map{}.revision()};
  EXPECT_EQ(Map{}.revision(), 0U);
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    Map m;
    for (const Op& op : random_ops(rng)) {
      // Taken before the write: it shows that copying keeps the revision, and afterwards tells
      // whether the write changed anything.
      const Map antes = m;
      EXPECT_EQ(antes.revision(), m.revision()) << "a copy shares it";
      escribir(m, op);
      if (m == antes) {
        EXPECT_EQ(m.revision(), antes.revision()) << "a write that lost changes nothing";
      } else {
        EXPECT_TRUE(vistas.insert(m.revision()).second) << "a change takes a number never given before";
      }
      ASSERT_EQ(m.len(), contadas(m));
    }
    Map otro;
    for (auto n = rng() % 40; n > 0; --n) escribir(otro, Op{rng() % 260, rng() % 8, rng() % 4});
    Map junto = m;
    const std::size_t tomados = junto.join_in_place(otro);
    // junto starts as a copy with m's revision, so the two may differ only if the merge took
    // something.
    EXPECT_EQ(junto.revision() == m.revision(), tomados == 0);
    EXPECT_EQ(junto.len(), contadas(junto));
    if (tomados > 0) {
      EXPECT_TRUE(vistas.insert(junto.revision()).second);
    }
    // Each of these must get a new number even when its contents equal m's, as after encoding and
    // decoding. An equal revision therefore implies equal contents, but equal contents do not
    // imply an equal revision.
    for (const Map& hecho : {m.join(otro), *decoded(encoded(m)), m.desde_timestamp(3)}) {
      EXPECT_EQ(hecho.len(), contadas(hecho));
      EXPECT_TRUE(vistas.insert(hecho.revision()).second) << "a map built anew has a number of its own";
    }
  }
}

TEST(LwwMapProperty, encoding_round_trips) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const auto m = applied(random_ops(rng));
    // Arrival numbers are not encoded, and equality ignores them, so the decoded map may number
    // its slots differently and still match.
    const auto back = decoded(encoded(m));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
  }
}
}  // namespace

// Maps of thousands of keys, written in any order, span many runs that fill and split.
TEST(LwwMapProperty, large_maps_match_the_model_whatever_the_write_order) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    std::vector<Op> ops(6'000);
    // Two writes per key on average, so some keys get several competing writes and others none.
    for (auto& op : ops) op = Op{rng() % 3'000, rng() % 50, rng() % 4};
    const auto model = expected_board(ops);
    const Map reference = applied(ops);
    ASSERT_EQ(board_of(reference), model);
    EXPECT_EQ(reference.slots().size(), model.size());
    EXPECT_EQ(reference.len(),
              static_cast<std::size_t>(std::ranges::count_if(model, [](const auto& e) { return e.second.has_value(); })));
    // Goes 100 keys past the highest possible one, so lookups beyond the end are checked along
    // with those in gaps.
    for (std::uint64_t key = 0; key < 3'100; ++key) {
      const auto it = model.find(key);
      ASSERT_EQ(reference.slot(key) != nullptr, it != model.end()) << key;
      if (it == model.end()) continue;
      ASSERT_EQ(reference.get(key) != nullptr, it->second.has_value());
      if (it->second) {
        EXPECT_EQ(*reference.get(key), *it->second);
      }
    }

    // Ascending, descending and shuffled arrival cut the runs differently and still compare equal.
    auto ascending = ops;
    // The sort may reorder writes to the same key; that does not matter, because the result must
    // not depend on arrival order.
    std::ranges::sort(ascending, {}, &Op::key);
    auto descending = ascending;
    std::ranges::reverse(descending);
    auto shuffled = ops;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    EXPECT_EQ(applied(ascending), reference);
    EXPECT_EQ(applied(descending), reference);
    EXPECT_EQ(applied(shuffled), reference);
    EXPECT_EQ(*decoded(encoded(reference)), reference);

    // One peer's changes arrive a few keys at a time and are merged in place.
    const Map a = applied(std::vector<Op>(ops.begin(), ops.begin() + 3'000));
    Map in_place = a;
    // Has no step of its own: the inner loop advances i as it fills a batch of one to four writes,
    // and stops at the end of the list.
    for (std::size_t i = 3'000; i < ops.size();) {
      std::vector<Op> batch;
      for (auto n = 1 + rng() % 4; n > 0 && i < ops.size(); --n) batch.push_back(ops[i++]);
      in_place.join_in_place(applied(batch));
    }
    EXPECT_EQ(in_place, reference);
    EXPECT_EQ(a.join(applied(std::vector<Op>(ops.begin() + 3'000, ops.end()))), reference);
    std::vector<Op> recent;
    for (const auto& [key, op] : winners(ops)) {
      if (op.ts > 25) recent.push_back(op);
    }
    EXPECT_EQ(reference.desde_timestamp(25), applied(recent));
  }
}

// A copy and its original take writes on either side, through every path that changes a block:
// updates, deletions, new keys below, among and above the others, full blocks splitting, and a
// renumbering of the arrivals.
TEST(LwwMapProperty, a_copy_and_its_original_diverge_only_by_their_own_writes) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    std::vector<Op> comun(2'500);
    // Keys run from 100 to 2,099, while the later writes use 0 to 2,299, so those land below,
    // among and above the shared ones.
    for (auto& op : comun) op = Op{100 + rng() % 2'000, rng() % 50, rng() % 4};
    Map original = applied(comun);
    if (seed % 2 == 0) original = *decoded(encoded(original));  // full blocks rather than split ones
    Map copia = original;
    auto de_original = comun, de_copia = comun;
    std::set<std::uint64_t> escritas;
    for (int i = 0; i < 400; ++i) {
      // Timestamps of 40 to 59 overlap the earlier 0 to 49, so some of these writes win and some
      // lose.
      const Op op{rng() % 2'300, 40 + rng() % 20, rng() % 4};
      // For seeds divisible by three the copy takes the first 200 writes and the original the
      // rest; otherwise they alternate at random. Both the side that writes first and the one that
      // writes later have to leave the other untouched.
      const bool en_copia = (seed % 3 == 0) ? i < 200 : rng() % 2 == 0;
      escribir(en_copia ? copia : original, op);
      (en_copia ? de_copia : de_original).push_back(op);
      // Includes writes that lost, so it is an upper bound on the keys that can differ.
      escritas.insert(op.key);
    }
    const auto numeros = [](const Map& m) {
      std::vector<std::uint64_t> out;
      for (const auto& e : m.slots()) out.push_back(e.second.llegada);
      return out;
    };
    const auto llegadas_original = numeros(original);
    // Only for odd seeds, so the walk below runs with and without a renumbering; that alone must
    // not make it report keys nobody wrote.
    if (seed % 2 == 1) copia.llegar_despues_de(7);
    ASSERT_EQ(board_of(original), expected_board(de_original));
    ASSERT_EQ(board_of(copia), expected_board(de_copia));
    EXPECT_EQ(numeros(original), llegadas_original) << "renumbering the copy leaves the original's arrivals";
    EXPECT_EQ(original.len(), contadas(original));
    EXPECT_EQ(copia.len(), contadas(copia));
    EXPECT_EQ(Map(copia), copia);

    // The walk of the changes gives, in key order, every key whose slots differ, with each map's
    // own entry, and nothing neither side wrote.
    std::vector<std::uint64_t> dadas;
    // A null side means that map lacks the key, and at least one side is present. Returning true
    // goes on with the walk.
    EXPECT_TRUE(copia.cambios_desde(original, [&](const Map::Entrada* antes, const Map::Entrada* ahora) {
      const std::uint64_t key = antes ? antes->first : ahora->first;
      // Compares addresses, not contents: the entry handed over must be the one the map itself
      // holds.
      EXPECT_EQ(antes ? &antes->second : nullptr, original.slot(key)) << key;
      EXPECT_EQ(ahora ? &ahora->second : nullptr, copia.slot(key)) << key;
      EXPECT_TRUE(escritas.contains(key)) << key;
      dadas.push_back(key);
      return true;
    }));
    EXPECT_TRUE(std::ranges::is_sorted(dadas) && std::ranges::adjacent_find(dadas) == dadas.end());
    // The opposite direction: no differing key may be missing from the walk. A key that was
    // written but ended equal on both sides may still be given, so the lists are not required to
    // match exactly.
    for (std::uint64_t key = 0; key < 2'300; ++key) {
      const auto* a = original.slot(key);
      const auto* b = copia.slot(key);
      if ((a == nullptr) != (b == nullptr) || (a && !(*a == *b))) {
        EXPECT_TRUE(std::ranges::binary_search(dadas, key)) << key;
      }
    }
    // With nothing to report the callback would not run, and vistas would stay at 0. Otherwise the
    // first call makes ++vistas < 1 false, which ends the walk and its result.
    if (!dadas.empty()) {
      int vistas = 0;
      EXPECT_FALSE(copia.cambios_desde(original, [&](const auto*, const auto*) { return ++vistas < 1; }));
      EXPECT_EQ(vistas, 1) << "the walk stops where it is told";
    }
  }
}

// A write copies only the cells it writes to: the slots of a copy's other keys stay where the
// original holds them, and the walk of the changes finds the one written.
TEST(LwwMapProperty, a_copy_shares_what_neither_side_wrote) {
  Map original;
  for (std::uint64_t key = 0; key < 4'000; ++key) original.set(key, std::to_string(key), 1, 1);
  const auto compartidas = [](const Map& a, const Map& b) {
    std::size_t n = 0;
    // Equal addresses mean one slot serves both maps. Keys 0 to 3,999 exist in both throughout, so
    // two nulls are never counted as shared.
    for (std::uint64_t key = 0; key < 4'000; ++key) n += a.slot(key) == b.slot(key) ? 1U : 0U;
    return n;
  };
  Map copia = original;
  EXPECT_EQ(compartidas(original, copia), 4'000U);
  // One write on each side: the copy replaces a key in the middle, and the original adds one above
  // all the others.
  copia.set(2'000, "nuevo", 2, 1);
  original.set(3'000'000, "encima", 2, 1);
  EXPECT_EQ(*original.get(2'000), "2000");
  EXPECT_EQ(copia.get(3'000'000), nullptr);
  const std::size_t tras_escribir = compartidas(original, copia);
  EXPECT_LT(tras_escribir, 4'000U);
  // Allows each of the two writes to stop sharing at most one block's worth of keys; copying the
  // whole map would fall far below this.
  EXPECT_GE(tras_escribir, 4'000U - 2 * Map::kBloque);
  EXPECT_NE(original.slot(2'000), copia.slot(2'000));
  std::vector<std::uint64_t> dadas;
  copia.cambios_desde(original, [&](const Map::Entrada* antes, const Map::Entrada* ahora) {
    dadas.push_back(antes ? antes->first : ahora->first);
    return true;
  });
  // The walk covers changes from both sides: 2,000 was written in the copy, and 3,000,000 only in
  // the original, so it arrives with a null ahora.
  EXPECT_EQ(dadas, (std::vector<std::uint64_t>{2'000, 3'000'000}));
}
