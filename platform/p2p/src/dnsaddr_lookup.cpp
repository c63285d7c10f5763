#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <mutex>
#include <system_error>
#include <thread>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/dnsaddr.hpp"

namespace platform::p2p::dnsaddr {
namespace {
constexpr int kRetransmitSeconds = 2;
constexpr int kAttempts = 2;
constexpr std::size_t kMaxAnswer = 65535;
constexpr auto kPollInterval = std::chrono::milliseconds(5);
}  // namespace

Result<Bytes> query_txt(const std::string& name) {
  struct __res_state state {};
  if (res_ninit(&state) != 0) return std::unexpected(make_error(ErrorKind::Io, "the system resolver cannot start"));
  state.retrans = kRetransmitSeconds;
  state.retry = kAttempts;
  Bytes answer(kMaxAnswer);
  const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
  const int failure = state.res_h_errno;
  res_nclose(&state);
  if (length < 0) {
    if (failure == HOST_NOT_FOUND || failure == NO_DATA) return Bytes{};
    return std::unexpected(make_error(ErrorKind::Io, failure == TRY_AGAIN ? "no answer from the name server"
                                                                          : "the name server refused the query"));
  }
  if (static_cast<std::size_t>(length) > answer.size()) return std::unexpected(make_error(ErrorKind::TooLarge, "DNS answer"));
  answer.resize(static_cast<std::size_t>(length));
  return answer;
}

asio::awaitable<Result<std::vector<Multiaddr>>> resolve(Multiaddr address) {
  // The lookup thread only fills this; the coroutine polls it, so a thread that outlives a stopped
  // executor never touches it.
  struct Outcome {
    std::mutex mutex;
    std::optional<Result<std::vector<Multiaddr>>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  try {
    std::thread([outcome, address, deadline] {
      const Lookup lookup = [deadline](const std::string& name) -> Result<Bytes> {
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(make_error(ErrorKind::Timeout, "out of time"));
        return query_txt(name);
      };
      auto result = expand(address, lookup);
      const std::lock_guard lock(outcome->mutex);
      outcome->result = std::move(result);
    }).detach();
  } catch (const std::system_error&) {
    co_return std::unexpected(make_error(ErrorKind::Io, "cannot start a resolver thread"));
  }
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::optional<Result<std::vector<Multiaddr>>> result;
    {
      const std::lock_guard lock(outcome->mutex);
      result = std::move(outcome->result);
    }
    if (result) co_return std::move(*result);
    if (std::chrono::steady_clock::now() >= deadline)
      co_return std::unexpected(make_error(ErrorKind::Timeout, "resolving " + address.to_string() + " took longer than " +
                                                                   std::to_string(kTimeout.count()) + " s"));
    timer.expires_after(kPollInterval);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}
}  // namespace platform::p2p::dnsaddr
