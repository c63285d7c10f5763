/*
 * Supplies the factory with a `NullAdapter`, ignoring handlers and options alike.
 */
#include "platform/a11y/platform_adapter.hpp"

namespace platform::a11y {
std::unique_ptr<Adapter> make_platform_adapter(Handlers, PlatformOptions) { return std::make_unique<NullAdapter>(); }
}  // namespace platform::a11y
