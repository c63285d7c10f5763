#include "lector.hpp"

#include <utility>

#include <fmt/format.h>

#include "nuro_config/agente.hpp"
#include "nuro_config/ai.hpp"
#include "nuro_config/entrada.hpp"
#include "nuro_config/nuro_config.hpp"
#include "nuro_config/reloj/reloj.hpp"
#include "nuro_config/semantic.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/writer.hpp"

namespace nuro_config {
std::string to_string(const DecodeError& error) {
  if (!error.pos) return error.message;
  return fmt::format("{} at line {} column {}", error.message, error.pos->line, error.pos->column);
}

std::string path_text(const std::vector<PathSegment>& path) {
  std::string out;
  for (const auto& segment : path) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      if (!out.empty()) out += '.';
      out += *key;
    } else {
      out += fmt::format("[{}]", std::get<std::size_t>(segment));
    }
  }
  return out;
}

namespace detail {
namespace {
void escape_debug(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Unsigned:
      return fmt::format("integer `{}`", node.unsigned_value);
    case Node::Kind::Negative:
      return fmt::format("integer `{}`", node.negative_value);
    case Node::Kind::Float:
      return fmt::format("floating point `{}`", platform::json::format_double(node.float_value));
    case Node::Kind::String: {
      std::string out = "string ";
      escape_debug(out, node.string);
      return out;
    }
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "value";
}

std::unexpected<DecodeError> fail(std::string message, const Node& at, const Ctx& ctx) {
  DecodeError error{std::move(message), std::nullopt, {}};
  if (ctx.text) error.pos = at.pos;
  return std::unexpected(std::move(error));
}

std::unexpected<DecodeError> invalid_type(const Node& found, std::string_view expected, const Ctx& ctx) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected), found, ctx);
}

Status within(Status status, PathSegment segment) {
  if (!status) status.error().path.insert(status.error().path.begin(), std::move(segment));
  return status;
}

Status read(std::string& out, const Node& node, const Ctx& ctx) {
  if (node.kind != Node::Kind::String) return invalid_type(node, "a string", ctx);
  out = node.string;
  return {};
}

Status read(bool& out, const Node& node, const Ctx& ctx) {
  if (node.kind != Node::Kind::Bool) return invalid_type(node, "a boolean", ctx);
  out = node.boolean;
  return {};
}

Status read(double& out, const Node& node, const Ctx& ctx) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      out = static_cast<double>(node.unsigned_value);
      return {};
    case Node::Kind::Negative:
      out = static_cast<double>(node.negative_value);
      return {};
    case Node::Kind::Float:
      out = node.float_value;
      return {};
    default:
      return invalid_type(node, "f64", ctx);
  }
}

Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name, const Node& node,
                     const Ctx& ctx) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      if (node.unsigned_value > max) {
        return fail(fmt::format("invalid value: {}, expected {}", describe(node), name), node, ctx);
      }
      out = node.unsigned_value;
      return {};
    case Node::Kind::Negative:
      return fail(fmt::format("invalid value: {}, expected {}", describe(node), name), node, ctx);
    default:
      return invalid_type(node, name, ctx);
  }
}

template <class R>
std::expected<R, DecodeError> read_node(const Node& node, const Ctx& ctx) {
  R out{};
  if (auto ok = read(out, node, ctx); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}
}  // namespace detail

template <class R>
std::expected<R, DecodeError> from_value(const Json& value) {
  return detail::read_node<R>(platform::json::to_node(value), detail::Ctx{false});
}

template <class R>
std::expected<R, DecodeError> from_text(std::string_view text) {
  auto node = platform::json::parse(text);
  if (!node) return std::unexpected(DecodeError{node.error().message, node.error().pos, {}});
  return detail::read_node<R>(*node, detail::Ctx{true});
}

template std::expected<EntradaConfig, DecodeError> from_value<EntradaConfig>(const Json&);
template std::expected<EntradaConfig, DecodeError> from_text<EntradaConfig>(std::string_view);
template std::expected<SarvikSettings, DecodeError> from_value<SarvikSettings>(const Json&);
template std::expected<SarvikSettings, DecodeError> from_text<SarvikSettings>(std::string_view);
template std::expected<SemanticSettings, DecodeError> from_value<SemanticSettings>(const Json&);
template std::expected<SemanticSettings, DecodeError> from_text<SemanticSettings>(std::string_view);
template std::expected<VozSettings, DecodeError> from_value<VozSettings>(const Json&);
template std::expected<VozSettings, DecodeError> from_text<VozSettings>(std::string_view);
template std::expected<CuotaSettings, DecodeError> from_value<CuotaSettings>(const Json&);
template std::expected<CuotaSettings, DecodeError> from_text<CuotaSettings>(std::string_view);
template std::expected<AgenteSettings, DecodeError> from_value<AgenteSettings>(const Json&);
template std::expected<AgenteSettings, DecodeError> from_text<AgenteSettings>(std::string_view);
template std::expected<LlmSettings, DecodeError> from_value<LlmSettings>(const Json&);
template std::expected<LlmSettings, DecodeError> from_text<LlmSettings>(std::string_view);
template std::expected<NamedLlm, DecodeError> from_value<NamedLlm>(const Json&);
template std::expected<NamedLlm, DecodeError> from_text<NamedLlm>(std::string_view);
template std::expected<AiConfig, DecodeError> from_value<AiConfig>(const Json&);
template std::expected<AiConfig, DecodeError> from_text<AiConfig>(std::string_view);
template std::expected<NuroConfig, DecodeError> from_value<NuroConfig>(const Json&);
template std::expected<NuroConfig, DecodeError> from_text<NuroConfig>(std::string_view);
template std::expected<reloj::Estaca, DecodeError> from_value<reloj::Estaca>(const Json&);
template std::expected<reloj::Estaca, DecodeError> from_text<reloj::Estaca>(std::string_view);
template std::expected<reloj::RelojDeGrabacion, DecodeError> from_value<reloj::RelojDeGrabacion>(const Json&);
template std::expected<reloj::RelojDeGrabacion, DecodeError> from_text<reloj::RelojDeGrabacion>(
    std::string_view);
}  // namespace nuro_config
