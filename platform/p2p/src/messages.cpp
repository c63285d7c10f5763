/*
 * Converts the Noise handshake payload, the identify message and the signed envelope to and from
 * protobuf. Each encode writes its fields in ascending number order, and the matching decoder
 * passes a callback to each_field that picks the target member by field number. The numbers are
 * the wire contract, so both sides of a pair must change together. Decoders skip unknown numbers
 * and do not complain about missing fields, so callers must check for what they need.
 */
#include "platform/p2p/messages.hpp"

#include "platform/p2p/protobuf.hpp"

namespace platform::p2p {
namespace {
using protobuf::Field;
using protobuf::WireType;

using protobuf::each_field;
using protobuf::take_bytes;

// Checks the wire type first, since f.bytes is meant for length-delimited fields only.
Result<void> take_string(const Field& f, std::string& out) {
  if (auto ok = protobuf::expect(f, WireType::Length); !ok) return ok;
  out.assign(as_text(f.bytes));
  return {};
}
}  // namespace

Bytes encode(const NoisePayload& payload) {
  protobuf::Writer w;
  w.bytes(1, payload.identity_key);
  w.bytes(2, payload.identity_sig);
  // The muxer names sit in a nested message under field 4, which is left out entirely when there
  // are none.
  if (!payload.stream_muxers.empty()) {
    protobuf::Writer ext;
    for (const auto& m : payload.stream_muxers) ext.string(2, m);
    w.bytes(4, ext.data());
  }
  return w.take();
}

Result<NoisePayload> decode_noise_payload(ByteView bytes) {
  NoisePayload out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: return take_bytes(f, out.identity_key);
      case 2: return take_bytes(f, out.identity_sig);
      case 4: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        // The nested message is walked by the same helper, and an error inside it becomes the
        // result of the outer field. Should field 4 occur twice, the names of both are collected.
        return each_field(f.bytes, [&](const Field& e) -> Result<void> {
          if (e.number != 2) return {};
          std::string muxer;
          if (auto taken = take_string(e, muxer); !taken) return taken;
          out.stream_muxers.push_back(std::move(muxer));
          return {};
        });
      }
      default: return {};
    }
  });
  // On failure the partly filled message is dropped and only the error is returned.
  if (!ok) return std::unexpected(ok.error());
  return out;
}

Bytes encode(const IdentifyMessage& m) {
  protobuf::Writer w;
  if (m.public_key) w.bytes(1, *m.public_key);
  for (const auto& a : m.listen_addrs) w.bytes(2, a);
  for (const auto& p : m.protocols) w.string(3, p);
  if (m.observed_addr) w.bytes(4, *m.observed_addr);
  if (m.protocol_version) w.string(5, *m.protocol_version);
  if (m.agent_version) w.string(6, *m.agent_version);
  if (m.signed_peer_record) w.bytes(8, *m.signed_peer_record);
  return w.take();
}

Result<IdentifyMessage> decode_identify(ByteView bytes) {
  IdentifyMessage out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      // emplace starts a fresh value each time, so a repeated single field replaces the earlier
      // one. The listen addresses and protocols use emplace_back instead and gather every
      // occurrence in order.
      case 1: return take_bytes(f, out.public_key.emplace());
      case 2: return take_bytes(f, out.listen_addrs.emplace_back());
      case 3: return take_string(f, out.protocols.emplace_back());
      case 4: return take_bytes(f, out.observed_addr.emplace());
      case 5: return take_string(f, out.protocol_version.emplace());
      case 6: return take_string(f, out.agent_version.emplace());
      case 8: return take_bytes(f, out.signed_peer_record.emplace());
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

Bytes encode(const Envelope& e) {
  protobuf::Writer w;
  w.bytes(1, e.public_key);
  w.bytes(2, e.payload_type);
  w.bytes(3, e.payload);
  w.bytes(5, e.signature);
  return w.take();
}

// Only the layout is decoded here; the signature is handed on as bytes, with no check against the
// payload.
Result<Envelope> decode_envelope(ByteView bytes) {
  Envelope out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: return take_bytes(f, out.public_key);
      case 2: return take_bytes(f, out.payload_type);
      case 3: return take_bytes(f, out.payload);
      case 5: return take_bytes(f, out.signature);
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}
}  // namespace platform::p2p
