/*
 * Turns an error of the expression library into one line of diagnostic text: the name of its type,
 * then its fields in parentheses. std::visit picks the overload that fits the alternative held by
 * the variant. Text fields go through {:?}, which quotes and escapes them, while positions and
 * counts are printed bare.
 */
#include "vesko_expr/error.hpp"

#include <fmt/format.h>

namespace vesko_expr::error {
namespace {
// The wrapper selects the overload that prints symbols. Passing the dimension directly would give
// its name, so a length would read "longitud" instead of m, and a dimensionless value "un número
// sin unidad" instead of 1.
std::string dim(const Dimension& d) { return dimension::to_string(dimension::SimbolosDimension{d}); }

// std::visit needs a matching overload for every alternative of the variant, so adding an error
// type without one here stops the build.
struct Debug {
  std::string operator()(const CaracterInesperado& e) const {
    // The cast lets the code point be formatted as a number, padded to at least four hex digits: ñ
    // gives U+00F1.
    return fmt::format("CaracterInesperado(U+{:04X}, {})", static_cast<std::uint32_t>(e.caracter),
                       e.posicion);
  }
  std::string operator()(const NumeroInvalido& e) const {
    return fmt::format("NumeroInvalido({}, {:?})", e.posicion, e.texto);
  }
  std::string operator()(const Esperaba& e) const {
    return fmt::format("Esperaba({}, {:?})", e.posicion, e.que);
  }
  std::string operator()(const Sobrante& e) const { return fmt::format("Sobrante({})", e.posicion); }
  std::string operator()(const ParentesisSinCerrar& e) const {
    return fmt::format("ParentesisSinCerrar({})", e.posicion);
  }
  std::string operator()(const UnidadDesconocida& e) const {
    return fmt::format("UnidadDesconocida({:?})", e.nombre);
  }
  std::string operator()(const EscalaEnCompuesta& e) const {
    return fmt::format("EscalaEnCompuesta({:?})", e.simbolo);
  }
  std::string operator()(const ConversionImposible& e) const {
    return fmt::format("ConversionImposible({}, {})", dim(e.de), dim(e.a));
  }
  std::string operator()(const NombreOcupado& e) const {
    return fmt::format("NombreOcupado({:?})", e.simbolo);
  }
  std::string operator()(const DefinicionInvalida& e) const {
    return fmt::format("DefinicionInvalida({:?}, {:?})", e.simbolo, e.regla);
  }
  std::string operator()(const DimensionesDistintas& e) const {
    // Operand order is kept, so atan2 of a length and a time gives DimensionesDistintas(m, s,
    // "comparar en atan2").
    return fmt::format("DimensionesDistintas({}, {}, {:?})", dim(e.izquierda), dim(e.derecha), e.operacion);
  }
  std::string operator()(const PotenciaNoEntera& e) const {
    return fmt::format("PotenciaNoEntera({})", dim(e.base));
  }
  std::string operator()(const ExponenteConDimension& e) const {
    return fmt::format("ExponenteConDimension({})", dim(e.exponente));
  }
  std::string operator()(const ArgumentoConDimension& e) const {
    return fmt::format("ArgumentoConDimension({:?}, {}, {})", e.funcion, e.posicion, dim(e.dimension));
  }
  std::string operator()(const MonedasDistintas& e) const {
    return fmt::format("MonedasDistintas({:?}, {:?})", e.izquierda, e.derecha);
  }
  std::string operator()(const MonedaYDimension& e) const {
    return fmt::format("MonedaYDimension({}, {:?})", dim(e.dimension), e.moneda);
  }
  std::string operator()(const VariableDesconocida& e) const {
    return fmt::format("VariableDesconocida({:?})", e.nombre);
  }
  std::string operator()(const FuncionDesconocida& e) const {
    return fmt::format("FuncionDesconocida({:?})", e.nombre);
  }
  std::string operator()(const Aridad& e) const {
    // The expected count is text because it can be a range: log with three arguments gives
    // Aridad("log", "1 o 2", 3).
    return fmt::format("Aridad({:?}, {:?}, {})", e.funcion, e.esperados, e.dados);
  }
  // With no field to show, the name stands without parentheses.
  std::string operator()(const DivisionPorCero&) const { return "DivisionPorCero"; }
  std::string operator()(const FueraDeDominio& e) const {
    return fmt::format("FueraDeDominio({:?})", e.funcion);
  }
  std::string operator()(const Desbordamiento&) const { return "Desbordamiento"; }
  std::string operator()(const DemasiadoAnidada& e) const {
    return fmt::format("DemasiadoAnidada({})", e.limite);
  }
};
}  // namespace

std::string debug_string(const ErrorVesko& error) { return std::visit(Debug{}, error); }
}  // namespace vesko_expr::error
