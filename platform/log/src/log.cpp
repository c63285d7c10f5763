/*
 * Passes records to one process-wide sink, or drops them when none is installed.
 */
#include "platform/log/log.hpp"

#include <atomic>

namespace platform::log {
namespace {
std::atomic<Sink*> g_sink{nullptr};
}

// Release pairs with log's acquire, so other threads see the sink fully built.
void set_sink(Sink* sink) { g_sink.store(sink, std::memory_order_release); }

void log(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  sink->write(Record{level, target, message, fields});
}
}  // namespace platform::log
