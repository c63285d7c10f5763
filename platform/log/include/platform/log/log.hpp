#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace platform::log {
enum class Level { Error, Warn, Info, Debug };

/// One named value attached to a record.
struct Field {
  std::string_view name;
  std::string value;
};

/// What a library reports; the views live only for the duration of the sink's call.
struct Record {
  Level level = Level::Warn;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

/// Receives every record; called from whichever thread logs.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
};

/// Installs the process-wide sink (none by default, so nothing is shown); null removes it. The sink
/// must outlive every thread that may still log.
void set_sink(Sink* sink);

void log(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  log(Level::Warn, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
}  // namespace platform::log
