/*
 * Turns each alternative of ErrorStore into the text shown to the user; the fmt formatter in the
 * header prints through it too.
 */
#include "tolvane_store/error_store.hpp"

#include "platform/overload.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_store {
std::string to_string(const ErrorStore& error) {
  // The visitor has no catch-all, so a new alternative in the variant does not compile until it
  // gets its text here.
  return std::visit(platform::Overload{
                        [](const ErrorStore::Io& e) { return fmt::format("io: {}", e.error.message()); },
                        [](const ErrorStore::Formato&) {
                          return std::string("el archivo no es una tolvane (o está corrupto)");
                        },
                        [](const ErrorStore::Version& e) {
                          // With kVersion at 1, a file of version 3 reads "formato versión 3, esta
                          // build entiende hasta la 1".
                          return fmt::format("formato versión {}, esta build entiende hasta la {}", e.version,
                                             kVersion);
                        },
                        [](const ErrorStore::SinCajon&) {
                          return std::string("no se pudo ubicar el cajón: falta HOME/XDG_DATA_HOME");
                        },
                    },
                    error.tipo);
}
}  // namespace tolvane_store
