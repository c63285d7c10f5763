#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nuro_config/json_io.hpp"

namespace nuro_config {
/// The agent's permission profile; stored, read and written, never interpreted here.
struct AgenteSettings {
  std::string perfil;
  std::optional<bool> turno;
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> document_write;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;
  std::vector<std::uint64_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  std::vector<std::string> documentos;
  friend bool operator==(const AgenteSettings&, const AgenteSettings&) = default;
};

/// Unset switches and empty scope lists are left out; everything else is always written.
Json to_json(const AgenteSettings& value);
}  // namespace nuro_config
