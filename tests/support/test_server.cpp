/*
 * Runs a cpp-httplib server on a loopback port in a background thread, plain or over TLS with a
 * self-signed localhost certificate made once per process, and answers requests from routes that
 * tests register. Each request goes through dispatch, which logs it, tracks how many requests run
 * at once, and picks the newest matching route, or answers 404. Routes, the log and the stop state
 * share one mutex. nap lets handlers wait, but it wakes them as soon as stop begins, so stop can
 * join the listener thread without sitting out long delays. loopback_net_config points every
 * remote base at a refused port, so only servers a test sets up can answer.
 */
#include "support/test_server.hpp"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/portable.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace kelvoran::test {
namespace {

// cpp-httplib listens with a backlog of 5, and every test connection is a new
// one: a burst of parallel downloads overflows it, the kernel drops the SYNs and
// the client retries a second later. Linux lets a second listen() raise it. (The
// Windows build compiles cpp-httplib itself, with a larger backlog.)
void raise_listen_backlog([[maybe_unused]] int port) {
#ifndef _WIN32
  // Walks this process's open descriptors through /proc. Entries whose names are not numbers are
  // skipped, and if /proc cannot be read, ec is set and the loop does nothing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    int accepting = 0;
    socklen_t len = sizeof accepting;
    sockaddr_in addr{};
    socklen_t alen = sizeof addr;
    // Only a listening IPv4 socket bound to this exact port is touched, so other servers in the
    // same process keep their backlog.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port)
      ::listen(fd, 1024);
  }
#endif
}

// HTTP header names ignore case, so "content-type" equals "Content-Type". Comparing lengths first
// avoids reading past the shorter view.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct CertFiles {
  std::string cert;
  std::string key;
};

// The certificate is set as its own issuer and subject, so a value such as "hash" is computed from
// its own key. X509_add_ext stores a copy, so the local extension is freed afterwards.
void add_ext(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertFiles make_cert() {
  // The serial is the process id, so certificates made by different processes differ.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test key generation failed");
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(process_id()));
  // Valid from an hour ago until two days ahead, so a small clock difference cannot make it not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  add_ext(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert, NID_subject_key_identifier, "hash");
  add_ext(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("test certificate signing failed");

  // One folder per process id, so parallel test processes never overwrite each other's key or
  // certificate.
  auto dir = std::filesystem::temp_directory_path() /
             ("kelvoran-test-tls-" + std::to_string(process_id()));
  std::filesystem::create_directories(dir);
  CertFiles files{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  FILE* f = std::fopen(files.cert.c_str(), "wb");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(files.key.c_str(), "wb");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// The function-local static makes the certificate once per process, even with threads. Every later
// call returns the same paths.
const CertFiles& cert_files() {
  static const CertFiles files = make_cert();
  // The folder goes when the process that made it ends, so a test run leaves
  // nothing behind; a forked child that exits leaves it to its parent.
  static const struct RemoveAtExit {
    std::filesystem::path dir;
    decltype(process_id()) owner;
    ~RemoveAtExit() {
      std::error_code ignored;
      if (process_id() == owner) std::filesystem::remove_all(dir, ignored);
    }
  } remove_at_exit{std::filesystem::path(files.cert).parent_path(), process_id()};
  return files;
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == path;
}

}  // namespace

// When a header repeats, the first value wins.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

TestServer::TestServer(bool tls, int port) : tls_(tls) {
  if (tls) {
    auto& files = cert_files();
    server_ = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // 48 workers let many connections stay held (for example by hang routes) while other requests
  // are still served.
  server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
  // A count of 1 closes each connection after one request, unless set_keep_alive turns reuse on.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(1);
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // Every method uses a catch-all pattern that leads to dispatch, so matching is done against
  // routes_ and not by httplib.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  server_->Options(".*", handler);
  // A fixed port throws if it is taken. Otherwise the system picks a free port.
  if (port > 0) {
    if (!server_->bind_to_port("127.0.0.1", port))
      throw std::runtime_error("test server could not bind port " + std::to_string(port));
    port_ = port;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
  }
  // The backlog is raised before the listener thread starts accepting.
  raise_listen_backlog(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the listener runs would be lost and the join would hang.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() { stop(); }

std::string TestServer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// 100000 lets one connection serve every request of a test, and 1 closes it after each request.
void TestServer::set_keep_alive(bool on) {
  server_->set_keep_alive_max_count(on ? 100000 : 1);
}

// The flag, checked under the mutex, makes stop run once, so a later call or the destructor
// returns at once. Naps are woken first, then the server stops, then the thread is joined, so no
// handler keeps the join waiting.
void TestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  stopping_.store(true);
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Waits up to d, but returns early once stopping_ is set.
void TestServer::nap(std::chrono::milliseconds d) const {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

// Later routes take precedence, because dispatch searches from the back.
void TestServer::on(std::string method, std::string path, Handler handler, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::move(path), std::move(handler), delay});
}

void TestServer::reply(std::string method, std::string path, int status, std::string body,
                       std::string content_type, std::chrono::milliseconds delay) {
  on(std::move(method), std::move(path),
     [status, body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                              httplib::Response& res) {
       res.status = status;
       res.set_content(body, content_type);
     },
     delay);
}

// Holds the request for up to 60 s, or until stop begins, then answers 503.
void TestServer::hang(std::string method, std::string path) {
  on(std::move(method), std::move(path), [this](const httplib::Request&, httplib::Response& res) {
    nap(std::chrono::seconds(60));
    res.status = 503;
  });
}

void TestServer::slow_body(std::string method, std::string path, std::string body, size_t chunk,
                           std::chrono::milliseconds pause, std::optional<size_t> stall_after) {
  // The body lives behind a shared_ptr, so both closures and every response share one copy.
  auto shared = std::make_shared<std::string>(std::move(body));
  on(std::move(method), std::move(path),
     [this, shared, chunk, pause, stall_after](const httplib::Request&, httplib::Response& res) {
       res.status = 200;
       res.set_content_provider(shared->size(), "application/octet-stream",
                                [this, shared, chunk, pause, stall_after](size_t offset, size_t length,
                                                                          httplib::DataSink& sink) {
                                  // Each call naps for pause, then writes at most chunk bytes,
                                  // never crossing stall_after. With 10 bytes, chunk 4 and
                                  // stall_after 6, the calls write bytes 0–4, then 4–6 (capped to
                                  // 2), and at offset 6 the call naps until stop and then aborts.
                                  if (stall_after && offset >= *stall_after) {
                                    nap(std::chrono::seconds(60));
                                    return false;
                                  }
                                  nap(pause);
                                  if (stopping()) return false;
                                  size_t n = std::min(chunk, length);
                                  if (stall_after) n = std::min(n, *stall_after - offset);
                                  return sink.write(shared->data() + offset, n);
                                });
     });
}

void TestServer::no_content_length(std::string method, std::string path, std::string body) {
  auto shared = std::make_shared<std::string>(std::move(body));
  on(std::move(method), std::move(path), [shared](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // No length is declared. The first call writes the whole body, and done() ends the response;
    // an empty body sends nothing before done().
    res.set_content_provider("application/json", [shared](size_t offset, httplib::DataSink& sink) {
      if (offset == 0 && !shared->empty() && !sink.write(shared->data(), shared->size())) return false;
      sink.done();
      return true;
    });
  });
}

void TestServer::endless_body(std::string method, std::string path) {
  on(std::move(method), std::move(path), [this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // Each call naps 1 ms, then writes 16 KiB of spaces and adds them to endless_sent_. This goes
    // on until the client stops reading or stop begins.
    res.set_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
      static const std::string filler(16 * 1024, ' ');
      if (stopping()) return false;
      nap(std::chrono::milliseconds(1));
      if (!sink.write(filler.data(), filler.size())) return false;
      endless_sent_ += filler.size();
      return true;
    });
  });
}

// Declares promised bytes but holds only body. With 100 bytes and promised 1000, the first call
// writes all 100, and the call at offset 100 returns false, so the response ends short.
void TestServer::short_body(std::string method, std::string path, std::string body, size_t promised) {
  auto shared = std::make_shared<std::string>(std::move(body));
  on(std::move(method), std::move(path), [shared, promised](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(promised, "application/octet-stream",
                             [shared](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= shared->size()) return false;  // closes the connection
                               return sink.write(shared->data() + offset, shared->size() - offset);
                             });
  });
}

void TestServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  // The loop raises max_in_flight_ to this count unless another thread already recorded a higher
  // one. A failed compare_exchange_weak reloads prev, so the loop ends once prev is at least now.
  int now = in_flight_.fetch_add(1) + 1;
  int prev = max_in_flight_.load();
  while (now > prev && !max_in_flight_.compare_exchange_weak(prev, now)) {
  }
  // The request is logged before its handler runs, so a hanging request already shows in the log.
  LoggedRequest entry{req.method, req.path, req.target, {}, req.body};
  for (auto& [n, v] : req.headers) entry.headers.emplace_back(n, v);
  std::optional<Route> route;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
    // Searches from the newest route. Method "*" matches any method, and HEAD also matches GET
    // routes.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if ((it->method == "*" || it->method == req.method ||
           (req.method == "HEAD" && it->method == "GET")) &&
          path_matches(it->path, req.path)) {
        // The route is copied out, so the handler and its delay run without the mutex, and other
        // requests and on() calls go on meanwhile.
        route = *it;
        break;
      }
    }
  }
  if (route) {
    // The delay uses nap, so it ends early when stop begins.
    if (route->delay.count() > 0) nap(route->delay);
    route->handler(req, res);
  } else {
    res.status = 404;
    res.set_content("no route", "text/plain");
  }
  in_flight_.fetch_sub(1);
}

// Returns a copy, so callers can read it while requests keep arriving.
std::vector<LoggedRequest> TestServer::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Compares req.path, which excludes the query string, so "/a?x=1" counts as "/a".
size_t TestServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](auto& e) { return e.path == path; }));
}

void TestServer::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Clients trust the self-signed test certificate through this file.
std::string TestServer::ca_file() { return cert_files().cert; }

int TestServer::closed_port() {
  // Bound but never listening, then closed: connects are refused.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.open(asio::ip::tcp::v4());
  socket.bind({asio::ip::address_v4::loopback(), 0});
  // Binding to port 0 lets the system choose, and the chosen port is read back from the socket.
  const int port = socket.local_endpoint().port();
  socket.close();
  return port;
}

std::string TestServer::refused_base() { return "http://127.0.0.1:" + std::to_string(closed_port()); }

// Starts from the defaults and sends every remote base to a port that refuses connections, so a
// test reaches only servers it sets up itself. Short timeouts keep failures quick, the CA file
// trusts the test certificate, and the proxy is cleared.
NetConfig loopback_net_config() {
  NetConfig c = default_net_config();
  std::string refused = TestServer::refused_base();
  c.gateway_bases = {refused, refused};
  c.site_bases = {refused, refused};
  c.storage_site_base = refused;
  c.modrinth_api_base = refused;
  c.game_server_host = "127.0.0.1";
  c.probe_connect_timeout = std::chrono::milliseconds(2000);
  c.probe_total_timeout = std::chrono::milliseconds(3000);
  c.api_total_timeout = std::chrono::milliseconds(3000);
  c.skin_total_timeout = std::chrono::milliseconds(3000);
  c.server_status_timeout = std::chrono::milliseconds(3000);
  c.file_store_connect_timeout = std::chrono::milliseconds(3000);
  c.site_connect_timeout = std::chrono::milliseconds(2000);
  c.site_total_timeout = std::chrono::milliseconds(3000);
  c.catalogue_total_timeout = std::chrono::milliseconds(3000);
  c.ca_file = TestServer::ca_file();
  c.proxy = "";
  return c;
}

}  // namespace kelvoran::test
