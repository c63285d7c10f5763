#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/dnsaddr.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace platform::p2p;
using namespace std::chrono_literals;

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeTxt = 16;

// DNS numbers are big-endian: 0x1234 is written as 12 34.
void u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Writes length-prefixed labels and a closing zero: "boot.test" becomes 4 boot 4 test 0. Label
// lengths are not checked, and a label above 63 bytes would not be a valid one.
void name(Bytes& out, std::string_view dotted) {
  while (!dotted.empty()) {
    const auto dot = dotted.find('.');
    const auto label = dotted.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    append(out, as_bytes(label));
    dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
  }
  out.push_back(0);
}

/// One answer record; its name points back at the question.
struct Record {
  std::uint16_t type = kTypeTxt;
  std::vector<std::string> strings;  // TXT character-strings, each given its length byte unless `raw`
  // The strings are written as they stand, which allows the data of other record types and length
  // bytes that do not match.
  bool raw = false;
};

/// A DNS answer to one question, as a name server sends it.
Bytes answer(std::string_view question, const std::vector<Record>& records, std::uint16_t flags = 0x8180,
             std::uint16_t id = 0x1234) {
  // The default flags 0x8180 mean a response, with recursion desired and available and code 0 for
  // success.
  Bytes out;
  u16(out, id);
  u16(out, flags);
  // The four counts are questions, answers, authority and additional records. With id and flags
  // they make up the 12-byte header, so the question's name starts at offset 12.
  u16(out, 1);
  u16(out, static_cast<std::uint16_t>(records.size()));
  u16(out, 0);
  u16(out, 0);
  name(out, question);
  u16(out, kTypeTxt);
  u16(out, 1);
  for (const auto& r : records) {
    // A compression pointer: the two top bits mark it and the rest is offset 12, the name in the
    // question.
    u16(out, 0xC00C);
    u16(out, r.type);
    u16(out, 1);
    // The time to live has 32 bits and is written as two halves: 0 and 300 make 300 seconds.
    u16(out, 0);
    u16(out, 300);
    Bytes data;
    for (const auto& s : r.strings) {
      if (!r.raw) data.push_back(static_cast<std::uint8_t>(s.size()));
      append(data, as_bytes(s));
    }
    // The data length comes before the data, so the data is first built in a buffer of its own.
    u16(out, static_cast<std::uint16_t>(data.size()));
    append(out, data);
  }
  return out;
}

// A single character-string, so the text must fit the 255 that its length byte can express.
Record txt(std::string text) { return Record{kTypeTxt, {std::move(text)}}; }

std::string peer_text() { return PeerId::from_public_key(Keypair::generate().public_key()).to_base58(); }

std::vector<std::string> texts(const std::vector<Multiaddr>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

TEST(DnsaddrAnswer, keeps_the_dnsaddr_texts_of_txt_records) {
  const auto q = "_dnsaddr.boot.test";
  const std::string a = "/ip4/10.0.0.1/tcp/4001";
  const std::string b = "/dns4/node.test/tcp/4002";
  struct Case {
    const char* what;
    Bytes answer;
    std::vector<std::string> expected;
  };
  // Flags 0x8183 carry response code 3, no such name. That and an answer without records both
  // parse to an empty list, not an error. The A record's string is given its length because its
  // data contains zero bytes, where a plain literal would end.
  const std::vector<Case> cases = {
      {"two records in order", answer(q, {txt("dnsaddr=" + a), txt("dnsaddr=" + b)}), {a, b}},
      {"other texts and types skipped",
       answer(q, {txt("v=spf1 -all"), Record{kTypeA, {std::string("\x0a\x00\x00\x01", 4)}, true}, txt("dnsaddr=" + a), txt("dnsaddr")}),
       {a}},
      {"an unparseable address skipped", answer(q, {txt("dnsaddr=/ip4/nope/tcp/1"), txt("dnsaddr=" + b)}), {b}},
      {"character-strings joined", answer(q, {Record{kTypeTxt, {"dnsaddr=/ip4/10.0.0.1", "/tcp/4001"}}}), {a}},
      {"no such name", answer(q, {}, 0x8183), {}},
      {"no records", answer(q, {}), {}},
  };
  for (const auto& c : cases) {
    const auto parsed = dnsaddr::parse_answer(c.answer);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // success.
    ASSERT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error().detail;
    EXPECT_EQ(texts(*parsed), c.expected) << c.what;
  }
}

// Refusals differ in kind: a server failure is Io, while answers that break the format, or are no
// answer at all, are Malformed.
TEST(DnsaddrAnswer, refuses_truncated_and_broken_answers) {
  const auto good = answer("_dnsaddr.boot.test", {txt("v=1"), txt("dnsaddr=/ip4/10.0.0.1/tcp/4001")});
  // Every proper prefix must fail, even one that ends neatly after the first record, because the
  // header promises two.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(dnsaddr::parse_answer(ByteView(good).first(n)).has_value()) << "cut at " << n;

  // The length byte 0x30 claims 48 bytes, but only 21 follow. The literal is split because a hex
  // escape takes all the hex digits it can, and the "d" of dnsaddr is one.
  const auto overrun = answer("_dnsaddr.boot.test", {Record{kTypeTxt, {"\x30" "dnsaddr=/ip4/10.0.0.1"}, true}});
  auto bad_label = good;
  // Offset 12 is the first label's length byte. The top bits of 0x40 are 01, which is neither a
  // label (00) nor a pointer (11).
  bad_label[12] = 0x40;
  struct Case {
    const char* what;
    Bytes answer;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"truncation flag", answer("_dnsaddr.boot.test", {txt("dnsaddr=/ip4/10.0.0.1/tcp/4001")}, 0x8380),
       ErrorKind::Malformed},
      {"a query, not an answer", answer("_dnsaddr.boot.test", {}, 0x0100), ErrorKind::Malformed},
      {"server failure", answer("_dnsaddr.boot.test", {}, 0x8182), ErrorKind::Io},
      {"string overruns the record", overrun, ErrorKind::Malformed},
      {"reserved label type", bad_label, ErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    const auto parsed = dnsaddr::parse_answer(c.answer);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.what;
  }
}

/// Name servers as a table from query name to answer; records the queries.
struct FakeDns {
  std::map<std::string, std::vector<std::string>> zone;  // name -> dnsaddr texts
  std::vector<std::string> asked;

  // The returned function refers to this object, which must outlive it.
  dnsaddr::Lookup lookup() {
    return [this](const std::string& query) -> Result<Bytes> {
      asked.push_back(query);
      const auto it = zone.find(query);
      // No bytes at all is not a valid answer, as parse_answer refuses it, so expansion has to
      // treat this case as "no records" and not as a broken reply.
      if (it == zone.end()) return Bytes{};  // what the system resolver gives for a name without records
      std::vector<Record> records;
      for (const auto& t : it->second) records.push_back(txt("dnsaddr=" + t));
      return answer(query, records);
    };
  }
};

Result<std::vector<std::string>> expand(FakeDns& dns, const std::string& address) {
  auto out = dnsaddr::expand(*Multiaddr::parse(address), dns.lookup());
  if (!out) return std::unexpected(out.error());
  return texts(*out);
}

// A record counts for the peer its address ends in. The circuit address passes through p but ends
// at q, so dialling p drops it, as it does the record that names no peer. The nested name carries
// p and is followed.
TEST(DnsaddrExpand, keeps_only_records_of_the_dialled_peer) {
  const auto p = peer_text(), q = peer_text();
  FakeDns dns;
  dns.zone["_dnsaddr.boot.test"] = {"/ip4/10.0.0.1/tcp/1/p2p/" + p, "/ip4/10.0.0.2/tcp/2/p2p/" + q,
                                    "/ip4/10.0.0.3/tcp/3", "/dnsaddr/more.test/p2p/" + p,
                                    "/ip4/10.0.0.9/tcp/9/p2p/" + p + "/p2p-circuit/p2p/" + q};
  dns.zone["_dnsaddr.more.test"] = {"/ip4/10.0.0.4/tcp/4/p2p/" + p, "/ip4/10.0.0.5/tcp/5/p2p/" + q};

  EXPECT_EQ(expand(dns, "/dnsaddr/boot.test/p2p/" + p).value(),
            (std::vector<std::string>{"/ip4/10.0.0.1/tcp/1/p2p/" + p, "/ip4/10.0.0.4/tcp/4/p2p/" + p}));
  // Without a peer every record counts; a nested name keeps the records of its own peer.
  EXPECT_EQ(expand(dns, "/dnsaddr/boot.test").value(),
            (std::vector<std::string>{"/ip4/10.0.0.1/tcp/1/p2p/" + p, "/ip4/10.0.0.2/tcp/2/p2p/" + q,
                                      "/ip4/10.0.0.3/tcp/3", "/ip4/10.0.0.9/tcp/9/p2p/" + p + "/p2p-circuit/p2p/" + q,
                                      "/ip4/10.0.0.4/tcp/4/p2p/" + p}));

  // Records exist but none match this new peer, which is an error and not an empty list.
  const auto none = expand(dns, "/dnsaddr/boot.test/p2p/" + peer_text());
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().detail.find("no dnsaddr record of boot.test for peer"), std::string::npos) << none.error().detail;
}

TEST(DnsaddrExpand, bounds_nesting_lookups_and_addresses) {
  FakeDns chain;  // n1 -> n2 -> ... ; the address sits at the end of the chain
  // For length 3 the zone is n1 -> n2 -> n3 -> address, which takes three nested lookups.
  const auto make_chain = [&](int length) {
    chain.zone.clear();
    for (int i = 1; i < length; ++i)
      chain.zone["_dnsaddr.n" + std::to_string(i)] = {"/dnsaddr/n" + std::to_string(i + 1)};
    chain.zone["_dnsaddr.n" + std::to_string(length)] = {"/ip4/10.0.0.1/tcp/1"};
  };
  make_chain(static_cast<int>(dnsaddr::kMaxDepth));
  EXPECT_EQ(expand(chain, "/dnsaddr/n1").value(), std::vector<std::string>{"/ip4/10.0.0.1/tcp/1"});
  make_chain(static_cast<int>(dnsaddr::kMaxDepth) + 1);
  const auto deep = expand(chain, "/dnsaddr/n1");
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().detail.find("nest deeper"), std::string::npos) << deep.error().detail;

  FakeDns cycle;
  cycle.zone["_dnsaddr.a"] = {"/dnsaddr/b", "/dnsaddr/a"};
  cycle.zone["_dnsaddr.b"] = {"/dnsaddr/a", "/ip4/10.0.0.1/tcp/1"};
  EXPECT_EQ(expand(cycle, "/dnsaddr/a").value(), std::vector<std::string>{"/ip4/10.0.0.1/tcp/1"});
  // The name a points at itself and b points back at a, yet each is asked for once, so a cycle
  // ends without an error.
  EXPECT_EQ(cycle.asked, (std::vector<std::string>{"_dnsaddr.a", "_dnsaddr.b"}));

  FakeDns wide;  // 40 nested names, one address each, then 40 more addresses
  for (int i = 0; i < 40; ++i) {
    wide.zone["_dnsaddr.root"].push_back("/dnsaddr/w" + std::to_string(i));
    wide.zone["_dnsaddr.w" + std::to_string(i)] = {"/ip4/10.0.1." + std::to_string(i) + "/tcp/1"};
  }
  const auto many = expand(wide, "/dnsaddr/root");
  ASSERT_TRUE(many.has_value());
  EXPECT_LE(wide.asked.size(), dnsaddr::kMaxLookups);
  // The root uses one lookup, and each one left yields one address. This holds while kMaxLookups
  // is at most 41, the root plus 40 names. Reaching the limit cuts the result short instead of
  // failing.
  EXPECT_EQ(many->size(), dnsaddr::kMaxLookups - 1);
  // Now w0 alone has 41 addresses, enough to reach the address limit, which likewise cuts the
  // list.
  for (int i = 0; i < 40; ++i) wide.zone["_dnsaddr.w0"].push_back("/ip4/10.0.2." + std::to_string(i) + "/tcp/1");
  wide.asked.clear();
  EXPECT_EQ(expand(wide, "/dnsaddr/root").value().size(), dnsaddr::kMaxAddresses);
}

TEST(DnsaddrExpand, names_the_failed_lookup) {
  FakeDns dns;
  const auto empty = expand(dns, "/dnsaddr/boot.test");
  ASSERT_FALSE(empty.has_value());
  // This message gives the plain host name, while a failed lookup below is reported under the full
  // query name with its prefix.
  EXPECT_EQ(empty.error().detail, "no dnsaddr record of boot.test");

  const dnsaddr::Lookup failing = [](const std::string&) -> Result<Bytes> {
    return std::unexpected(make_error(ErrorKind::Io, "no answer from the name server"));
  };
  const auto failed = dnsaddr::expand(*Multiaddr::parse("/dnsaddr/boot.test"), failing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().detail, "TXT lookup of _dnsaddr.boot.test: no answer from the name server");
}

// --- end to end: a real system resolver against a name server inside a private namespace ---

bool resolver_is_private() {
  // Both conditions must hold, or the test would send its queries to the machine's real name
  // server. An unreadable file gives an empty text and so counts as not private.
  if (!std::getenv("DNSADDR_ISOLATED")) return false;
  std::ifstream conf("/etc/resolv.conf");
  std::stringstream text;
  text << conf.rdbuf();
  return text.str() == "nameserver 127.0.0.1\n";
}

/// The query name of a DNS query, or empty.
std::string query_name(ByteView query) {
  std::string out;
  // Starts after the 12-byte header and reads labels up to the zero byte.
  for (std::size_t pos = 12; pos < query.size();) {
    const std::size_t length = query[pos];
    if (length == 0) return out;
    // A length above 63 is a pointer or a reserved type, which this reader does not follow. The
    // second test keeps subspan inside the datagram.
    if (length > 63 || pos + 1 + length > query.size()) return {};
    if (!out.empty()) out += '.';
    out.append(as_text(query.subspan(pos + 1, length)));
    pos += 1 + length;
  }
  return {};
}

/// Answers TXT queries on 127.0.0.1:53 from `zone` until the socket closes.
asio::awaitable<void> serve_dns(asio::ip::udp::socket& socket, std::map<std::string, std::vector<std::string>> zone) {
  // 512 bytes is the classic size limit of a DNS message over UDP.
  std::array<std::uint8_t, 512> buffer{};
  for (;;) {
    asio::ip::udp::endpoint from;
    std::error_code ec;
    const auto n = co_await socket.async_receive_from(asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
    // Closing the socket aborts a pending receive. The is_open test covers a close that came while
    // a reply was being sent.
    if (ec == asio::error::operation_aborted || !socket.is_open()) co_return;
    // Also protects the reads below: a datagram shorter than the header has no complete id and
    // counts.
    if (ec || n < 12) continue;
    const ByteView query(buffer.data(), n);
    const auto qname = query_name(query);
    const auto id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
    const auto it = zone.find(qname);
    std::vector<Record> records;
    if (it != zone.end())
      for (const auto& t : it->second) records.push_back(txt("dnsaddr=" + t));
    // The reply repeats the query's id, by which a resolver matches it. It is held in a local
    // because the send buffer only points at it until the send completes.
    const auto reply = answer(qname, records, it == zone.end() ? 0x8183 : 0x8180, id);
    co_await socket.async_send_to(asio::buffer(reply), from, asio::redirect_error(asio::use_awaitable, ec));
  }
}

TEST(DnsaddrIsolated, dials_a_peer_named_by_its_txt_records) {
  if (!resolver_is_private()) GTEST_SKIP() << "queries a name server only inside its own namespace";
  p2p_test::Runtime rt;
  auto strand = asio::make_strand(rt.io());
    auto target = Swarm::create(strand, Keypair::generate(), {}, {}, [](SwarmEvent) {});
  auto dialer = Swarm::create(strand, Keypair::generate(), {}, {}, [](SwarmEvent) {});
  // Declared outside the task, because the detached server coroutine keeps a reference to it.
  asio::ip::udp::socket dns(strand);
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(target->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    const auto peer = target->local_peer_id().to_base58();
    // Available only after listen, since port 0 lets the system choose the real port.
    const auto at = target->listen_addresses().at(0).with_peer(target->local_peer_id()).to_string();
    std::error_code ec;
    dns.open(asio::ip::udp::v4(), ec);
    dns.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 53), ec);
    // One check covers both calls: if open fails, bind fails too on the closed socket.
    if (ec) {
      ADD_FAILURE() << "name server socket: " << ec.message();
      co_return;
    }
    std::map<std::string, std::vector<std::string>> zone;
    // The first record names the right peer at a port where nothing should be listening, so the
    // dial has to move on after a failure. The second belongs to another peer and is filtered out.
    // The third is the real address.
    zone["_dnsaddr.boot.test"] = {"/ip4/127.0.0.1/tcp/1/p2p/" + peer, "/ip4/127.0.0.1/tcp/2/p2p/" + peer_text(), at};
    // The server must be running before the dial, whose lookup depends on it.
    asio::co_spawn(strand, serve_dns(dns, zone), asio::detached);

    const auto address = *Multiaddr::parse("/dnsaddr/boot.test/p2p/" + peer);
    const DialOptions options;
    const auto connected = co_await dialer->connect(address, options);
    EXPECT_TRUE(connected.has_value()) << connected.error().detail;
    const auto connections = dialer->connections();
    EXPECT_EQ(connections.size(), 1u);
    for (const auto& c : connections) {
      EXPECT_EQ(c.peer, target->local_peer_id());
      // The connection carries the address found in the TXT record, not the dnsaddr name that was
      // dialled.
      EXPECT_EQ(c.remote_address.with_peer(c.peer).to_string(), at);
    }

    // The server answers this name with code 3, and the caller sees the same error as for a name
    // without records.
    const auto missing = *Multiaddr::parse("/dnsaddr/missing.test");
    const auto refused = co_await dialer->connect(missing, options);
    EXPECT_FALSE(refused.has_value());
    if (!refused) {
      EXPECT_EQ(refused.error().detail, "no dnsaddr record of missing.test");
    }
    // A dnsaddr name can be dialled but not listened on.
    EXPECT_FALSE(dialer->listen(address).has_value());
    // Ends the server's receive loop. The swarms are shut down here as well, while still on their
    // strand.
    dns.close(ec);
    dialer->shutdown();
    target->shutdown();
  }, 30s);
}
}  // namespace
