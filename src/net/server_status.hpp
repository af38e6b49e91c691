// The game server's status from the web site: the server list answer, the pick
// of one server, and the task that reports it.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"
#include "util/json_read.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view SERVERS_PATH = "/api/servers";
inline constexpr std::string_view STATUS_FAILED_TEXT = "Не удалось получить TPS: {}";

// The site's server list answer: the list under "servers", or an array whose
// only element is the list.
struct SiteServersResponse {
  std::vector<ServerStatusDto> servers;
};

// What one site answer gave.
struct StatusAnswer {
  std::optional<ServerStatus> status;  // a server was found
  std::optional<std::string> failure;  // the answer could not be read
  // Neither: the list was empty.
};

// Reads one answer body, whatever its HTTP status: a single server's status
// (read leniently) or a server list from which one server is picked.
StatusAnswer read_status_answer(std::string_view body, const std::optional<std::string>& server_name);

// The first server whose lower-cased name contains the trimmed, lower-cased
// name; else the first online one; else the first. The list is not empty.
const ServerStatusDto& pick_server(const std::vector<ServerStatusDto>& servers,
                                   const std::optional<std::string>& server_name);

// The addresses asked, in order: the trimmed status address when given, then
// "/api/servers" on both site bases in mirror order (the flag read now) and on
// the storage host.
std::vector<std::string> status_addresses(const std::optional<std::string>& status_url);

// Asks the addresses in order, each request bounded by the status time-out;
// the first answer with a server gives the status. Fails with
// STATUS_FAILED_TEXT and the last failure; every answer empty gives the
// default status ("Kelvoran", 0 of 300, TPS 20).
Task<std::expected<ServerStatus, std::string>> fetch_server_status(HttpClient client,
                                                                   std::optional<std::string> status_url,
                                                                   std::optional<std::string> server_name);

// The task: ServerStatusLoaded on a status; nothing on a failure. One runs at a
// time: asked for while one runs, it waits (the newest request only) and runs
// when the running one ends.
Task<void> load_server_list(ApiClient api, std::optional<std::string> status_url,
                            std::optional<std::string> server_name, EventSender tx);

}  // namespace kelvoran

template <>
struct kelvoran::json::Record<kelvoran::ServerStatusDto> {
  static constexpr std::string_view name = "ServerStatusDto";
  static auto fields() {
    using S = kelvoran::ServerStatusDto;
    return std::tuple(json::field("name", &S::name), json::field("address", &S::address),
                      json::field("online", &S::online), json::field("players", &S::players),
                      json::field("max_players", &S::max_players), json::field("tps", &S::tps));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::SiteServersResponse> {
  static constexpr std::string_view name = "SiteServersResponse";
  static auto fields() { return std::tuple(json::defaulted("servers", &kelvoran::SiteServersResponse::servers)); }
};
