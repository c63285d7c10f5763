/*
 * Holds network addresses as a list of protocol components and converts them between the
 * slash-separated text form and the compact binary form. The kProtocols table drives both
 * directions: it links code, name and kind of value, and the kind selects how a value is parsed,
 * printed and measured. Component values are kept in binary form throughout, so text is turned
 * into bytes on parse and back on to_string. Both ways of reading check every value and refuse an
 * empty address. The editing methods leave the object alone and return a changed copy.
 */
#include "platform/p2p/multiaddr.hpp"

#include <arpa/inet.h>

#include <charconv>

#include "platform/p2p/varint.hpp"

namespace platform::p2p {
namespace {
// Tells how a component's value is written. None has no value, Raw is base64url in text, and Path
// swallows the rest of the text, slashes included.
enum class ValueKind { None, Ip4, Ip6, Port, Text, PeerId, Raw, Path };

struct ProtoInfo {
  Proto proto;
  std::string_view name;
  ValueKind kind;
};

// A protocol must be listed here to be read in either form; to_string leaves out components it
// cannot find.
constexpr ProtoInfo kProtocols[] = {
    {Proto::Ip4, "ip4", ValueKind::Ip4},
    {Proto::Tcp, "tcp", ValueKind::Port},
    {Proto::Udp, "udp", ValueKind::Port},
    {Proto::Ip6, "ip6", ValueKind::Ip6},
    {Proto::Ip6zone, "ip6zone", ValueKind::Text},
    {Proto::Dns, "dns", ValueKind::Text},
    {Proto::Dns4, "dns4", ValueKind::Text},
    {Proto::Dns6, "dns6", ValueKind::Text},
    {Proto::Dnsaddr, "dnsaddr", ValueKind::Text},
    {Proto::P2p, "p2p", ValueKind::PeerId},
    {Proto::P2pCircuit, "p2p-circuit", ValueKind::None},
    {Proto::QuicV1, "quic-v1", ValueKind::None},
    {Proto::WebTransport, "webtransport", ValueKind::None},
    {Proto::Certhash, "certhash", ValueKind::Raw},
    {Proto::Ws, "ws", ValueKind::None},
    {Proto::Wss, "wss", ValueKind::None},
    {Proto::Tls, "tls", ValueKind::None},
    {Proto::Sni, "sni", ValueKind::Text},
    {Proto::WebrtcDirect, "webrtc-direct", ValueKind::None},
    {Proto::Webrtc, "webrtc", ValueKind::None},
    {Proto::Unix, "unix", ValueKind::Path},
};

const ProtoInfo* by_code(std::uint64_t code) {
  for (const auto& p : kProtocols)
    if (static_cast<std::uint64_t>(p.proto) == code) return &p;
  return nullptr;
}

const ProtoInfo* by_name(std::string_view name) {
  // The older name is accepted on input only, so such an address prints with "p2p".
  if (name == "ipfs") name = "p2p";
  for (const auto& p : kProtocols)
    if (p.name == name) return &p;
  return nullptr;
}

Error bad(std::string what) { return make_error(ErrorKind::Malformed, std::move(what)); }

constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Multibase base64url ("u" prefix, no padding), the form certificate hashes take in text.
std::string base64url(ByteView bytes) {
  std::string out = "u";
  std::uint32_t acc = 0;
  int bits = 0;
  for (auto b : bytes) {
    acc = acc << 8 | b;
    bits += 8;
    // Bits collect in acc and leave from the top in groups of six. Old bits shifted out of the 32
    // do no harm, as the mask keeps just the six wanted.
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kB64[(acc >> bits) & 63]);
    }
  }
  // Leftover bits are padded with zeros on the right. One byte 0xff gives index 63, leaves two
  // bits, and these become index 48.
  if (bits > 0) out.push_back(kB64[(acc << (6 - bits)) & 63]);
  return out;
}

std::expected<Bytes, Error> from_base64url(std::string_view text) {
  if (text.empty() || text[0] != 'u') return std::unexpected(bad("certhash must be multibase base64url"));
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text.substr(1)) {
    const auto pos = kB64.find(c);
    if (pos == std::string_view::npos) return std::unexpected(bad("bad base64url character"));
    acc = acc << 6 | static_cast<std::uint32_t>(pos);
    bits += 6;
    // A byte is written as soon as eight bits are there. Two characters carry 12 bits, so they
    // give one byte and the last four bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::expected<Bytes, Error> value_from_text(const ProtoInfo& info, std::string_view text) {
  // inet_pton reads up to a NUL: an address followed by one and anything else would pass as the
  // address alone.
  const bool ip = info.kind == ValueKind::Ip4 || info.kind == ValueKind::Ip6;
  if (ip && text.find('\0') != std::string_view::npos)
    return std::unexpected(bad("NUL in " + std::string(info.name) + " address"));
  switch (info.kind) {
    case ValueKind::None: return Bytes{};
    case ValueKind::Ip4: {
      Bytes out(4);
      // The view need not end in a NUL, which inet_pton requires, hence the temporary string. A
      // result other than 1 means failure.
      if (inet_pton(AF_INET, std::string(text).c_str(), out.data()) != 1)
        return std::unexpected(bad("invalid IPv4 address " + std::string(text)));
      return out;
    }
    case ValueKind::Ip6: {
      Bytes out(16);
      if (inet_pton(AF_INET6, std::string(text).c_str(), out.data()) != 1)
        return std::unexpected(bad("invalid IPv6 address " + std::string(text)));
      return out;
    }
    case ValueKind::Port: {
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      // The end pointer must reach the end of the text, so "80x" fails although its digits parse.
      // A number too large for unsigned sets ec, while 70000 is caught by the range test.
      if (ec != std::errc() || end != text.data() + text.size() || text.empty() || port > 65535)
        return std::unexpected(bad("invalid port " + std::string(text)));
      // Ports are stored high byte first: 4001 becomes 0f a1.
      return Bytes{static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    }
    case ValueKind::Text:
    case ValueKind::Path:
      if (text.empty()) return std::unexpected(bad(std::string(info.name) + " needs a value"));
      return Bytes(text.begin(), text.end());
    case ValueKind::PeerId: {
      auto peer = PeerId::parse(text);
      if (!peer) return std::unexpected(bad("invalid peer id " + std::string(text)));
      return peer->to_bytes();
    }
    case ValueKind::Raw: return from_base64url(text);
  }
  return std::unexpected(bad("unknown value kind"));
}

// Besides printing, this serves from_bytes as the check that a binary value fits its kind.
std::expected<std::string, Error> value_to_text(const ProtoInfo& info, ByteView v) {
  // INET6_ADDRSTRLEN is the larger of the two address sizes, so the buffer serves IPv4 as well.
  char buf[INET6_ADDRSTRLEN] = {};
  switch (info.kind) {
    case ValueKind::None: return std::string();
    case ValueKind::Ip4:
      if (v.size() != 4) return std::unexpected(bad("ip4 value not 4 bytes"));
      inet_ntop(AF_INET, v.data(), buf, sizeof buf);
      return std::string(buf);
    case ValueKind::Ip6:
      if (v.size() != 16) return std::unexpected(bad("ip6 value not 16 bytes"));
      inet_ntop(AF_INET6, v.data(), buf, sizeof buf);
      return std::string(buf);
    case ValueKind::Port:
      if (v.size() != 2) return std::unexpected(bad("port value not 2 bytes"));
      return std::to_string(v[0] << 8 | v[1]);
    case ValueKind::Text:
    case ValueKind::Path: return std::string(as_text(v));
    case ValueKind::PeerId: {
      auto peer = PeerId::from_bytes(v);
      if (!peer) return std::unexpected(bad("invalid peer id: " + peer.error().detail));
      return peer->to_base58();
    }
    case ValueKind::Raw: return base64url(v);
  }
  return std::unexpected(bad("unknown value kind"));
}

// Gives the byte count of a value whose size follows from its kind. SIZE_MAX stands for a variable
// size, which the binary form precedes with a varint length; from_bytes and to_bytes both rely on
// this to agree.
std::size_t fixed_size(ValueKind kind) {
  switch (kind) {
    case ValueKind::None: return 0;
    case ValueKind::Ip4: return 4;
    case ValueKind::Ip6: return 16;
    case ValueKind::Port: return 2;
    default: return SIZE_MAX;
  }
}
}  // namespace

std::expected<Multiaddr, Error> Multiaddr::parse(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::unexpected(bad("multiaddress must start with '/'"));
  std::vector<Component> parts;
  // At the top of each round pos stands just behind a slash, on a protocol name. A single trailing
  // slash, as in "/tcp/80/", leaves pos at the end and is accepted.
  std::size_t pos = 1;
  while (pos < text.size()) {
    const auto slash = text.find('/', pos);
    const auto name = text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    const ProtoInfo* info = by_name(name);
    if (!info) return std::unexpected(make_error(ErrorKind::Unsupported, "unknown protocol " + std::string(name)));
    pos = slash == std::string_view::npos ? text.size() : slash + 1;
    std::string_view value_text;
    if (info->kind == ValueKind::Path) {
      // A path takes everything that is left, so "/unix/a/b" has the value "a/b" and nothing can
      // follow it.
      value_text = text.substr(pos);
      pos = text.size();
    } else if (info->kind != ValueKind::None) {
      // This catches "/tcp", where no slash follows the name. In "/tcp/" the value is empty and
      // value_from_text refuses it.
      if (slash == std::string_view::npos) return std::unexpected(bad(std::string(name) + " needs a value"));
      const auto end = text.find('/', pos);
      value_text = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    auto value = value_from_text(*info, value_text);
    if (!value) return std::unexpected(value.error());
    parts.push_back(Component{info->proto, std::move(*value)});
  }
  // Reached with the text "/", which has a valid start but no component.
  if (parts.empty()) return std::unexpected(bad("empty multiaddress"));
  return Multiaddr(std::move(parts));
}

std::expected<Multiaddr, Error> Multiaddr::from_bytes(ByteView bytes) {
  std::vector<Component> parts;
  while (!bytes.empty()) {
    const auto code = varint::decode(bytes);
    if (!code) return std::unexpected(code.error());
    bytes = bytes.subspan(code->length);
    const ProtoInfo* info = by_code(code->value);
    if (!info)
      return std::unexpected(make_error(ErrorKind::Unsupported, "unknown protocol code " + std::to_string(code->value)));
    std::size_t size = fixed_size(info->kind);
    if (size == SIZE_MAX) {
      const auto len = varint::decode(bytes);
      if (!len) return std::unexpected(len.error());
      bytes = bytes.subspan(len->length);
      // The comparison is made on the full decoded value before the cast, so a huge length cannot
      // shrink into range.
      if (len->value > bytes.size()) return std::unexpected(bad("component length past the end"));
      size = static_cast<std::size_t>(len->value);
    }
    if (size > bytes.size()) return std::unexpected(bad("truncated component"));
    Component part{info->proto, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))};
    // The text itself is thrown away; the call only proves that the value can be printed, for
    // example that a peer id is well formed.
    if (auto text = value_to_text(*info, part.value); !text) return std::unexpected(text.error());
    parts.push_back(std::move(part));
    bytes = bytes.subspan(size);
  }
  if (parts.empty()) return std::unexpected(bad("empty multiaddress"));
  return Multiaddr(std::move(parts));
}

// Builds the components directly in their stored form, with the port high byte first, so no
// parsing can fail.
Multiaddr Multiaddr::ip_tcp(const std::array<std::uint8_t, 4>& ip4, std::uint16_t port) {
  return Multiaddr({Component{Proto::Ip4, Bytes(ip4.begin(), ip4.end())},
                    Component{Proto::Tcp, Bytes{static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}}});
}

std::string Multiaddr::to_string() const {
  std::string out;
  for (const auto& part : parts_) {
    const ProtoInfo* info = by_code(static_cast<std::uint64_t>(part.proto));
    if (!info) continue;
    out += '/';
    out += info->name;
    if (info->kind == ValueKind::None) continue;
    auto text = value_to_text(*info, part.value);
    out += '/';
    // The question mark stands in for a value that does not fit its kind, which can come in
    // through with(), as that does not check its component.
    out += text ? *text : std::string("?");
  }
  return out;
}

Bytes Multiaddr::to_bytes() const {
  Bytes out;
  for (const auto& part : parts_) {
    varint::encode(static_cast<std::uint64_t>(part.proto), out);
    const ProtoInfo* info = by_code(static_cast<std::uint64_t>(part.proto));
    // The length prefix is written for variable kinds only, because from_bytes takes fixed sizes
    // from the table and would read a prefix as part of the value.
    if (info && fixed_size(info->kind) == SIZE_MAX) varint::encode(part.value.size(), out);
    append(out, part.value);
  }
  return out;
}

bool Multiaddr::is_circuit() const {
  for (const auto& part : parts_)
    if (part.proto == Proto::P2pCircuit) return true;
  return false;
}

// Searches from the end, so an address through a relay, "/p2p/R/p2p-circuit/p2p/T", gives T;
// without the last component it gives R. The last P2p component decides alone: if its value is
// malformed the result is empty, even when an earlier one is valid.
std::optional<PeerId> Multiaddr::last_peer_id() const {
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
    if (it->proto != Proto::P2p) continue;
    auto peer = PeerId::from_bytes(it->value);
    if (peer) return *peer;
    return std::nullopt;
  }
  return std::nullopt;
}

// An address that already ends in a peer id is returned as it is, even if that id differs from the
// given one.
Multiaddr Multiaddr::with_peer(const PeerId& peer) const {
  if (!parts_.empty() && parts_.back().proto == Proto::P2p) return *this;
  return with(Component{Proto::P2p, peer.to_bytes()});
}

// Removes a peer id only from the very end, so the id of a relay before "p2p-circuit" stays. An
// address made of nothing but a peer id becomes empty.
Multiaddr Multiaddr::without_peer() const {
  auto parts = parts_;
  if (!parts.empty() && parts.back().proto == Proto::P2p) parts.pop_back();
  return Multiaddr(std::move(parts));
}

Multiaddr Multiaddr::with(Component part) const {
  auto parts = parts_;
  parts.push_back(std::move(part));
  return Multiaddr(std::move(parts));
}

// Returns 0 when the value is not two bytes long, so a caller cannot tell that case from a stored
// port 0. Bytes 0f a1 give 15 * 256 + 161 = 4001.
std::uint16_t port_of(const Component& part) {
  if (part.value.size() != 2) return 0;
  return static_cast<std::uint16_t>(part.value[0] << 8 | part.value[1]);
}
}  // namespace platform::p2p
