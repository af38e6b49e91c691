/*
 * Exercises the asynchronous HTTP client against a local TestServer. Each test sets routes on the
 * server, builds an HttpRequest through the fixture's get helper, and drives http_send or an
 * HttpClient to completion with run_sync. It then checks either the response or the classified
 * HttpError. Failures with no response (Build, Connect, Timeout, Redirect, Cancelled) come back as
 * the error branch. Failures after the head arrived come back as a response whose body_error is
 * set. Every Http fixture test starts and ends with the loopback network config. The closing tests
 * cover the path-segment and status-line text helpers.
 */
#include "net/http.hpp"
#include "net/net_config.hpp"
#include "support/portable.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <cstdlib>

using namespace kelvoran;
using namespace kelvoran::test;
using namespace std::chrono_literals;

namespace {

// Fixture that puts the global network config back to the loopback one around each test and gives
// short helpers for building and sending requests.
class Http : public ::testing::Test {
 protected:
  void SetUp() override { set_net_config(loopback_net_config()); }
  // Restoring here as well as in SetUp keeps a test that swaps the config (no CA file, proxy left
  // to the environment) from carrying it into later tests.
  void TearDown() override { set_net_config(loopback_net_config()); }

  // Blocks until the coroutine from http_send finishes, so tests read the result as a plain value.
  static HttpResult send(HttpRequest r) { return run_sync(http_send(std::move(r))); }
  // A GET with a 5-second overall limit, so a request that hangs by mistake fails instead of
  // stalling the suite; tests needing other limits overwrite total_timeout afterwards.
  static HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    r.total_timeout = 5s;
    return r;
  }
};

TEST_F(Http, GetAndPostCarryHeadersAndBody) {
  TestServer srv;
  srv.reply("GET", "/a", 200, "{\"x\":1}");
  // The handler echoes the request's X-HWID header back as X-Echo and the request body as its
  // content, so the checks below show both reached the server.
  srv.on("POST", "/p", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Echo", req.get_header_value("X-HWID"));
    res.set_content(req.body, "application/json");
  });
  auto r = send(get(srv.url("/a")));
  ASSERT_TRUE(r.has_value()) << r.error().description;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"x\":1}");
  // content_length is the declared length: the seven bytes of {"x":1}.
  EXPECT_EQ(r->content_length, 7u);
  // The server sets Content-Type, and the lowercase name still finds it, so header lookup ignores
  // case.
  EXPECT_EQ(r->header("content-type").value_or(""), "application/json");

  HttpRequest p = get(srv.url("/p"));
  p.method = "POST";
  p.body = "{\"k\":\"v\"}";
  p.headers = {{"Content-Type", "application/json"}, {"X-HWID", "dev-1"}};
  // A client with its own user agent; the server log below shows that agent on the POST it sent.
  HttpClient client{"Kelvoran-Test/1", 0ms, 5000ms};
  auto q = run_sync(client.send(p));
  ASSERT_TRUE(q.has_value()) << q.error().description;
  EXPECT_EQ(q->status, 201);
  EXPECT_EQ(q->body, "{\"k\":\"v\"}");
  EXPECT_EQ(q->header("X-Echo").value_or(""), "dev-1");
  // The log keeps both requests in arrival order, so index 1 is the POST.
  auto log = srv.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].body, "{\"k\":\"v\"}");
  EXPECT_EQ(log[1].header("user-agent").value_or(""), "Kelvoran-Test/1");
  EXPECT_EQ(log[1].header("content-type").value_or(""), "application/json");
}

// A 5xx reply is a successful result carrying that status, not an HttpError, and its body is read
// in full without a body_error.
TEST_F(Http, ServerErrorIsAResponse) {
  TestServer srv;
  srv.reply("GET", "/down", 503, "busy", "text/plain");
  auto r = send(get(srv.url("/down")));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "busy");
  EXPECT_FALSE(r->body_error);
}

// One request that fails before any response, with the failure kind and failover flag it must
// report.
struct FailureCase {
  const char* name;
  std::string url;
  HttpFailureKind kind;
  bool failover;
};

// Refused connections and unresolvable hosts are Connect errors flagged for failover; unsupported
// schemes and a malformed bracketed host are Build errors that are not.
TEST_F(Http, NoResponseFailuresAreClassified) {
  std::vector<FailureCase> cases = {
      {"refused", TestServer::refused_base() + "/x", HttpFailureKind::Connect, true},
      {"file scheme", "file:///etc/hostname", HttpFailureKind::Build, false},
      {"ftp scheme", "ftp://127.0.0.1/x", HttpFailureKind::Build, false},
      {"malformed", "http://[::1/x", HttpFailureKind::Build, false},
      {"unresolvable", "http://no-such-host.invalid/x", HttpFailureKind::Connect, true},
  };
  // Each case puts its name in the failure messages, so a broken case can be told apart inside the
  // loop.
  for (auto& c : cases) {
    auto r = send(get(c.url));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().description;
    EXPECT_EQ(r.error().is_failover(), c.failover) << c.name;
    EXPECT_FALSE(r.error().description.empty()) << c.name;
  }
}

// The server never answers; with total_timeout cut to 300 ms the wait ends as a Timeout that is
// flagged for failover.
TEST_F(Http, HangingServerTimesOut) {
  TestServer srv;
  srv.hang("GET", "/hang");
  HttpRequest r = get(srv.url("/hang"));
  r.total_timeout = 300ms;
  auto res = send(r);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, HttpFailureKind::Timeout);
  EXPECT_TRUE(res.error().is_failover());
}

TEST_F(Http, RedirectsFollowedButNotToOtherSchemesOrForever) {
  TestServer srv;
  // /r1 redirects once to /final, /loop redirects to itself, and /tofile points at a file URL.
  srv.on("GET", "/r1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  srv.reply("GET", "/final", 200, "done", "text/plain");
  srv.on("GET", "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  srv.on("GET", "/tofile", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  auto ok = send(get(srv.url("/r1")));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "done");
  // effective_url is the last URL in the chain, not the one first requested.
  EXPECT_EQ(ok->effective_url, srv.url("/final"));

  auto loop = send(get(srv.url("/loop")));
  ASSERT_FALSE(loop.has_value());
  // A self-redirect ends as a Redirect error once the redirect limit is reached, and unlike
  // connect and timeout failures it is not flagged for failover.
  EXPECT_EQ(loop.error().kind, HttpFailureKind::Redirect);
  EXPECT_FALSE(loop.error().is_failover());
  EXPECT_EQ(srv.count("/loop"), 11u);  // the first request and ten redirects

  // A redirect to a file URL is refused as a Redirect error, rather than the Build error the same
  // URL gives when requested directly.
  auto file = send(get(srv.url("/tofile")));
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, HttpFailureKind::Redirect);
}

// Once the status line and headers are in, a body failure keeps them: the result has a value and
// the failure sits in body_error.
TEST_F(Http, BodyFailuresKeepTheHead) {
  TestServer srv;
  // /short declares 10 bytes but sends "abc", /endless never finishes, and /nolen sends a whole
  // body with no Content-Length.
  srv.short_body("GET", "/short", "abc", 10);
  srv.endless_body("GET", "/endless");
  srv.no_content_length("GET", "/nolen", "{\"whole\":true}");

  auto s = send(get(srv.url("/short")));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->status, 200);
  ASSERT_TRUE(s->body_error);
  EXPECT_FALSE(s->body_error->description.empty());

  HttpRequest e = get(srv.url("/endless"));
  // With the overall limit cut to 400 ms, the endless body ends as a Timeout in body_error, after
  // the head was already taken.
  e.total_timeout = 400ms;
  auto endless = send(e);
  ASSERT_TRUE(endless.has_value());
  ASSERT_TRUE(endless->body_error);
  EXPECT_EQ(endless->body_error->kind, HttpFailureKind::Timeout);

  HttpRequest big = get(srv.url("/endless"));
  // The same endless route under the 5-second limit but capped at 100 KiB: the cap is reached
  // first, so the kind is TooLarge.
  big.max_body_bytes = 100 * 1024;
  auto capped = send(big);
  ASSERT_TRUE(capped.has_value());
  ASSERT_TRUE(capped->body_error);
  EXPECT_EQ(capped->body_error->kind, HttpFailureKind::TooLarge);

  auto n = send(get(srv.url("/nolen")));
  ASSERT_TRUE(n.has_value());
  EXPECT_FALSE(n->body_error);
  // Without a Content-Length header content_length stays empty, yet the body still arrives whole
  // and without error.
  EXPECT_FALSE(n->content_length);
  EXPECT_EQ(n->body, "{\"whole\":true}");
}

// The declared Content-Length is compared with max_body_bytes as soon as the head arrives, and a
// body within the limit is read into a buffer sized once from that length.
TEST_F(Http, DeclaredLengthIsCheckedAgainstTheLimitBeforeTheBody) {
  TestServer srv;
  const std::string body(100000, 'x');
  srv.reply("GET", "/body", 200, body, "application/octet-stream");

  HttpRequest over = get(srv.url("/body"));
  // A limit one byte under the declared 100000 bytes is refused from the header alone.
  over.max_body_bytes = body.size() - 1;
  auto refused = send(over);
  ASSERT_TRUE(refused.has_value());
  ASSERT_TRUE(refused->body_error);
  EXPECT_EQ(refused->body_error->kind, HttpFailureKind::TooLarge);
  EXPECT_EQ(refused->body_bytes, 0u);  // not one byte of it was read

  HttpRequest within = get(srv.url("/body"));
  // A limit equal to the declared length is allowed, so the check passes at exactly
  // max_body_bytes.
  within.max_body_bytes = body.size();
  auto read = send(within);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->body_error);
  EXPECT_EQ(read->body, body);
  EXPECT_EQ(read->body.capacity(), body.size());  // one buffer of the declared size, no doubling

  // A request without a limit of its own takes its client's.
  HttpClient client;
  // 1000 bytes against the 100000 declared, so the client's limit refuses the body just as a
  // request's own limit would.
  client.max_body_bytes = 1000;
  auto capped = run_sync(client.get(srv.url("/body")));
  ASSERT_TRUE(capped.has_value());
  ASSERT_TRUE(capped->body_error);
  EXPECT_EQ(capped->body_error->kind, HttpFailureKind::TooLarge);
}

// Without a declared length the limit must bound both how much is read and how far the body buffer
// grows.
TEST_F(Http, BodyWithoutADeclaredLengthIsHeldWithinTheLimit) {
  TestServer srv;
  srv.endless_body("GET", "/endless");
  const std::string whole(300 * 1024, 'z');
  srv.no_content_length("GET", "/whole", whole);
  // Limits between two doublings of a growing buffer.
  for (const uint64_t limit : {uint64_t{100'000}, uint64_t{3'000'000}}) {
    // Labels any failure inside the loop with the limit in force.
    SCOPED_TRACE(limit);
    HttpRequest endless = get(srv.url("/endless"));
    endless.max_body_bytes = limit;
    auto cut = send(endless);
    ASSERT_TRUE(cut.has_value());
    ASSERT_TRUE(cut->body_error);
    EXPECT_EQ(cut->body_error->kind, HttpFailureKind::TooLarge);
    // Capacity at most the limit shows the buffer was never grown past the cap while the body kept
    // coming.
    EXPECT_LE(cut->body.capacity(), limit);

    HttpRequest within = get(srv.url("/whole"));
    within.max_body_bytes = limit;
    auto read = send(within);
    ASSERT_TRUE(read.has_value());
    // The whole body is 300 * 1024 = 307200 bytes: the 100000 limit is below it and cuts it as
    // TooLarge, while the 3000000 limit is above it and lets it arrive whole.
    if (limit < whole.size()) {
      ASSERT_TRUE(read->body_error);
      EXPECT_EQ(read->body_error->kind, HttpFailureKind::TooLarge);
    } else {
      EXPECT_FALSE(read->body_error);
      EXPECT_EQ(read->body, whole);
    }
    EXPECT_LE(read->body.capacity(), limit);
  }
}

// A 16 KiB/s average-rate floor ends a body sent in 16-byte pieces every 20 ms. The same floor
// lets a 64 KiB body sent at once arrive whole.
TEST_F(Http, AverageRateFloorEndsATrickleButNotASteadyBody) {
  TestServer srv;
  const std::string body(64 * 1024, 'y');
  srv.slow_body("GET", "/trickle", body, 16, 20ms);  // under a kilobyte a second: over a minute
  srv.reply("GET", "/steady", 200, body, "application/octet-stream");
  auto floored = [&](const char* path) {
    HttpRequest r = get(srv.url(path));
    // Zero turns the overall limit off; the steady request below succeeds with it, so only the
    // rate floor can end the trickle.
    r.total_timeout = 0ms;
    r.min_average_rate = 16 * 1024;
    r.rate_grace = 1s;
    return send(r);
  };
  // The floor counts from the request's start: on a slow machine it may end the
  // transfer before the head arrives, otherwise during the body.
  auto trickle = floored("/trickle");
  if (trickle) {
    ASSERT_TRUE(trickle->body_error);
  }
  // Whichever stage the floor hit, the error is read from one HttpError and must be a Timeout
  // flagged for failover.
  const HttpError& ended = trickle ? *trickle->body_error : trickle.error();
  EXPECT_EQ(ended.kind, HttpFailureKind::Timeout);
  EXPECT_TRUE(ended.is_failover());

  auto steady = floored("/steady");
  ASSERT_TRUE(steady.has_value());
  EXPECT_FALSE(steady->body_error);
  EXPECT_EQ(steady->body, body);
}

// Adding a 1 s rate_window to the floor lets a trickle after a fast start be caught;
// below_rate_floor marks the floor as what ended it.
TEST_F(Http, AverageRateFloorOverAWindowEndsATrickleAfterAFastStart) {
  // 256 KiB at once, then a byte every 100 ms: averaged over the whole transfer the rate stays
  // far above the floor until the tail ends, but over the last second it is 10 bytes.
  const std::size_t head = 256 * 1024, tail = 60;
  const std::string body(head + tail, 'z');
  TestServer srv;  // after the body: its handler reads it until the server stops
  srv.on("GET", "/fast-then-trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= head) srv.nap(100ms);
                               // Returning false once the server is stopping ends the provider, so
                               // srv.stop() below is not held up by the rest of the tail.
                               if (srv.stopping()) return false;
                               // Within the 262144-byte head, up to all remaining head bytes go in
                               // one write; past it, exactly one byte per call.
                               const size_t n = offset < head ? std::min(length, head - offset) : 1;
                               return sink.write(body.data() + offset, n);
                             });
  });
  HttpRequest r = get(srv.url("/fast-then-trickle"));
  r.total_timeout = 0ms;
  r.min_average_rate = 4 * 1024;
  r.rate_grace = 2s;
  r.rate_window = 1s;
  auto trickle = send(r);
  if (trickle) {
    ASSERT_TRUE(trickle->body_error) << "the whole body arrived";
  }
  const HttpError& ended = trickle ? *trickle->body_error : trickle.error();
  EXPECT_EQ(ended.kind, HttpFailureKind::Timeout);
  EXPECT_TRUE(ended.below_rate_floor);
  // Stops the server while body and srv are still alive, since the provider still refers to both.
  srv.stop();
}

// With on_body set, chunks go to the callback, body stays empty and body_bytes counts them. A
// false return from on_body or on_head ends the transfer as Cancelled.
TEST_F(Http, StreamingPassesChunksAndCanCancel) {
  TestServer srv;
  std::string payload(3 * 1024 * 1024, 'x');
  // A repeating a..z pattern over 3 MiB, so a dropped, doubled or reordered chunk changes the text
  // collected in got.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  srv.reply("GET", "/big", 200, payload, "application/octet-stream");

  std::string got;
  int heads = 0;
  HttpRequest r = get(srv.url("/big"));
  r.on_head = [&](const HttpHead& h) {
    ++heads;
    // Accepts the head only for status 200; heads == 1 below shows it runs once per response.
    return h.status == 200;
  };
  r.on_body = [&](std::span<const char> chunk) {
    got.append(chunk.data(), chunk.size());
    return true;
  };
  auto res = send(r);
  ASSERT_TRUE(res.has_value());
  EXPECT_FALSE(res->body_error);
  // Empty because every chunk went to on_body instead.
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(res->body_bytes, payload.size());
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got, payload);

  size_t seen = 0;
  HttpRequest c = get(srv.url("/big"));
  c.on_body = [&](std::span<const char> chunk) {
    seen += chunk.size();
    // Turns false once 100000 bytes are seen, well before the 3 MiB end, which cancels the rest of
    // the transfer.
    return seen < 100000;
  };
  auto cancelled = send(c);
  ASSERT_TRUE(cancelled.has_value());
  ASSERT_TRUE(cancelled->body_error);
  EXPECT_EQ(cancelled->body_error->kind, HttpFailureKind::Cancelled);
  EXPECT_LT(seen, payload.size());

  srv.reply("GET", "/missing", 404, "nope", "text/plain");
  HttpRequest m = get(srv.url("/missing"));
  bool body_called = false;
  // Rejecting the 404 head means on_body never runs, yet the status still comes back with a
  // Cancelled body_error.
  m.on_head = [](const HttpHead& h) { return h.status == 200; };
  // Sets the flag and returns true, so any call would both mark it and keep the transfer going.
  m.on_body = [&](std::span<const char>) { return body_called = true; };
  auto refused = send(m);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 404);
  EXPECT_FALSE(body_called);
  ASSERT_TRUE(refused->body_error);
  EXPECT_EQ(refused->body_error->kind, HttpFailureKind::Cancelled);
}

TEST_F(Http, StallTimeoutAbortsASilentBody) {
  TestServer srv;
  // The server sends 16 KiB pieces and then goes silent partway through the 64 KiB body, as the
  // exact 32 KiB count below requires.
  srv.slow_body("GET", "/stall", std::string(64 * 1024, 'z'), 16 * 1024, 1ms, 32 * 1024);
  HttpRequest r = get(srv.url("/stall"));
  r.total_timeout = 0ms;
  // With no overall limit, only the 1 s stall timer can end the silent body.
  r.stall_timeout = 1000ms;
  size_t got = 0;
  r.on_body = [&](std::span<const char> c) {
    got += c.size();
    return true;
  };
  auto res = send(r);
  ASSERT_TRUE(res.has_value());
  ASSERT_TRUE(res->body_error);
  EXPECT_EQ(res->body_error->kind, HttpFailureKind::Timeout);
  EXPECT_EQ(got, 32u * 1024);
}

TEST_F(Http, CancelFlagAndAsioCancellationStopATransfer) {
  TestServer srv;
  srv.hang("GET", "/hang");
  // The flag is set before sending, so the hanging request ends as Cancelled instead of running
  // into its 5-second limit, and it is not flagged for failover.
  std::atomic<bool> cancel{true};
  HttpRequest r = get(srv.url("/hang"));
  r.cancel = &cancel;
  auto res = send(r);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, HttpFailureKind::Cancelled);
  EXPECT_FALSE(res.error().is_failover());

  using namespace asio::experimental::awaitable_operators;
  auto raced = run_sync([&]() -> Task<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    // Races the request against a 100 ms timer with ||; the timer wins (index 1), and the operator
    // cancels the losing http_send.
    auto which = co_await (http_send(get(srv.url("/hang"))) || timer.async_wait(asio::use_awaitable));
    co_return which.index() == 1;
  }());
  EXPECT_TRUE(raced);
  // Polls up to 100 times 10 ms, since the cancelled transfer may finish unwinding after the race
  // returns; a count of zero shows cancellation released it.
  for (int i = 0; i < 100 && http_transfers_in_flight() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(http_transfers_in_flight(), 0u);
}

TEST_F(Http, HttpsVerifiesAgainstTheConfiguredCa) {
  // true selects an HTTPS server; the loopback config's CA file is what lets the first request
  // verify it.
  TestServer srv(true);
  srv.reply("GET", "/s", 200, "secure", "text/plain");
#ifdef _WIN32
  // With a CA file curl checks the certificate itself on Windows, and matches
  // the host against the certificate's DNS names only.
  const std::string url = "https://localhost:" + std::to_string(srv.port()) + "/s";
#else
  const std::string url = srv.url("/s");
#endif
  auto ok = send(get(url));
  ASSERT_TRUE(ok.has_value()) << ok.error().description;
  EXPECT_EQ(ok->body, "secure");

  // wine's Schannel accepts any server certificate unless the caller checks it
  // itself, as curl does only against a CA file.
  if (test::under_wine())
    GTEST_SKIP() << "wine's Schannel does not check the server certificate against the system store";
  auto cfg = loopback_net_config();
  cfg.ca_file.clear();  // system store only: the self-signed certificate is refused
  set_net_config(cfg);
  auto bad = send(get(url));
  ASSERT_FALSE(bad.has_value());
  // A refused certificate surfaces as a Connect error flagged for failover, like an unreachable
  // host.
  EXPECT_EQ(bad.error().kind, HttpFailureKind::Connect);
  EXPECT_TRUE(bad.error().is_failover());
}

TEST_F(Http, ProxyEnvironmentIsHonoured) {
  TestServer target;
  target.reply("GET", "/direct", 200, "direct", "text/plain");
  TestServer proxy;
  proxy.reply("*", "*", 200, "via proxy", "text/plain");

  auto cfg = loopback_net_config();
  cfg.proxy.reset();  // environment decides
  set_net_config(cfg);
  std::optional<HttpResult> r;
  {
    // Both spellings of no_proxy are cleared so a bypass list on the machine cannot send the
    // request direct; each ScopedEnv puts its variable back when the block ends.
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    // http_proxy points at the second server, which answers every method and path.
    test::ScopedEnv http_proxy("http_proxy", proxy.base());
    r = send(get(target.url("/direct")));
  }

  ASSERT_TRUE(r->has_value()) << r->error().description;
  EXPECT_EQ((*r)->body, "via proxy");
  auto log = proxy.log();
  ASSERT_EQ(log.size(), 1u);
  // The proxy receives the absolute target URL as the request target, and the target server gets
  // nothing.
  EXPECT_EQ(log[0].target, target.url("/direct"));
  EXPECT_EQ(target.log().size(), 0u);
}

// Unreserved characters pass through; every other byte, including '/', becomes %XX for each UTF-8
// byte, and an empty segment stays empty.
TEST(HttpText, PathSegmentEncoding) {
  EXPECT_EQ(encode_path_segment("Steve_01-a.b~"), "Steve_01-a.b~");
  EXPECT_EQ(encode_path_segment("a b/c?d#e%"), "a%20b%2Fc%3Fd%23e%25");
  EXPECT_EQ(encode_path_segment("Ёж"), "%D0%81%D0%B6");
  EXPECT_EQ(encode_path_segment(""), "");
}

TEST(HttpText, ReasonPhrases) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // A code with no known phrase still gets its number, followed by a placeholder.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
