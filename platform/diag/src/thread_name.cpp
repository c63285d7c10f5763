#include "platform/diag/thread_name.hpp"

#include <pthread.h>

namespace platform::diag {
namespace {
thread_local std::string t_name;
}

std::string_view truncate_utf8(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return name;
  std::size_t cut = max_bytes;
  // Step back over continuation bytes so the cut lands before a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

void set_thread_name(std::string_view name) {
  t_name.assign(name);
  const std::string os_name(truncate_utf8(name, 15));
  pthread_setname_np(pthread_self(), os_name.c_str());
}

std::string thread_name() { return t_name.empty() ? std::string("<unnamed>") : t_name; }
}  // namespace platform::diag
