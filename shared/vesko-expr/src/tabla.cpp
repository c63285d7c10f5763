/*
 * Resolves a unit or currency name to its factor, offset and dimension, from constant tables. A
 * map built on first use leads from symbols and aliases to their rows, and the numbers of a row
 * are parsed from text when it is asked for. buscar tries the sources in a fixed order: table
 * name, prefix plus table name, currency code, then the bolívar spellings. That order decides
 * ambiguous names: min is the minute because the table is asked before the prefix m and the unit
 * in.
 */
#include <string_view>
#include <unordered_map>

#include "vesko_expr/unidad.hpp"

namespace vesko_expr::unidad {
namespace {
using dimension::Exponentes;
using dimension::Moneda;

//                              m  kg   s   A  K mol cd bit
constexpr Exponentes kNada{};
// The positions in these constants follow the column heading above, so adding or reordering a base
// dimension means changing each of them.
constexpr Exponentes kLongitud{1, 0, 0, 0, 0, 0, 0, 0};
constexpr Exponentes kArea{2, 0, 0, 0, 0, 0, 0, 0};
constexpr Exponentes kVolumen{3, 0, 0, 0, 0, 0, 0, 0};
constexpr Exponentes kMasa{0, 1, 0, 0, 0, 0, 0, 0};
constexpr Exponentes kTiempo{0, 0, 1, 0, 0, 0, 0, 0};
constexpr Exponentes kFrecuencia{0, 0, -1, 0, 0, 0, 0, 0};
constexpr Exponentes kCorriente{0, 0, 0, 1, 0, 0, 0, 0};
constexpr Exponentes kTemperatura{0, 0, 0, 0, 1, 0, 0, 0};
constexpr Exponentes kSustancia{0, 0, 0, 0, 0, 1, 0, 0};
constexpr Exponentes kLuz{0, 0, 0, 0, 0, 0, 1, 0};
constexpr Exponentes kInformacion{0, 0, 0, 0, 0, 0, 0, 1};
// A newton is kg·m/s², hence 1 for metre, 1 for kilogram and -2 for second. Pressure divides this
// by an area, which takes the metre from 1 to -1.
constexpr Exponentes kFuerza{1, 1, -2, 0, 0, 0, 0, 0};
constexpr Exponentes kPresion{-1, 1, -2, 0, 0, 0, 0, 0};
constexpr Exponentes kEnergia{2, 1, -2, 0, 0, 0, 0, 0};
// Energy per second: the exponent of the second goes from -2 to -3. Tension then divides by a
// current, which adds the -1 for the ampere.
constexpr Exponentes kPotencia{2, 1, -3, 0, 0, 0, 0, 0};
constexpr Exponentes kTension{2, 1, -3, -1, 0, 0, 0, 0};

/// One unit of the table: factor num / den (or the double `aprox` when num is empty).
struct Fila {
  // The spelling buscar and canonico give back whichever alias was asked for: metros becomes m.
  std::string_view simbolo;
  // Factors are kept as decimal text so that 0.3048 is read exactly and not as the nearest double.
  std::string_view num;
  // Allows ratios without a finite decimal form, such as 5/9 for °F or 1/60 for rpm, to stay
  // exact.
  std::string_view den;
  Exponentes dimension;
  // Added to the reading before the factor is applied: 32 °F is (32 + 459.67) · 5 / 9 = 273.15 K.
  // Empty means the scale starts at the zero of its base unit.
  std::string_view desplazamiento;
  std::string_view otros;  // other names, separated by '|'
  // The radians in one degree are irrational, so that row has no exact text and uses this double.
  double aprox = 0.0;
};

// Factors lead to the base units of the heading, with kg and not g for mass and the bit for
// information: KiB is 1024 · 8 = 8192. Units of equal size such as mn and nmi have separate rows
// because an alias would be renamed to the symbol of its row.
constexpr Fila kFilas[] = {
    {"m", "1", "1", kLongitud, "", "meter|metro|meters|metros"},
    {"km", "1000", "1", kLongitud, "", "kms|kilometro|kilometros|kilómetro|kilómetros"},
    {"cm", "0.01", "1", kLongitud, "", "centimetro|centimetros|centímetro|centímetros"},
    {"mm", "0.001", "1", kLongitud, "", "milimetro|milímetro"},
    {"in", "0.0254", "1", kLongitud, "", "inch|inches|pulg|pulgada|pulgadas"},
    {"ft", "0.3048", "1", kLongitud, "", "pie|pies|foot|feet"},
    {"yd", "0.9144", "1", kLongitud, "", "yard|yards|yarda|yardas"},
    {"mi", "1609.344", "1", kLongitud, "", "mile|miles|milla|millas"},
    {"mn", "1852", "1", kLongitud, "", ""},
    {"nmi", "1852", "1", kLongitud, "", ""},
    {"au", "149597870700", "1", kLongitud, "", ""},
    {"ua", "149597870700", "1", kLongitud, "", ""},
    {"ly", "9460730472580800", "1", kLongitud, "", ""},
    {"al", "9460730472580800", "1", kLongitud, "", ""},
    {"Å", "0.0000000001", "1", kLongitud, "", "angstrom"},
    {"ha", "10000", "1", kArea, "", "hectarea|hectareas|hectárea|hectáreas"},
    {"L", "0.001", "1", kVolumen, "", "l|liter|liters|litro|litros"},
    {"kg", "1", "1", kMasa, "", "kilo|kilos|kilogramo|kilogramos"},
    {"g", "0.001", "1", kMasa, "", "gram|grams|gramo|gramos"},
    {"t", "1000", "1", kMasa, "", "ton|tonne|tonelada|toneladas"},
    {"lb", "0.45359237", "1", kMasa, "", "lbs|libra|libras|pound|pounds"},
    {"oz", "0.028349523125", "1", kMasa, "", "onza|onzas|ounce|ounces"},
    {"st", "6.35029318", "1", kMasa, "", "stone"},
    {"qq", "100", "1", kMasa, "", "quintal|quintales"},
    {"s", "1", "1", kTiempo, "", "sec|seg|second|seconds|segundo|segundos"},
    {"min", "60", "1", kTiempo, "", "minute|minutes|minuto|minutos"},
    {"h", "3600", "1", kTiempo, "", "hr|hora|horas|hour|hours"},
    {"d", "86400", "1", kTiempo, "", "day|days|dia|dias|día|días"},
    {"semana", "604800", "1", kTiempo, "", "week|weeks|semanas"},
    {"año", "31557600", "1", kTiempo, "", "anio|anios|años|year|years"},
    {"Hz", "1", "1", kFrecuencia, "", "hz|hertz|hercio|hercios"},
    {"rpm", "1", "60", kFrecuencia, "", ""},
    {"A", "1", "1", kCorriente, "", "amp|ampere|amperes|amperio|amperios"},
    {"K", "1", "1", kTemperatura, "", "kelvin|kelvins"},
    {"°C", "1", "1", kTemperatura, "273.15", "C|celsius|centigrados|centígrados"},
    {"°F", "5", "9", kTemperatura, "459.67", "F|fahrenheit"},
    {"mol", "1", "1", kSustancia, "", "moles"},
    {"cd", "1", "1", kLuz, "", "candela|candelas"},
    {"bit", "1", "1", kInformacion, "", "bits"},
    {"b", "1", "1", kInformacion, "", ""},
    {"B", "8", "1", kInformacion, "", "byte|bytes"},
    {"KiB", "8192", "1", kInformacion, "", "kib"},
    {"MiB", "8388608", "1", kInformacion, "", "mib"},
    {"GiB", "8589934592", "1", kInformacion, "", "gib"},
    {"TiB", "8796093022208", "1", kInformacion, "", "tib"},
    {"N", "1", "1", kFuerza, "", "newton|newtons"},
    {"Pa", "1", "1", kPresion, "", "pascal|pascales"},
    {"bar", "100000", "1", kPresion, "", "bares"},
    {"atm", "101325", "1", kPresion, "", ""},
    {"torr", "101325", "760", kPresion, "", "mmHg"},
    {"J", "1", "1", kEnergia, "", "joule|joules|julio|julios"},
    {"cal", "4.184", "1", kEnergia, "", "caloria|calorias|caloría|calorías"},
    {"kcal", "4184", "1", kEnergia, "", "Cal"},
    {"Wh", "3600", "1", kEnergia, "", ""},
    {"kWh", "3600000", "1", kEnergia, "", ""},
    {"W", "1", "1", kPotencia, "", "watt|watts|vatio|vatios"},
    {"V", "1", "1", kTension, "", "volt|volts|voltio|voltios"},
    {"rad", "1", "1", kNada, "", "radian|radians|radián|radianes"},
    {"°", "", "", kNada, "", "deg", 0.017453292519943295},
};

struct Prefijo {
  std::string_view texto;
  std::string_view factor;
};
// The first prefix that leaves a usable table name wins, so da must stand before d: dal is a
// decalitre here, while d first would read it as a tenth of the unit al. Case matters, M and m
// being different factors.
constexpr Prefijo kPrefijos[] = {
    {"da", "10"},
    {"Y", "1000000000000000000000000"},
    {"Z", "1000000000000000000000"},
    {"E", "1000000000000000000"},
    {"P", "1000000000000000"},
    {"T", "1000000000000"},
    {"G", "1000000000"},
    {"M", "1000000"},
    {"k", "1000"},
    {"h", "100"},
    {"d", "0.1"},
    {"c", "0.01"},
    {"m", "0.001"},
    {"µ", "0.000001"},
    {"u", "0.000001"},
    {"n", "0.000000001"},
    {"p", "0.000000000001"},
    {"f", "0.000000000000001"},
};

// buscar dereferences what Moneda::nueva returns for these codes, so an entry has to be a code
// which that function accepts.
constexpr std::string_view kMonedas[] = {"USD", "EUR", "GBP", "JPY", "CHF", "CNY", "VES", "COP",
                                         "PEN", "BOB", "ARS", "CLP", "BRL", "MXN", "UYU", "PYG",
                                         "GTQ", "CRC", "DOP", "HNL", "NIO", "PAB", "CUP"};

// Text that does not parse gives a default Decimal without any error, so the table texts must be
// well-formed decimals.
Decimal decimal_de(std::string_view texto) { return Decimal::parse(texto).value_or(Decimal{}); }

/// Every name of the table with its row.
const std::unordered_map<std::string_view, const Fila*>& nombres() {
  // Built once, on the first call. The keys are views of string literals and the values point at
  // kFilas, both of static lifetime, so nothing in the map can dangle.
  static const auto tabla = [] {
    std::unordered_map<std::string_view, const Fila*> t;
    for (const Fila& f : kFilas) {
      // emplace keeps an existing entry, so if a name were repeated the earlier row would win.
      t.emplace(f.simbolo, &f);
      std::string_view resto = f.otros;
      while (!resto.empty()) {
        const std::size_t corte = resto.find('|');
        // For the last name corte is npos, and substr then takes all that is left.
        t.emplace(resto.substr(0, corte), &f);
        resto = corte == std::string_view::npos ? std::string_view{} : resto.substr(corte + 1);
      }
    }
    return t;
  }();
  return tabla;
}

const Fila* fila(std::string_view nombre) {
  const auto& t = nombres();
  const auto it = t.find(nombre);
  return it == t.end() ? nullptr : it->second;
}

Entrada entrada_de(const Fila& f) {
  Entrada e;
  e.factor = f.num.empty() ? Factor::aproximado(f.aprox) : Factor::exacto(decimal_de(f.num), decimal_de(f.den));
  if (!f.desplazamiento.empty()) e.desplazamiento = decimal_de(f.desplazamiento);
  e.dimension.exponentes = f.dimension;
  return e;
}

Unidad unidad_de(std::string simbolo, const Entrada& e) {
  return Unidad{.simbolo = std::move(simbolo), .factor = e.factor, .desplazamiento = e.desplazamiento,
                .dimension = e.dimension};
}
}  // namespace

// Knows table names only: mW gives nothing here, while buscar reads it as 0.001 W.
std::optional<Entrada> catalogo(std::string_view nombre) {
  const Fila* f = fila(nombre);
  if (f == nullptr) return std::nullopt;
  return entrada_de(*f);
}

// An unknown name is handed back as the same view, so the result may live only as long as the
// caller's text.
std::string_view canonico(std::string_view nombre) {
  if (const Fila* f = fila(nombre)) return f->simbolo;
  if (nombre == "bs") return "Bs";
  return nombre;
}

std::optional<Unidad> buscar(std::string_view nombre) {
  if (const Fila* f = fila(nombre)) return unidad_de(std::string(f->simbolo), entrada_de(*f));
  for (const Prefijo& p : kPrefijos) {
    // Sizes are in bytes. The first test refuses a name that is only a prefix, with no unit behind
    // it.
    if (nombre.size() <= p.texto.size() || !nombre.starts_with(p.texto)) continue;
    const Fila* f = fila(nombre.substr(p.texto.size()));
    // A unit with an offset takes no prefix, since scaling the factor alone would not scale its
    // offset; mC is therefore not read as a thousandth of °C.
    if (f == nullptr || !f->desplazamiento.empty()) continue;
    Entrada e = entrada_de(*f);
    e.factor = Factor::mul(Factor::exacto(decimal_de(p.factor)), e.factor);
    // Keeps the name as it was typed, unlike a direct hit, which answers with the symbol of its
    // row.
    return unidad_de(std::string(nombre), e);
  }
  for (const auto codigo : kMonedas) {
    if (nombre == codigo) {
      return Unidad{.simbolo = std::string(nombre), .dimension = dimension::Dimension::dinero(*Moneda::nueva(nombre))};
    }
  }
  if (nombre == "Bs" || nombre == "bs") {
    // Both spellings carry the same currency code BS and so can be added together; that code is
    // distinct from VES in the list above.
    return Unidad{.simbolo = std::string(nombre), .dimension = dimension::Dimension::dinero(*Moneda::nueva("BS"))};
  }
  return std::nullopt;
}
}  // namespace vesko_expr::unidad
