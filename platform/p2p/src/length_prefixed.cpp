/*
 * Reads and writes messages preceded by their length as a varint, the framing used on streams. The
 * reader takes the prefix first, checks it against the caller's limit and then collects the body;
 * the writer puts both in one buffer.
 */
#include "platform/p2p/identify.hpp"
#include "platform/p2p/varint.hpp"

namespace platform::p2p {
asio::awaitable<Result<Bytes>> read_length_prefixed(ByteStream& stream, std::size_t max) {
  Bytes head;
  // One byte at a time, so that nothing of the body is consumed while the end of the prefix is
  // still unknown.
  while (!varint::complete(head)) {
    std::uint8_t b = 0;
    if (auto ok = co_await stream.read_exact(std::span(&b, 1)); !ok) co_return std::unexpected(ok.error());
    head.push_back(b);
  }
  const auto len = varint::decode(head);
  if (!len) co_return std::unexpected(len.error());
  if (len->value > max)
    co_return std::unexpected(make_error(ErrorKind::TooLarge, "message of " + std::to_string(len->value) + " bytes"));
  // Grows with the bytes that actually arrive.
  Bytes body;
  std::array<std::uint8_t, 4096> chunk{};
  while (body.size() < len->value) {
    // Capped so that the read stops at the end of this message: for 5000 bytes it asks for at most
    // 4096 and, if those all arrive, then 904. A length of zero skips the loop and gives an empty
    // body.
    const std::size_t want = std::min<std::size_t>(chunk.size(), len->value - body.size());
    auto n = co_await stream.read_some(std::span(chunk).first(want));
    if (!n) co_return std::unexpected(n.error());
    body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  co_return body;
}

asio::awaitable<Result<void>> write_length_prefixed(ByteStream& stream, ByteView message) {
  Bytes out = varint::encoded(message.size());
  append(out, message);
  co_return co_await stream.write_all(out);
}
}  // namespace platform::p2p
