/*
 * Expands a dnsaddr multiaddress into the concrete addresses published in TXT records. expand
 * drives the work: it queues names, fetches raw DNS answers through the caller's lookup, and has
 * parse_answer pull the addresses out of them. Records that are themselves dnsaddr go back on the
 * queue, while the others become results. Limits on depth, lookups and results keep hostile or
 * circular records from running on. Parsing goes through a cursor that checks the remaining length
 * before it moves.
 */
#include "platform/p2p/dnsaddr.hpp"

#include <algorithm>
#include <deque>
#include <optional>

namespace platform::p2p::dnsaddr {
namespace {
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kRcodeNameError = 3;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kPrefix = "dnsaddr=";

Error malformed(std::string detail) { return make_error(ErrorKind::Malformed, std::move(detail)); }

// Reads forward through a byte view it does not own, so the bytes must outlive it. The position
// never passes the end, which keeps the unsigned subtraction of size and position from wrapping. A
// read that does not fit returns nullopt and leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(ByteView bytes) : bytes_(bytes) {}

  std::optional<std::uint16_t> u16() {
    if (bytes_.size() - pos_ < 2) return std::nullopt;
    // Network byte order, high byte first: 0x01 0x2C gives 300.
    const auto v = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::optional<ByteView> take(std::size_t n) {
    if (bytes_.size() - pos_ < n) return std::nullopt;
    const auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  /// Steps over a possibly compressed name; false when it is truncated or not a name.
  bool skip_name() {
    std::size_t length = 0;
    for (;;) {
      if (pos_ >= bytes_.size()) return false;
      const std::uint8_t label = bytes_[pos_];
      // Two set top bits mark a two-byte compression pointer, which also ends the name. The
      // pointer is stepped over and not followed, so pointers that form a loop cannot trap the
      // parser.
      if ((label & 0xC0) == 0xC0) return take(2).has_value();
      // A label length uses the low six bits; 0x40 or 0x80 alone in the top bits is no valid
      // length.
      if (label & 0xC0) return false;
      if (!take(1u + label)) return false;
      // Counts the length byte as well as the label, and the closing zero too: example.com comes
      // to 8 + 4 + 1 = 13.
      length += 1u + label;
      if (length > kMaxNameLength) return false;
      if (label == 0) return true;
    }
  }

 private:
  ByteView bytes_;
  std::size_t pos_ = 0;
};

/// The text of one TXT record: its character-strings joined; nullopt when they overrun the data.
std::optional<std::string> txt_text(ByteView data) {
  std::string text;
  Cursor c(data);
  // The count moves in step with the cursor. For the data 3 'a' 'b' 'c' 2 'd' 'e' it goes 0, 4, 7
  // and the text is "abcde". Empty data gives an empty text, not a failure.
  for (std::size_t used = 0; used < data.size();) {
    const auto length = c.take(1);
    if (!length) return std::nullopt;
    const auto part = c.take((*length)[0]);
    if (!part) return std::nullopt;
    text.append(as_text(*part));
    used += 1 + part->size();
  }
  return text;
}

// Needs at least one component; the callers here pass addresses that is_dnsaddr has accepted.
std::string name_of(const Multiaddr& address) { return std::string(as_text(address.components().front().value)); }

// The peer id has to be the final component, so an address that continues after it does not match.
bool ends_in_peer(const Multiaddr& address, const PeerId& peer) {
  const auto parts = address.components();
  return !parts.empty() && parts.back().proto == Proto::P2p && address.last_peer_id() == peer;
}

bool names_dnsaddr(const Multiaddr& address) {
  const auto parts = address.components();
  return std::any_of(parts.begin(), parts.end(), [](const Component& c) { return c.proto == Proto::Dnsaddr; });
}
}  // namespace

// Accepts a bare dnsaddr name or one followed by a single peer id. Anything longer is refused, as
// expand has no way to carry the extra components over to the records it finds.
bool is_dnsaddr(const Multiaddr& address) {
  const auto parts = address.components();
  if (parts.empty() || parts[0].proto != Proto::Dnsaddr) return false;
  return parts.size() == 1 || (parts.size() == 2 && parts[1].proto == Proto::P2p);
}

Result<std::vector<Multiaddr>> parse_answer(ByteView answer) {
  Cursor c(answer);
  const auto id = c.u16();
  const auto flags = c.u16();
  const auto questions = c.u16();
  const auto answers = c.u16();
  // The header is six 16-bit fields; the last two counts are read just to move past them, since
  // those sections are not parsed.
  if (!id || !flags || !questions || !answers || !c.u16() || !c.u16())
    return std::unexpected(malformed("truncated DNS answer"));
  if (!(*flags & kFlagResponse)) return std::unexpected(malformed("not a DNS answer"));
  if (*flags & kFlagTruncated) return std::unexpected(malformed("truncated DNS answer"));
  const int rcode = *flags & 0xF;
  // A name that does not exist is a valid answer with no records, so it yields an empty list while
  // other non-zero codes are errors.
  if (rcode == kRcodeNameError) return std::vector<Multiaddr>{};
  if (rcode != 0) return std::unexpected(make_error(ErrorKind::Io, "DNS server error " + std::to_string(rcode)));
  // The four bytes after the name are the question's type and class.
  for (std::uint16_t i = 0; i < *questions; ++i)
    if (!c.skip_name() || !c.take(4)) return std::unexpected(malformed("truncated DNS answer"));
  std::vector<Multiaddr> out;
  for (std::uint16_t i = 0; i < *answers; ++i) {
    if (!c.skip_name()) return std::unexpected(malformed("truncated DNS answer"));
    const auto type = c.u16();
    const auto klass = c.u16();
    const auto ttl = c.take(4);
    const auto length = c.u16();
    if (!type || !klass || !ttl || !length) return std::unexpected(malformed("truncated DNS answer"));
    const auto data = c.take(*length);
    if (!data) return std::unexpected(malformed("truncated DNS answer"));
    // By now the record's data has been consumed, so skipping a CNAME or another type leaves the
    // cursor at the next record.
    if (*type != kTypeTxt || *klass != kClassIn) continue;
    const auto text = txt_text(*data);
    if (!text) return std::unexpected(malformed("TXT record overruns its data"));
    if (!text->starts_with(kPrefix)) continue;
    // Text that is not a valid multiaddress is passed over, so one bad record does not cost the
    // others.
    if (auto address = Multiaddr::parse(std::string_view(*text).substr(kPrefix.size()))) out.push_back(std::move(*address));
  }
  return out;
}

// Walks the names breadth first. A peer id in the starting address filters the records at each
// level; without one, a nested record's own peer id becomes the filter for what lies below it.
Result<std::vector<Multiaddr>> expand(const Multiaddr& address, const Lookup& lookup) {
  if (!is_dnsaddr(address)) return std::unexpected(make_error(ErrorKind::Unsupported, address.to_string()));
  struct Pending {
    std::string name;
    std::size_t depth;
    std::optional<PeerId> peer;
  };
  std::deque<Pending> pending{{name_of(address), 1, address.last_peer_id()}};
  std::vector<std::string> asked;
  std::vector<Multiaddr> out;
  std::optional<Error> failure;
  bool bounded = false;
  while (!pending.empty() && out.size() < kMaxAddresses) {
    auto next = std::move(pending.front());
    pending.pop_front();
    // Asking a name once is what ends cycles: if a points to b and b back to a, the second a is
    // dropped here without using up a lookup.
    if (std::find(asked.begin(), asked.end(), next.name) != asked.end()) continue;
    if (asked.size() == kMaxLookups) {
      bounded = true;
      break;
    }
    asked.push_back(next.name);
    const auto query = "_dnsaddr." + next.name;
    const auto answer = lookup(query);
    // An empty answer means no records and must not reach parse_answer, which would reject it as a
    // truncated header.
    auto records = !answer          ? Result<std::vector<Multiaddr>>(std::unexpected(answer.error()))
                   : answer->empty() ? Result<std::vector<Multiaddr>>()
                                     : parse_answer(*answer);
    if (!records) {
      // The first failure is kept and the remaining names are still tried; it is reported only if
      // no address turns up at all.
      if (!failure) failure = make_error(records.error().kind, "TXT lookup of " + query + ": " + records.error().detail);
      continue;
    }
    for (auto& record : *records) {
      if (next.peer && !ends_in_peer(record, *next.peer)) continue;
      if (is_dnsaddr(record)) {
        // The starting name has depth 1, so names are asked at depths 1 to kMaxDepth and a deeper
        // one just sets the flag.
        if (next.depth < kMaxDepth) {
          pending.push_back({name_of(record), next.depth + 1, next.peer ? next.peer : record.last_peer_id()});
        } else {
          bounded = true;
        }
      } else if (!names_dnsaddr(record) && std::find(out.begin(), out.end(), record) == out.end()) {
        if (out.size() == kMaxAddresses) break;
        out.push_back(std::move(record));
      }
    }
  }
  if (!out.empty()) return out;
  // Once nothing was found, a real lookup error takes precedence over a reached limit, and that
  // over the plain absence of records.
  if (failure) return std::unexpected(*failure);
  const auto name = name_of(address);
  if (bounded)
    return std::unexpected(make_error(ErrorKind::Unsupported, "the dnsaddr records of " + name + " nest deeper than " +
                                                                  std::to_string(kMaxDepth) + " names or need more than " +
                                                                  std::to_string(kMaxLookups) + " lookups"));
  const auto peer = address.last_peer_id();
  return std::unexpected(make_error(ErrorKind::Io, "no dnsaddr record of " + name +
                                                       (peer ? " for peer " + peer->to_base58() : std::string())));
}
}  // namespace platform::p2p::dnsaddr
