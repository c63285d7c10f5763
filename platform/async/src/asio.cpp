// asio's non-template parts (the scheduler, the reactor, socket and timer services), compiled once
// here rather than inline in every file that includes asio.
#include <asio/impl/src.hpp>
