/*
 * Writes and reads the DNS messages used for peer discovery: a PTR query for the service name, and
 * a response whose TXT record carries addresses as text. The builders append big-endian fields to
 * a byte buffer through small helpers, while parse walks a packet from front to back with a Cursor
 * in the same field order. A structural error anywhere rejects the whole packet, so a caller never
 * gets half a result. Queries can only set asks_for_peers, and only responses fill dnsaddrs and
 * ttl.
 */
#include "platform/p2p/mdns_packet.hpp"

#include <algorithm>
#include <limits>

namespace platform::p2p::mdns {
namespace {
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeAny = 255;
constexpr std::uint16_t kClassIn = 1;
constexpr std::string_view kPrefix = "dnsaddr=";

void u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void u32(Bytes& out, std::uint32_t v) {
  u16(out, static_cast<std::uint16_t>(v >> 16));
  u16(out, static_cast<std::uint16_t>(v));
}

// Writes each label behind a length byte and ends with a zero byte, so "a.bc" becomes 1 'a' 2 'b'
// 'c' 0. Labels must be shorter than 64 bytes, because the top two bits of the length byte mark a
// pointer when read back.
void name(Bytes& out, std::string_view dotted) {
  while (!dotted.empty()) {
    const auto dot = dotted.find('.');
    const auto label = dotted.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    append(out, as_bytes(label));
    dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
  }
  out.push_back(0);
}

// Writes the fixed 12 bytes: id, flags, then the counts of questions, answers, authority and
// additional records. The id and the authority count are always 0 here.
void header(Bytes& out, std::uint16_t flags, std::uint16_t qd, std::uint16_t an, std::uint16_t ar) {
  u16(out, 0);
  u16(out, flags);
  u16(out, qd);
  u16(out, an);
  u16(out, 0);
  u16(out, ar);
}

Error malformed(std::string detail) { return make_error(ErrorKind::Malformed, std::move(detail)); }

// Reads forward through a packet. pos must never exceed packet.size(), since the checks subtract
// it from the size and the unsigned result would wrap.
struct Cursor {
  ByteView packet;
  std::size_t pos = 0;

  Result<std::uint16_t> read_u16() {
    if (packet.size() - pos < 2) return std::unexpected(malformed("truncated DNS packet"));
    const auto v = static_cast<std::uint16_t>(packet[pos] << 8 | packet[pos + 1]);
    pos += 2;
    return v;
  }
  Result<std::uint32_t> read_u32() {
    auto hi = read_u16();
    if (!hi) return std::unexpected(hi.error());
    auto lo = read_u16();
    if (!lo) return std::unexpected(lo.error());
    return static_cast<std::uint32_t>(*hi) << 16 | *lo;
  }
  // Reads a possibly compressed name in lowercase dotted form.
  Result<std::string> read_name() {
    std::string out;
    std::size_t at = pos;
    bool jumped = false;
    // The step limit ends names whose pointers lead back to themselves; each label or pointer
    // costs one step.
    for (int steps = 0; steps < 128; ++steps) {
      if (at >= packet.size()) return std::unexpected(malformed("truncated DNS name"));
      const std::uint8_t len = packet[at];
      if (len == 0) {
        if (!jumped) pos = at + 1;
        return out;
      }
      if ((len & 0xc0) == 0xc0) {
        if (at + 1 >= packet.size()) return std::unexpected(malformed("truncated DNS name pointer"));
        // Only the first pointer moves pos, to just behind its two bytes, because the record goes
        // on there whatever the pointer leads to. With bytes c0 0c at position 40, pos becomes 42
        // and the name continues at offset 12.
        if (!jumped) pos = at + 2;
        jumped = true;
        at = static_cast<std::size_t>((len & 0x3f) << 8 | packet[at + 1]);
        continue;
      }
      // Top bits 11 mark a pointer and 00 a plain label; the two mixed patterns are refused.
      if ((len & 0xc0) != 0) return std::unexpected(malformed("unknown DNS label kind"));
      if (packet.size() - at - 1 < len) return std::unexpected(malformed("truncated DNS label"));
      if (!out.empty()) out += '.';
      for (std::size_t i = 0; i < len; ++i) {
        const char c = static_cast<char>(packet[at + 1 + i]);
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      if (out.size() > 255) return std::unexpected(malformed("DNS name too long"));
      at += 1 + len;
    }
    return std::unexpected(malformed("DNS name compression loop"));
  }
};
}  // namespace

Bytes build_query() {
  Bytes out;
  header(out, 0, 1, 0, 0);
  name(out, kServiceName);
  u16(out, kTypePtr);
  u16(out, kClassIn);
  return out;
}

// Answers with a PTR record that names the instance, plus an additional TXT record under that
// instance name holding the addresses.
Bytes build_response(std::string_view label, const std::vector<std::string>& addresses, std::uint32_t ttl) {
  const std::string instance = std::string(label) + "." + std::string(kServiceName);
  Bytes out;
  // The flags combine the response bit 0x8000 with the authoritative bit 0x0400.
  header(out, 0x8400, 0, 1, 1);
  name(out, kServiceName);
  u16(out, kTypePtr);
  u16(out, kClassIn);
  u32(out, ttl);
  // The record's length precedes its data, so the name is built apart to learn its size first.
  Bytes target;
  name(target, instance);
  u16(out, static_cast<std::uint16_t>(target.size()));
  append(out, target);

  Bytes txt;
  for (const auto& a : addresses) {
    const std::string s = std::string(kPrefix) + a;
    // A TXT string has a one-byte length and the whole record a two-byte one. An address that
    // breaks either limit is left out rather than cut; with the 8-byte prefix, 247 bytes of
    // address text still fit.
    if (s.size() > 255 || txt.size() + s.size() + 1 > std::numeric_limits<std::uint16_t>::max()) continue;
    txt.push_back(static_cast<std::uint8_t>(s.size()));
    append(txt, as_bytes(s));
  }
  name(out, instance);
  u16(out, kTypeTxt);
  u16(out, kClassIn);
  u32(out, ttl);
  u16(out, static_cast<std::uint16_t>(txt.size()));
  append(out, txt);
  return out;
}

Result<Packet> parse(ByteView bytes) {
  if (bytes.size() > kMaxPacket) return std::unexpected(make_error(ErrorKind::TooLarge, "DNS packet too large"));
  Cursor c{bytes};
  std::uint16_t h[6];
  for (auto& v : h) {
    auto r = c.read_u16();
    if (!r) return std::unexpected(r.error());
    v = *r;
  }
  Packet out;
  out.response = (h[1] & 0x8000) != 0;
  for (std::uint16_t i = 0; i < h[2]; ++i) {
    auto n = c.read_name();
    if (!n) return std::unexpected(n.error());
    auto type = c.read_u16();
    if (!type) return std::unexpected(type.error());
    // The class is read only to move past it; its value plays no part in the match.
    if (auto cls = c.read_u16(); !cls) return std::unexpected(cls.error());
    if (!out.response && *n == kServiceName && (*type == kTypePtr || *type == kTypeAny)) out.asks_for_peers = true;
  }
  // Each count can reach 65535, so the sum is taken as size_t to keep it from wrapping. A count
  // larger than the data ends in a truncation error.
  const std::size_t records = std::size_t{h[3]} + h[4] + h[5];
  for (std::size_t i = 0; i < records; ++i) {
    auto n = c.read_name();
    if (!n) return std::unexpected(n.error());
    auto type = c.read_u16();
    if (!type) return std::unexpected(type.error());
    if (auto cls = c.read_u16(); !cls) return std::unexpected(cls.error());
    auto ttl = c.read_u32();
    if (!ttl) return std::unexpected(ttl.error());
    auto len = c.read_u16();
    if (!len) return std::unexpected(len.error());
    if (bytes.size() - c.pos < *len) return std::unexpected(malformed("truncated DNS record"));
    const ByteView rdata = bytes.subspan(c.pos, *len);
    // Moving past the data here lets records of other types be skipped without knowing their
    // layout.
    c.pos += *len;
    if (*type != kTypeTxt || !out.response) continue;
    for (std::size_t at = 0; at < rdata.size();) {
      const std::size_t slen = rdata[at];
      if (rdata.size() - at - 1 < slen) return std::unexpected(malformed("truncated TXT string"));
      const auto s = as_text(rdata.subspan(at + 1, slen));
      if (s.starts_with(kPrefix)) {
        out.dnsaddrs.emplace_back(s.substr(kPrefix.size()));
        // The first address sets the ttl and later ones can only lower it, so records with 120 and
        // 60 give 60 for the whole packet.
        out.ttl = out.dnsaddrs.size() == 1 ? *ttl : std::min(out.ttl, *ttl);
      }
      // The length byte is counted too, so an empty string still moves the loop on.
      at += 1 + slen;
    }
  }
  return out;
}
}  // namespace platform::p2p::mdns
