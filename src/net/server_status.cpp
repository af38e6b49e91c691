/*
 * Fetches the game server's status from a configured address or the site's server lists and
 * reports it as an event. fetch_server_status tries the addresses in order. read_status_answer
 * reads each body either as one server's bare status object or as a list from which pick_server
 * chooses one. load_server_list wraps the fetch so that one refresh runs at a time. The shared
 * RefreshTurns record, guarded by its mutex, holds the running flag and at most one waiting
 * request, which the running task takes over.
 */
#include "net/server_status.hpp"

#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/json_value.hpp"
#include "net/net_config.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>

#include <mutex>

namespace kelvoran {
namespace {

constexpr std::string_view SINGLE_SERVER_NAME = "Server";
constexpr std::string_view DEFAULT_SERVER_NAME = "Kelvoran";
constexpr double DEFAULT_TPS = 20.0;
constexpr uint32_t DEFAULT_PLAYERS = 0;
constexpr uint32_t DEFAULT_MAX_PLAYERS = 300;
// A server list is a few hundred bytes a server.
constexpr uint64_t STATUS_MAX_ANSWER_BYTES = 256 * 1024;

// One refresh runs at a time: a new one is asked for every few seconds, and one still
// waiting on its time-outs must not be joined by another. A request made meanwhile
// is kept (the newest only, so the selection it carries is the latest) and run next.
struct StatusRequest {
  ApiClient api;
  std::optional<std::string> status_url;
  std::optional<std::string> server_name;
  EventSender tx;
};
struct RefreshTurns {
  std::mutex mutex;
  bool running = false;
  std::optional<StatusRequest> waiting;
};
RefreshTurns& refresh_turns() {
  static auto* turns = new RefreshTurns;  // never destroyed: a task may still hold its turn at exit
  return *turns;
}

// A non-negative JSON integer reduced to its low 32 bits.
std::optional<uint32_t> lenient_count(const std::optional<json::Cursor>& n) {
  // Negative, fractional and non-numeric values give nothing so the caller's default applies; e.g.
  // 2^32 + 5 reads as 5.
  if (!n || n->kind() != json::Kind::Unsigned) return std::nullopt;
  return static_cast<uint32_t>(n->take_unsigned());
}

// Any JSON number is read as a double; strings, booleans and null give nothing, so "tps": "20"
// falls back to the default.
std::optional<double> lenient_number(const std::optional<json::Cursor>& n) {
  if (!n) return std::nullopt;
  switch (n->kind()) {
    case json::Kind::Float:
    case json::Kind::Signed:
    case json::Kind::Unsigned: return n->take_float();
    default: return std::nullopt;
  }
}

// One server's own status object: read field by field, each with its default.
ServerStatus single_server(const json::Cursor& object) {
  ServerStatus s;
  const auto name = member_of(object, "name");
  // A missing or non-string name becomes "Server", distinct from the "Kelvoran" of the no-answer
  // default.
  s.name = name && name->kind() == json::Kind::String ? name->take_string() : std::string(SINGLE_SERVER_NAME);
  s.players = lenient_count(member_of(object, "players")).value_or(DEFAULT_PLAYERS);
  s.max_players = lenient_count(member_of(object, "max_players")).value_or(DEFAULT_MAX_PLAYERS);
  s.tps = lenient_number(member_of(object, "tps")).value_or(DEFAULT_TPS);
  return s;
}

ServerStatus status_of(const ServerStatusDto& server) {
  return ServerStatus{server.name, server.tps.value_or(DEFAULT_TPS), server.players.value_or(DEFAULT_PLAYERS),
                      server.max_players.value_or(DEFAULT_MAX_PLAYERS)};
}

}  // namespace

const ServerStatusDto& pick_server(const std::vector<ServerStatusDto>& servers,
                                   const std::optional<std::string>& server_name) {
  if (server_name) {
    // A name that trims to nothing is ignored and falls through to the online check; " Alpha "
    // matches a server named "Kelvoran ALPHA".
    const std::string wanted = unicode_lower(trim_unicode_white_space(*server_name));
    if (!wanted.empty()) {
      for (const ServerStatusDto& s : servers)
        if (unicode_lower(s.name).find(wanted) != std::string::npos) return s;
    }
  }
  for (const ServerStatusDto& s : servers)
    if (s.online) return s;
  // Reached when no name matched and no server is online; front needs the non-empty list that
  // read_status_answer ensures.
  return servers.front();
}

StatusAnswer read_status_answer(std::string_view body, const std::optional<std::string>& server_name) {
  auto doc = parse_json_value(body);
  if (!doc) return {std::nullopt, std::move(doc.error())};
  const json::Cursor& root = *doc;
  // A bare status object has no "servers" member and at least one of tps, online or players. So
  // {"tps":19.5} is read as one server, while {"servers":[]} goes to the list reader.
  if (root.kind() == json::Kind::Object && !member_of(root, "servers") &&
      (member_of(root, "tps") || member_of(root, "online") || member_of(root, "players"))) {
    return {single_server(root), std::nullopt};
  }
  auto answer = json::read_value<SiteServersResponse>(root);
  if (!answer) return {std::nullopt, std::move(answer.error())};
  // An empty list is neither a status nor a failure, so the fetch moves on without recording an
  // error.
  if (answer->servers.empty()) return {};
  return {status_of(pick_server(answer->servers, server_name)), std::nullopt};
}

std::vector<std::string> status_addresses(const std::optional<std::string>& status_url) {
  std::vector<std::string> out;
  if (status_url) {
    std::string_view trimmed = trim_unicode_white_space(*status_url);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  for (const std::string& base : site_bases_with_storage()) out.push_back(base + std::string(SERVERS_PATH));
  return out;
}

Task<std::expected<ServerStatus, std::string>> fetch_server_status(HttpClient client,
                                                                   std::optional<std::string> status_url,
                                                                   std::optional<std::string> server_name) {
  co_await select_gateway();
  std::vector<std::string> addresses = status_addresses(status_url);

  const auto timeout = net_config()->server_status_timeout;
  // The client is taken by value, so this body limit applies to this fetch only.
  client.max_body_bytes = STATUS_MAX_ANSWER_BYTES;
  std::string last_failure;
  for (std::string& address : addresses) {
    HttpRequest request;
    request.url = std::move(address);
    request.total_timeout = timeout;
    HttpResult result = co_await client.send(std::move(request));
    // Transport and body errors are remembered and the next address is tried; only the latest
    // survives into the failure text.
    if (!result) {
      last_failure = result.error().description;
      continue;
    }
    if (result->body_error) {
      last_failure = result->body_error->description;
      continue;
    }
    StatusAnswer answer = read_status_answer(result->body, server_name);
    if (answer.status) co_return std::move(*answer.status);
    if (answer.failure) last_failure = std::move(*answer.failure);
  }
  // Any recorded failure wins over empty lists; with none recorded, e.g. when every address gave
  // an empty list, the fixed default status is returned.
  if (!last_failure.empty()) co_return std::unexpected(fmt::format(fmt::runtime(STATUS_FAILED_TEXT), last_failure));
  co_return ServerStatus{std::string(DEFAULT_SERVER_NAME), DEFAULT_TPS, DEFAULT_PLAYERS, DEFAULT_MAX_PLAYERS};
}

Task<void> load_server_list(ApiClient api, std::optional<std::string> status_url,
                            std::optional<std::string> server_name, EventSender tx) {
  RefreshTurns& turns = refresh_turns();
  StatusRequest request{std::move(api), std::move(status_url), std::move(server_name), std::move(tx)};
  {
    std::lock_guard lock(turns.mutex);
    // A refresh is running: this request replaces any earlier waiting one and returns at once, for
    // the running task to pick up.
    if (turns.running) {
      turns.waiting = std::move(request);
      co_return;
    }
    turns.running = true;
  }
  // A run that ends abnormally (the runtime stopping) gives the turn back.
  struct Turn {
    RefreshTurns& turns;
    bool held = true;
    ~Turn() {
      if (!held) return;
      std::lock_guard lock(turns.mutex);
      turns.running = false;
      turns.waiting.reset();
    }
  } turn{turns};
  for (;;) {
    // The address and name are moved out here and reassigned from the next waiting request before
    // they are read again.
    auto status = co_await fetch_server_status(request.api.client, std::move(request.status_url),
                                               std::move(request.server_name));
    if (status) {
      AppEvent event{
          event::ServerStatusLoaded{std::move(status->name), status->tps, status->players, status->max_players}};
      co_await request.tx.send(std::move(event));
    }
    // The lock is taken after the awaits, so nothing suspends while it is held. Checking waiting
    // and clearing running under one lock keeps a request from being stranded.
    std::lock_guard lock(turns.mutex);
    if (!turns.waiting) {
      turns.running = false;
      turn.held = false;
      co_return;
    }
    // Adopts the newest waiting request and loops while still holding the turn.
    request = std::move(*turns.waiting);
    turns.waiting.reset();
  }
}

}  // namespace kelvoran
