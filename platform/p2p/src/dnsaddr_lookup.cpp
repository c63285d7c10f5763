/*
 * Supplies the system resolver as the lookup behind dnsaddr expansion and wraps the whole
 * expansion in a coroutine. resolve starts a detached thread that runs expand, which calls
 * query_txt for each name it asks. The result comes back through a one-shot channel that the
 * coroutine awaits, so the executor is not blocked meanwhile.
 */
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <system_error>
#include <thread>

#include "platform/async/oneshot.hpp"
#include "platform/p2p/dnsaddr.hpp"

namespace platform::p2p::dnsaddr {
namespace {
constexpr int kRetransmitSeconds = 2;
constexpr int kAttempts = 2;
constexpr std::size_t kMaxAnswer = 65535;
}  // namespace

Result<Bytes> query_txt(const std::string& name) {
  // A resolver state local to the call, so the settings below stay out of the process-wide one and
  // concurrent lookups do not share it.
  struct __res_state state {};
  if (res_ninit(&state) != 0) return std::unexpected(make_error(ErrorKind::Io, "the system resolver cannot start"));
  state.retrans = kRetransmitSeconds;
  state.retry = kAttempts;
  Bytes answer(kMaxAnswer);
  const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
  // Copied out before res_nclose, because the state is finished with after that.
  const int failure = state.res_h_errno;
  res_nclose(&state);
  if (length < 0) {
    // A missing name or one without TXT records is reported as empty bytes, which expand treats as
    // no records and not as a failure.
    if (failure == HOST_NOT_FOUND || failure == NO_DATA) return Bytes{};
    return std::unexpected(make_error(ErrorKind::Io, failure == TRY_AGAIN ? "no answer from the name server"
                                                                          : "the name server refused the query"));
  }
  // Resizing to a reported length above the buffer would add bytes that were never received.
  if (static_cast<std::size_t>(length) > answer.size()) return std::unexpected(make_error(ErrorKind::TooLarge, "DNS answer"));
  answer.resize(static_cast<std::size_t>(length));
  return answer;
}

asio::awaitable<Result<std::vector<Multiaddr>>> resolve(Multiaddr address) {
  // The resolver blocks, so it runs on a thread of its own; the one-shot channel hands the answer
  // back and is safe to send on after the executor has gone.
  auto [answer, answered] = platform::async::Oneshot<Result<std::vector<Multiaddr>>>::make();
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  try {
    // The thread owns copies of the address and deadline, as it may outlive this coroutine. The
    // lookup can refer to them because expand runs to its end inside the thread.
    std::thread([answer = std::move(answer), address, deadline]() mutable {
      const Lookup lookup = [&](const std::string& name) -> Result<Bytes> {
        // Tested before each query; one already under way runs until its own retries are used up.
        if (std::chrono::steady_clock::now() >= deadline)
          return std::unexpected(make_error(ErrorKind::Timeout, "resolving " + address.to_string() + " took longer than " +
                                                                    std::to_string(kTimeout.count()) + " s"));
        return query_txt(name);
      };
      answer.send(expand(address, lookup));
    }).detach();
  } catch (const std::system_error&) {
    co_return std::unexpected(make_error(ErrorKind::Io, "cannot start a resolver thread"));
  }
  auto result = co_await answered.receive();
  if (!result) co_return std::unexpected(make_error(ErrorKind::Io, "the resolver thread gave no answer"));
  co_return std::move(*result);
}
}  // namespace platform::p2p::dnsaddr
