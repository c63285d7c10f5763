#pragma once

// Reading settings records from parsed JSON, on both the text path (positions, repeated keys) and the
// value-tree path (no positions). Every reader fails on the first value of the wrong form, naming
// what it found and what was expected; the caller's error carries the path to that value.

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuro_config/json_io.hpp"
#include "platform/json/node.hpp"

namespace nuro_config {
struct EntradaConfig;
struct SarvikSettings;
struct SemanticSettings;
struct VozSettings;
struct CuotaSettings;
struct AgenteSettings;
struct LlmSettings;
struct NamedLlm;
struct AiConfig;
struct NuroConfig;
namespace reloj {
struct Estaca;
struct RelojDeGrabacion;
}  // namespace reloj
}  // namespace nuro_config

namespace nuro_config::detail {
using platform::json::Node;
using Status = std::expected<void, DecodeError>;

/// How the value being read was obtained.
struct Ctx {
  bool text = false;  ///< straight from JSON text: positions are known and keys may repeat
};

/// A value as error messages name it: "integer `5`", "string \"x\"", "map", ...
std::string describe(const Node& node);
std::unexpected<DecodeError> fail(std::string message, const Node& at, const Ctx& ctx);
std::unexpected<DecodeError> invalid_type(const Node& found, std::string_view expected, const Ctx& ctx);
/// Puts `segment` in front of the error's path.
[[nodiscard]] Status within(Status status, PathSegment segment);

[[nodiscard]] Status read(std::string& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(bool& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(double& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name,
                                   const Node& node, const Ctx& ctx);
[[nodiscard]] inline Status read(std::uint8_t& out, const Node& node, const Ctx& ctx) {
  std::uint64_t v = 0;
  if (auto ok = read_unsigned(v, 255, "u8", node, ctx); !ok) return ok;
  out = static_cast<std::uint8_t>(v);
  return {};
}
[[nodiscard]] inline Status read(std::uint32_t& out, const Node& node, const Ctx& ctx) {
  std::uint64_t v = 0;
  if (auto ok = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32", node, ctx); !ok) return ok;
  out = static_cast<std::uint32_t>(v);
  return {};
}
[[nodiscard]] inline Status read(std::uint64_t& out, const Node& node, const Ctx& ctx) {
  return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64", node, ctx);
}

[[nodiscard]] Status read(EntradaConfig& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(SarvikSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(SemanticSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(VozSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(CuotaSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(AgenteSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(LlmSettings& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(NamedLlm& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(AiConfig& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(NuroConfig& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(reloj::Estaca& out, const Node& node, const Ctx& ctx);
[[nodiscard]] Status read(reloj::RelojDeGrabacion& out, const Node& node, const Ctx& ctx);

/// null reads as none; anything else as the value.
template <class T>
[[nodiscard]] Status read(std::optional<T>& out, const Node& node, const Ctx& ctx) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto ok = read(value, node, ctx); !ok) return ok;
  out = std::move(value);
  return {};
}

template <class T>
[[nodiscard]] Status read(std::vector<T>& out, const Node& node, const Ctx& ctx) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence", ctx);
  std::vector<T> items;
  items.reserve(node.items.size());
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    T item{};
    if (auto ok = within(read(item, node.items[i], ctx), i); !ok) return ok;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

/// An ordered map: of a repeated key, the last value stays.
template <class T>
[[nodiscard]] Status read(std::map<std::string, T>& out, const Node& node, const Ctx& ctx) {
  if (node.kind != Node::Kind::Object) return invalid_type(node, "a map", ctx);
  std::map<std::string, T> entries;
  for (const auto& member : node.members) {
    T value{};
    if (auto ok = within(read(value, member.value, ctx), member.key); !ok) return ok;
    entries.insert_or_assign(member.key, std::move(value));
  }
  out = std::move(entries);
  return {};
}

/// One field of a record: its key and how its value is read into the record.
template <class R>
struct Field {
  std::string_view key;
  Status (*read)(R&, const Node&, const Ctx&);
  bool required = false;
};

/// Reads a record from an object (known keys in any order, unknown ones skipped) or from an array of
/// the field values in declaration order. `out` holds the values of absent fields on entry.
template <class R, std::size_t N>
[[nodiscard]] Status read_record(R& out, const Node& node, const Ctx& ctx, std::string_view expecting,
                                 const std::array<Field<R>, N>& fields) {
  std::array<bool, N> seen{};
  if (node.kind == Node::Kind::Object) {
    for (const auto& member : node.members) {
      std::size_t i = 0;
      while (i < N && fields[i].key != member.key) ++i;
      if (i == N) continue;
      if (seen[i]) {
        Node at;
        at.pos = member.key_pos;
        return within(fail("duplicate field `" + member.key + "`", at, ctx), member.key);
      }
      seen[i] = true;
      if (auto ok = within(fields[i].read(out, member.value, ctx), member.key); !ok) return ok;
    }
  } else if (node.kind == Node::Kind::Array) {
    if (node.items.size() > N) {
      if (ctx.text) return fail("trailing characters", node.items[N], ctx);
      return fail(
          "invalid length " + std::to_string(node.items.size()) + ", expected fewer elements in array", node,
          ctx);
    }
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      seen[i] = true;
      if (auto ok = within(fields[i].read(out, node.items[i], ctx), i); !ok) return ok;
    }
  } else {
    return invalid_type(node, expecting, ctx);
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i])
      return fail("missing field `" + std::string(fields[i].key) + "`", node, ctx);
  }
  return {};
}

/// Writes an unsigned number as a JSON unsigned integer.
inline Json unsigned_json(std::uint64_t v) { return Json(v); }
}  // namespace nuro_config::detail
