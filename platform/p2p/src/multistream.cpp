/*
 * Agrees with a peer on the protocol for a stream by exchanging short length-prefixed lines.
 * select is the proposing side and negotiate the answering side; both read through a Conversation,
 * which feeds stream chunks to a Decoder until a whole message is there. A chunk may hold bytes
 * that belong to the chosen protocol, so success must go through finish, which returns them to the
 * stream. Both coroutines use the stream by reference, so it must outlive them.
 */
#include "platform/p2p/multistream.hpp"

#include <array>

#include "platform/p2p/varint.hpp"

namespace platform::p2p::multistream {
namespace {
Error protocol(std::string what) { return make_error(ErrorKind::Protocol, std::move(what)); }

// Keeps one Decoder for the whole negotiation, so bytes that arrive early wait there for the next
// read.
class Conversation {
 public:
  explicit Conversation(ByteStream& stream) : stream_(stream) {}

  asio::awaitable<Result<std::string>> read() {
    for (;;) {
      // The buffer is tried before the stream, as one chunk can carry several messages and waiting
      // for more bytes could then block for good.
      auto message = decoder_.next();
      if (!message) co_return std::unexpected(message.error());
      if (*message) co_return std::move(**message);
      std::array<std::uint8_t, 512> chunk{};
      auto n = co_await stream_.read_some(chunk);
      if (!n) co_return std::unexpected(n.error());
      decoder_.feed(ByteView(chunk).first(*n));
    }
  }

  bool has_message() const { return decoder_.has_message(); }

  /// Gives the bytes read past the negotiation back to the stream.
  void finish() { stream_.unread(decoder_.rest()); }

 private:
  ByteStream& stream_;
  Decoder decoder_;
};
}  // namespace

Bytes encode(std::string_view message) {
  Bytes out;
  // The length counts the newline, so "na" is sent as 3 'n' 'a' '\n'.
  varint::encode(message.size() + 1, out);
  append(out, as_bytes(message));
  out.push_back('\n');
  return out;
}

void Decoder::feed(ByteView bytes) {
  // Once all bytes are consumed the buffer is emptied, so that it does not grow with every
  // message.
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  append(buffer_, bytes);
}

bool Decoder::has_message() const {
  const ByteView rest = this->rest();
  if (!varint::complete(rest)) return false;
  const auto len = varint::decode(rest);
  // A broken or oversized length also counts as a message, because next() can report that error at
  // once without more input.
  return !len || len->value > kMaxMessage || rest.size() - len->length >= len->value;
}

Result<std::optional<std::string>> Decoder::next() {
  const ByteView rest = this->rest();
  // An empty optional means that more bytes are needed, which differs from an error. pos_ has not
  // moved, so the next call starts again at the same length.
  if (!varint::complete(rest)) return std::optional<std::string>{};
  const auto len = varint::decode(rest);
  if (!len) return std::unexpected(len.error());
  // Testing the length before the body arrives avoids buffering toward an oversized message.
  // Refusing 0 also ensures that body.back() has a byte to look at.
  if (len->value == 0 || len->value > kMaxMessage) return std::unexpected(protocol("negotiation message of bad length"));
  if (rest.size() - len->length < len->value) return std::optional<std::string>{};
  const auto body = rest.subspan(len->length, static_cast<std::size_t>(len->value));
  if (body.back() != '\n') return std::unexpected(protocol("negotiation message without newline"));
  pos_ += len->length + body.size();
  return std::optional<std::string>(std::string(as_text(body.first(body.size() - 1))));
}

// Proposes the protocols in order of preference and returns the first one the peer echoes. The
// span must stay valid until the coroutine ends, since it is read again after each wait.
asio::awaitable<Result<std::string>> select(ByteStream& stream, std::span<const std::string> protocols) {
  if (protocols.empty()) co_return std::unexpected(make_error(ErrorKind::Unsupported, "no protocol to propose"));
  Conversation talk(stream);
  // The header and the first proposal go out in one write, which saves a round trip when the peer
  // accepts. Later proposals are sent only after a refusal.
  Bytes first = encode(kHeader);
  append(first, encode(protocols[0]));
  if (auto w = co_await stream.write_all(first); !w) co_return std::unexpected(w.error());
  auto header = co_await talk.read();
  if (!header) co_return std::unexpected(header.error());
  if (*header != kHeader) co_return std::unexpected(protocol("unexpected header " + *header));
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    if (i > 0) {
      const Bytes proposal = encode(protocols[i]);
      if (auto w = co_await stream.write_all(proposal); !w) co_return std::unexpected(w.error());
    }
    auto answer = co_await talk.read();
    if (!answer) co_return std::unexpected(answer.error());
    if (*answer == protocols[i]) {
      talk.finish();
      co_return protocols[i];
    }
    if (*answer != "na") co_return std::unexpected(protocol("unexpected answer " + *answer));
  }
  co_return std::unexpected(make_error(ErrorKind::Unsupported, "peer supports none of the proposed protocols"));
}

asio::awaitable<Result<std::string>> negotiate(ByteStream& stream,
                                              std::function<bool(std::string_view)> supported) {
  Conversation talk(stream);
  auto header = co_await talk.read();
  if (!header) co_return std::unexpected(header.error());
  if (*header != kHeader) co_return std::unexpected(protocol("unexpected header " + *header));
  bool header_sent = false;
  if (!talk.has_message()) {
    // The dialer may wait for our header before proposing.
    const Bytes ours = encode(kHeader);
    if (auto w = co_await stream.write_all(ours); !w) co_return std::unexpected(w.error());
    header_sent = true;
  }
  for (int round = 0; round < kMaxRounds; ++round) {
    auto proposal = co_await talk.read();
    if (!proposal) co_return std::unexpected(proposal.error());
    // If the header has not gone out yet, it travels in front of the first answer in the same
    // write.
    Bytes reply = header_sent ? Bytes{} : encode(kHeader);
    header_sent = true;
    // The "ls" request is refused like an unknown protocol, without asking supported. A refusal
    // leaves the dialer free to propose again, up to kMaxRounds in all.
    const bool accepted = *proposal != "ls" && supported(*proposal);
    append(reply, encode(accepted ? std::string_view(*proposal) : std::string_view("na")));
    if (auto w = co_await stream.write_all(reply); !w) co_return std::unexpected(w.error());
    if (accepted) {
      talk.finish();
      co_return std::move(*proposal);
    }
  }
  co_return std::unexpected(protocol("too many refused proposals"));
}
}  // namespace platform::p2p::multistream
