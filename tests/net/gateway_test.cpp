/*
 * Tests the gateway layer: the one-time choice between a primary and a mirror base made by
 * probing, the resend of a signed request to the other base after a connection failure or
 * time-out, the USE_EU_MIRROR flag that decides which base a call starts on, and the rules for
 * reading the API's JSON envelope. Each Gateway test talks to two local TestServer instances whose
 * bases SetUp installs as base 0 (primary) and base 1 (mirror). The flag and the selection are
 * reset before and after every test so no state carries over. Tests that should skip the probe
 * call GATEWAY_SELECTION.finish() first. KeepAliveDropper is a raw-socket server that makes a
 * kept-alive connection die on reuse.
 */
#include "net/api_client.hpp"
#include "net/auth.hpp"
#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "net/profiles.hpp"
#include "net/security.hpp"
#include "support/portable.hpp"
#include "support/sockets.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cctype>

using namespace kelvoran;
using namespace kelvoran::test;
using namespace std::chrono_literals;

namespace {

// PROBE_PATH is converted once so it can be passed wherever the servers take a std::string path.
const std::string PROBE(PROBE_PATH);
const std::string PROFILES = "/api/v1/profiles";

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with the selection not yet made, the flag false, and primary at index 0 and
    // mirror at index 1, the order the base_index checks rely on.
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    use_bases(primary.base(), mirror.base());
  }
  // Puts the loopback config back so later tests, including the non-fixture ones, never see the
  // bases of servers that are destroyed with the fixture.
  void TearDown() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    set_net_config(loopback_net_config());
  }

  // Starts from a fresh loopback config each time, so a time-out a test set earlier is lost when
  // it calls this again; both total time-outs are set to 2000ms.
  void use_bases(std::string a, std::string b) {
    auto cfg = loopback_net_config();
    cfg.gateway_bases = {std::move(a), std::move(b)};
    cfg.api_total_timeout = 2000ms;
    cfg.probe_total_timeout = 2000ms;
    set_net_config(cfg);
  }

  // Runs a GET with no body synchronously and returns the whole outcome, so tests can check both
  // the result and the index of the base that produced it.
  GatewayOutcome get_profiles(const HttpHeaders& headers) {
    return run_sync(send_gateway_request(api_http_client(), "GET", PROFILES, headers, std::nullopt));
  }

  TestServer primary;
  TestServer mirror;
};

// flag is the expected USE_EU_MIRROR after selection, and mirror_probes the expected number of
// probe requests on the mirror.
struct SelectionCase {
  const char* name;
  int primary;  // status of the primary's probe answer, 0: refuses connections
  int mirror;
  bool flag;
  size_t mirror_probes;
};

// Traced from the table: 404 and 200 from the primary count as up, so the mirror is never probed.
// A 503, a 500 or a refused primary leads to one mirror probe. A mirror 401 sets the flag, but a
// mirror 503 leaves it false. When both refuse, no server receives anything.
TEST_F(Gateway, SelectionProbesPrimaryThenMirror) {
  const SelectionCase cases[] = {
      {"primary 404 is up", 404, 200, false, 0},
      {"primary 200", 200, 200, false, 0},
      {"primary 503, mirror 200", 503, 200, true, 1},
      {"primary refuses, mirror 401", 0, 401, true, 1},
      {"primary 500, mirror 503", 500, 503, false, 1},
      {"both refuse", 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    USE_EU_MIRROR.store(false);
    // Selection is made only once, so every case must reset it before probing.
    GATEWAY_SELECTION.reset_for_tests();
    primary.clear_log();
    mirror.clear_log();
    // A refusing side still gets a reply registered, but its base is replaced by refused_base, so
    // its server never sees a request and its count stays 0.
    primary.reply("GET", PROBE, c.primary ? c.primary : 200, "{}");
    mirror.reply("GET", PROBE, c.mirror ? c.mirror : 200, "{}");
    use_bases(c.primary ? primary.base() : TestServer::refused_base(),
              c.mirror ? mirror.base() : TestServer::refused_base());
    run_sync(select_gateway());
    EXPECT_EQ(USE_EU_MIRROR.load(), c.flag);
    EXPECT_EQ(mirror.count(PROBE), c.mirror_probes);
    // Made once: a later call probes nothing.
    run_sync(select_gateway());
    // The primary is probed exactly once when it is reachable, across both select_gateway calls.
    EXPECT_EQ(primary.count(PROBE), c.primary ? 1u : 0u);
    EXPECT_EQ(mirror.count(PROBE), c.mirror_probes);
  }
}

// The 150ms delay on each probe keeps the first probe in flight while the other nine callers
// arrive, so all ten must wait on the same sequence. The primary 503 then mirror 200 means every
// caller should see the flag set.
TEST_F(Gateway, TenConcurrentFirstCallersShareOneProbeSequence) {
  primary.reply("GET", PROBE, 503, "{}", "application/json", 150ms);
  mirror.reply("GET", PROBE, 200, "{}", "application/json", 150ms);
  // The tasks run on four runtime threads, so the callers really overlap. use_future gives a
  // std::future per task.
  start_runtime(4);
  std::vector<std::future<bool>> done;
  for (int i = 0; i < 10; ++i)
    done.push_back(asio::co_spawn(runtime_context(), []() -> Task<bool> {
      co_await select_gateway();
      co_return USE_EU_MIRROR.load();
    }(), asio::use_future));
  // get blocks until each task has finished, so the probe counts below are final.
  for (auto& f : done) EXPECT_TRUE(f.get());
  EXPECT_EQ(primary.count(PROBE), 1u);
  EXPECT_EQ(mirror.count(PROBE), 1u);
}

// The selection is finished with the flag false, so the call starts on base 0, which refuses. The
// mirror is probed once, gets the resend, and the flag flips, so the second call starts on the
// mirror without a new probe.
TEST_F(Gateway, RefusedPrimaryFailsOverToMirrorAndLaterCallsStartThere) {
  use_bases(TestServer::refused_base(), mirror.base());
  GATEWAY_SELECTION.finish();  // selection already made, flag false
  mirror.reply("GET", PROBE, 200, "{}");
  mirror.reply("GET", PROFILES, 200, "{\"data\":[]}");
  auto headers = signed_headers("device-1");

  auto out = get_profiles(headers);
  ASSERT_TRUE(out.result.has_value()) << out.result.error().description;
  EXPECT_EQ(out.result->status, 200);
  EXPECT_EQ(out.base_index, 1u);
  EXPECT_TRUE(USE_EU_MIRROR.load());
  EXPECT_EQ(mirror.count(PROBE), 1u);

  auto next = get_profiles(signed_headers("device-1"));
  ASSERT_TRUE(next.result.has_value());
  EXPECT_EQ(next.base_index, 1u);
  EXPECT_EQ(mirror.count(PROBE), 1u);  // no new probe: it started on the mirror
  EXPECT_EQ(mirror.count(PROFILES), 2u);
}

// With the flag true the call starts on the refused mirror. The primary log's two entries are the
// probe and then the resend. The resend must carry the signature, token, body and content type
// unchanged.
TEST_F(Gateway, RefusedMirrorResendsToPrimaryWithTheSameSignature) {
  use_bases(primary.base(), TestServer::refused_base());
  GATEWAY_SELECTION.finish();
  USE_EU_MIRROR.store(true);
  primary.reply("GET", PROBE, 200, "{}");
  primary.reply("POST", "/api/v1/profiles/info", 200, "{\"data\":null}");
  auto headers = signed_headers("device-2");
  headers.emplace_back("Authorization", "Bearer t");
  auto out = run_sync(send_gateway_request(api_http_client(), "POST", "/api/v1/profiles/info", headers,
                                           std::string("{\"a\":1}")));
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(out.base_index, 0u);
  EXPECT_FALSE(USE_EU_MIRROR.load());
  auto log = primary.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].path, "/api/v1/profiles/info");
  EXPECT_EQ(log[1].body, "{\"a\":1}");
  // headers[3] is the signature value taken from the list signed_headers built; the Authorization
  // entry was appended after it, so the index still holds.
  EXPECT_EQ(log[1].header("X-Client-Signature"), headers[3].second);
  EXPECT_EQ(log[1].header("Authorization").value_or(""), "Bearer t");
  EXPECT_EQ(log[1].header("Content-Type").value_or(""), "application/json");
}

// The primary hangs past the 800ms limit. The mirror log then holds the probe and the resend, and
// every listed header must match the first try byte for byte, so the request is not signed again.
TEST_F(Gateway, TimedOutSendResendsTheVerySameHeaders) {
  GATEWAY_SELECTION.finish();
  primary.hang("GET", PROFILES);
  mirror.reply("GET", PROBE, 200, "{}");
  mirror.reply("GET", PROFILES, 200, "{\"data\":[]}");
  // Copying the current config keeps SetUp's bases while only the time-out changes.
  auto cfg = *net_config();
  cfg.api_total_timeout = 800ms;
  set_net_config(cfg);
  auto out = get_profiles(signed_headers("device-3"));
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(out.base_index, 1u);
  // The hanging handler logs its request when it starts; under load that can trail the time-out.
  for (int i = 0; i < 200 && primary.log().empty(); ++i) std::this_thread::sleep_for(10ms);
  auto first = primary.log();
  auto second = mirror.log();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  for (auto name : {"X-Client-Signature", "X-HWID", "User-Agent", "Content-Type"})
    EXPECT_EQ(first[0].header(name), second[1].header(name)) << name;
}

// A gateway that answers the first request on each connection and keeps the
// connection open, then drops it without an answer when a second request comes
// on it: a server closing an idle keep-alive connection just as it is reused.
class KeepAliveDropper {
 public:
  // The port is known before the accept thread starts. A port of 0 means listening failed, and the
  // constructor throws before any thread exists.
  KeepAliveDropper() {
    listen_socket_ = tcp_socket();
    port_ = listen_on_loopback(listen_socket_, 16);
    if (port_ == 0) throw std::runtime_error("cannot listen");
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~KeepAliveDropper() {
    // Set before the waking connection, so the accept that returns for it sees stopping_ and
    // closes the accepted socket.
    stopping_ = true;
    // A connection of its own wakes the accept (shutting a listener down does not
    // everywhere).
    socket_handle waker = tcp_socket();
    connect_loopback(waker, port_);
    // The accept thread must have returned before the waker is closed.
    acceptor_.join();
    close_socket(waker);
    {
      // Shut down and closed here, so that every receive still waiting ends.
      std::lock_guard lock(mutex_);
      // Shutting each open socket ends any receive_some still blocked in a serve thread, so the
      // joins below can finish.
      for (auto s : open_) {
        shut_down(s);
        close_socket(s);
      }
      open_.clear();
    }
    // Joined after the lock is released, because serve takes mutex_ on its way out and would block
    // forever otherwise.
    for (auto& t : connections_) t.join();
    close_socket(listen_socket_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Request lines ("POST /path") of every request received, dropped ones included.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Every accepted socket is put into open_ and given its own thread under the lock, so the
  // destructor's cleanup sees every socket that still has a thread serving it.
  void accept_loop() {
    for (;;) {
      socket_handle s = ::accept(listen_socket_, nullptr, nullptr);
      if (stopping_) {
        if (s != NO_SOCKET) close_socket(s);
        return;
      }
      // A failed accept is just retried.
      if (s == NO_SOCKET) continue;
      std::lock_guard lock(mutex_);
      open_.push_back(s);
      connections_.emplace_back([this, s] { serve(s); });
    }
  }

  // Reads one request at a time: fill receives until its predicate holds and returns false when
  // the peer closes or a receive fails, which ends serving.
  void serve(socket_handle s) {
    std::string buffer;
    auto fill = [&](auto done) {
      char chunk[4096];
      while (!done()) {
        long n = receive_some(s, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      return true;
    };
    for (int served = 0;; ++served) {
      // The head runs up to the blank line; erasing end + 4 also drops the four bytes of that
      // blank line.
      if (!fill([&] { return buffer.find("\r\n\r\n") != std::string::npos; })) break;
      const size_t end = buffer.find("\r\n\r\n");
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::string lower = head;
      // A lowercased copy lets the Content-Length header be found in any case. For
      // "Content-Length: 2", at + 15 points at " 2" and stoul skips the space, giving 2.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      size_t length = 0;
      if (auto at = lower.find("content-length:"); at != std::string::npos)
        length = std::stoul(lower.substr(at + 15));
      // The body is read and thrown away; with no Content-Length the length stays 0 and nothing is
      // read.
      if (!fill([&] { return buffer.size() >= length; })) break;
      buffer.erase(0, length);
      std::string line = head.substr(0, head.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        // "POST /api/v1/profiles HTTP/1.1" is cut at its last space to "POST /api/v1/profiles".
        requests_.push_back(line.substr(0, line.rfind(' ')));
      }
      // served counts per connection, so the second request on a connection is recorded and then
      // left unanswered.
      if (served > 0) break;  // dropped without an answer
      static constexpr std::string_view answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"data\":[]}";
      if (!send_all(s, answer)) break;
    }
    // Closes only a socket still in open_; if the destructor already shut and closed it, it is
    // gone from open_ and not closed twice.
    std::lock_guard lock(mutex_);
    if (auto at = std::find(open_.begin(), open_.end(), s); at != open_.end()) {
      open_.erase(at);
      close_socket(s);
    }
  }

  socket_handle listen_socket_ = NO_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Guards open_, connections_ and requests_; mutable so that requests() can lock it while const.
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<socket_handle> open_;
  std::vector<std::string> requests_;
};

// The warm GET leaves a connection whose next request will be dropped. A count of 1 means the
// signed request reached the base exactly once, dropped tries included, and the mirror count shows
// no resend went there. The loop covers a request with a body and one without.
TEST_F(Gateway, SignedRequestReachesABaseOnceWhenAKeptAliveConnectionDies) {
  KeepAliveDropper flaky;
  use_bases(flaky.base(), mirror.base());
  run_sync(select_gateway());
  // Leaves a live kept-alive connection to the base in the shared cache.
  auto warm = run_sync(api_http_client().get(flaky.base() + "/warm"));
  ASSERT_TRUE(warm.has_value()) << warm.error().description;
  ASSERT_EQ(warm->status, 200);

  for (const char* method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    std::optional<std::string> body;
    // Only POST carries a body.
    if (std::string_view(method) == "POST") body = "{}";
    auto out = run_sync(send_gateway_request(api_http_client(), method, PROFILES, signed_headers("device-k"), body));
    ASSERT_TRUE(out.result.has_value()) << out.result.error().description;
    EXPECT_EQ(out.result->status, 200);
    EXPECT_EQ(out.base_index, 0u);
    auto seen = flaky.requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(method) + " " + PROFILES), 1);
    EXPECT_EQ(mirror.count(PROFILES), 0u);
    // Leave a kept-alive connection again for the next round.
    ASSERT_TRUE(run_sync(api_http_client().get(flaky.base() + "/warm")).has_value());
  }
}

// A 5xx answer is returned as it is: the flag stays false, and the empty mirror log shows the
// mirror was not even probed.
TEST_F(Gateway, ServerErrorNeverFailsOver) {
  GATEWAY_SELECTION.finish();
  for (int status : {500, 502, 503}) {
    primary.reply("GET", PROFILES, status, "oops", "text/plain");
    auto out = get_profiles(signed_headers("d"));
    ASSERT_TRUE(out.result.has_value());
    EXPECT_EQ(out.result->status, status);
    EXPECT_EQ(out.base_index, 0u);
    EXPECT_FALSE(USE_EU_MIRROR.load());
  }
  EXPECT_EQ(mirror.log().size(), 0u);
}

TEST_F(Gateway, FailuresWithoutAResendKeepTheFlagReadAtTheStart) {
  GATEWAY_SELECTION.finish();
  // The other base is down (503 to the probe): no resend, the first failure stands.
  use_bases(TestServer::refused_base(), mirror.base());
  mirror.reply("GET", PROBE, 503, "{}");
  auto out = get_profiles(signed_headers("d"));
  ASSERT_FALSE(out.result.has_value());
  EXPECT_EQ(out.result.error().kind, HttpFailureKind::Connect);
  EXPECT_EQ(out.base_index, 0u);
  EXPECT_FALSE(USE_EU_MIRROR.load());
  EXPECT_EQ(mirror.count(PROFILES), 0u);

  // Both refuse.
  use_bases(TestServer::refused_base(), TestServer::refused_base());
  USE_EU_MIRROR.store(true);
  out = get_profiles(signed_headers("d"));
  ASSERT_FALSE(out.result.has_value());
  EXPECT_TRUE(USE_EU_MIRROR.load());

  // A refused address kind never fails over.
  use_bases("file:///etc", mirror.base());
  USE_EU_MIRROR.store(false);
  // Cleared so that the zero below counts only this call.
  mirror.clear_log();
  out = get_profiles(signed_headers("d"));
  ASSERT_FALSE(out.result.has_value());
  EXPECT_EQ(out.result.error().kind, HttpFailureKind::Build);
  EXPECT_EQ(mirror.log().size(), 0u);
}

// Both bases hang past 300ms. The mirror probe succeeds, so a resend happens; the outcome is the
// resend's Timeout with base_index 1, and the flag stays on the mirror.
TEST_F(Gateway, FailedResendIsReturnedAndTheFlagPointsAtTheOtherBase) {
  GATEWAY_SELECTION.finish();
  primary.hang("GET", PROFILES);
  mirror.reply("GET", PROBE, 200, "{}");
  mirror.hang("GET", PROFILES);
  auto cfg = *net_config();
  cfg.api_total_timeout = 300ms;
  set_net_config(cfg);
  auto out = get_profiles(signed_headers("d"));
  ASSERT_FALSE(out.result.has_value());
  EXPECT_EQ(out.result.error().kind, HttpFailureKind::Timeout);
  EXPECT_EQ(out.base_index, 1u);
  EXPECT_TRUE(USE_EU_MIRROR.load());
}

// The handler sets the flag while the call is in flight; a successful call still leaves it at the
// false it read when it started.
TEST_F(Gateway, SuccessfulCallRestoresTheFlagItRead) {
  GATEWAY_SELECTION.finish();
  primary.on("GET", PROFILES, [](const httplib::Request&, httplib::Response& res) {
    USE_EU_MIRROR.store(true);  // another task flips the flag meanwhile
    res.set_content("{}", "application/json");
  });
  auto out = get_profiles(signed_headers("d"));
  ASSERT_TRUE(out.result.has_value());
  EXPECT_FALSE(USE_EU_MIRROR.load());
}

// The head arrives but the body falls short: the result is kept with body_error set, no failover
// happens, and reading the envelope fails with a message.
TEST_F(Gateway, BodyFailureAfterTheHeadDoesNotFailOver) {
  GATEWAY_SELECTION.finish();
  primary.short_body("GET", PROFILES, "{\"data\"", 100);
  auto out = get_profiles(signed_headers("d"));
  ASSERT_TRUE(out.result.has_value());
  EXPECT_TRUE(out.result->body_error);
  EXPECT_EQ(mirror.log().size(), 0u);
  auto env = read_api_response<std::vector<ProfileItemDto>>(*out.result);
  ASSERT_FALSE(env.has_value());
  EXPECT_FALSE(env.error().empty());
}

TEST_F(Gateway, EndlessOrHtmlAnswerIsAReadingFailureWithinTheTimeOut) {
  GATEWAY_SELECTION.finish();
  auto cfg = *net_config();
  cfg.api_total_timeout = 400ms;
  set_net_config(cfg);
  primary.endless_body("GET", PROFILES);
  auto endless = get_profiles(signed_headers("d"));
  ASSERT_TRUE(endless.result.has_value());
  auto env = read_auth_response(*endless.result);
  ASSERT_FALSE(env.has_value());

  primary.reply("GET", PROFILES, 200, "<html><body>Bad gateway</body></html>", "text/html");
  auto html = get_profiles(signed_headers("d"));
  ASSERT_TRUE(html.result.has_value());
  auto env2 = read_auth_response(*html.result);
  ASSERT_FALSE(env2.has_value());
  EXPECT_NE(env2.error().find("line 1 column"), std::string::npos) << env2.error();
}

// ok is whether reading the body as an envelope must succeed.
struct EnvelopeCase {
  const char* body;
  bool ok;
};

// Traced from the table. The array form needs exactly four or five elements. statusCode must be an
// integer in the 32-bit signed range, so 2e2, 200.5, "200" and 2147483648 fail while -2147483648
// passes. Duplicate keys, trailing text, a numeric status, a null errors and a data object missing
// accessToken all fail. Surrounding whitespace and unknown keys are accepted.
TEST(Envelope, ReadingRules) {
  const EnvelopeCase cases[] = {
      {R"({"data":null,"message":"Неверный пароль"})", true},
      {R"({"data":{"uuid":"u","name":"n","accessToken":"t"},"status":"ok","statusCode":200,"errors":[]})", true},
      {R"({"errors":null})", false},
      {R"({"statusCode":"200"})", false},
      {R"({"statusCode":200.5})", false},
      {R"({"statusCode":2e2})", false},
      {R"({"statusCode":2147483648})", false},
      {R"({"statusCode":-2147483648})", true},
      {R"({"extra":[{"a":[1,2,{"b":null}]}],"message":"m"})", true},
      {" \t\r\n{\"message\":\"m\"} \n", true},
      {R"({"message":"m"} x)", false},
      {"", false},
      {"[null,null,null,null]", true},
      {"[null,null,null]", false},
      {"[null,null,null,null,[\"e\"]]", true},
      {"[null,null,null,null,[],1]", false},
      {R"({"message":"a","message":"b"})", false},
      {R"({"status":5})", false},
      {R"({"errors":["a",1]})", false},
      {R"({"data":{"uuid":"u","name":"n"}})", false},
      {R"({"data":["u","n","t",null]})", true},
      {"<html></html>", false},
      {"[]", false},
      {"\"text\"", false},
  };
  for (auto& c : cases) {
    auto r = read_api_response<PlayerAuthDto>(std::string_view(c.body));
    EXPECT_EQ(r.has_value(), c.ok) << c.body << " -> " << (r ? std::string("ok") : r.error());
  }
  // A null data reads as empty, the message keeps its UTF-8 text, and errors defaults to an empty
  // list.
  auto r = read_api_response<PlayerAuthDto>(std::string_view(R"({"data":null,"message":"Неверный пароль"})"));
  EXPECT_FALSE(r->data);
  EXPECT_EQ(r->message.value_or(""), "Неверный пароль");
  EXPECT_TRUE(r->errors.empty());
  auto four = read_api_response<PlayerAuthDto>(std::string_view("[null,null,null,null]"));
  EXPECT_FALSE(four->data || four->status || four->statusCode || four->message);
  auto arr = read_api_response<PlayerAuthDto>(std::string_view(R"({"data":["u","n","t",null]})"));
  EXPECT_EQ(arr->data->accessToken, "t");
}

// With AnyJsonValue any data is accepted, but statusCode is still checked: a string "7" fails.
TEST(Envelope, AnyPayloadReadsOnlyTheEnvelopeRules) {
  auto r = read_api_response<AnyJsonValue>(std::string_view(R"({"data":{"x":[1,{"y":null}]},"statusCode":400})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->data.has_value());
  EXPECT_EQ(r->statusCode, 400);
  auto none = read_api_response<AnyJsonValue>(std::string_view(R"({"data":null,"statusCode":7})"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->data.has_value());
  EXPECT_FALSE(read_api_response<AnyJsonValue>(std::string_view(R"({"data":1,"statusCode":"7"})")).has_value());
}

// The flag swaps the two site bases while storage stays last. chat_base keeps the main base even
// with the flag set. The config and flag are restored at the end.
TEST(Bases, SiteOrderFollowsTheFlag) {
  auto cfg = loopback_net_config();
  cfg.site_bases = {"http://main", "http://eu"};
  cfg.storage_site_base = "http://storage";
  set_net_config(cfg);
  USE_EU_MIRROR.store(false);
  EXPECT_EQ(site_bases_with_storage(), (std::vector<std::string>{"http://main", "http://eu", "http://storage"}));
  USE_EU_MIRROR.store(true);
  EXPECT_EQ(site_bases_with_storage(), (std::vector<std::string>{"http://eu", "http://main", "http://storage"}));
  EXPECT_EQ(chat_base(), "http://main/api/v1/chat");
  USE_EU_MIRROR.store(false);
  set_net_config(loopback_net_config());
}

}  // namespace

// The time-outs a built launcher runs with (tests replace them with short ones).
TEST(ProductionTimeouts, ProbeApiAndFileStoreClients) {
  // These are the values a built launcher uses.
  const NetConfig production = default_net_config();
  EXPECT_EQ(production.probe_connect_timeout, 5000ms);
  EXPECT_EQ(production.probe_total_timeout, 10000ms);
  EXPECT_EQ(production.api_total_timeout, 10000ms);
  EXPECT_EQ(production.skin_total_timeout, 6000ms);
  EXPECT_EQ(production.server_status_timeout, 4000ms);

  // The production config is applied only while the client is built, then restored, so later tests
  // keep the loopback settings. The checks pass because the client holds the values it was built
  // with.
  const auto saved = *net_config();
  set_net_config(production);
  const HttpClient api = api_http_client();
  set_net_config(saved);
  EXPECT_EQ(api.total_timeout, 10000ms);
  EXPECT_EQ(api.connect_timeout, 0ms);

  // Both trailing slashes of the base are dropped; the file-store client gets a 15000ms connect
  // limit and a total time-out of 0ms.
  const FileStoreClient store = make_api_client("https://gw.example//");
  EXPECT_EQ(store.base, "https://gw.example");
  EXPECT_EQ(store.client.connect_timeout, 15000ms);
  EXPECT_EQ(store.client.total_timeout, 0ms);
}
