// The game server's latency: how long a TCP connect to it takes, name lookup
// included. Nothing is sent over the connection.
#pragma once

#include "core/events.hpp"
#include "core/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvoran {

// Whole milliseconds from before the name lookup of host:port to the first
// established connection (addresses tried in the resolver's order, each
// attempt bounded by `attempt_timeout`); none when no address connects.
Task<std::optional<uint64_t>> measure_ping_to(std::string host, uint16_t port,
                                              std::chrono::milliseconds attempt_timeout);

// The same for the built-in game server (NetConfig), attempts bounded by the
// site connect time-out.
Task<std::optional<uint64_t>> measure_ping();

// The task: ServerPing with the figure; nothing when the server is unreachable.
Task<void> ping_server(EventSender tx);

}  // namespace kelvoran
