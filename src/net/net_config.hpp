// Network configuration: every base address, the time-outs of each kind of
// client, and the transport overrides. Built-in values come from the build;
// tests replace the whole record at run time (loopback bases on ephemeral
// ports, short time-outs, their own CA file, no proxy).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvoran {

struct NetConfig {
  // Scheme and host (and port), no trailing slash.
  std::array<std::string, 2> gateway_bases;  // primary, EU mirror
  std::array<std::string, 2> site_bases;     // main site, EU site
  std::string storage_site_base;
  std::string modrinth_api_base;  // the public mod catalogue, version 2
  std::string game_server_host;
  uint16_t game_server_port = 25546;

  // Time-outs per kind of client.
  std::chrono::milliseconds probe_connect_timeout{5000};
  std::chrono::milliseconds probe_total_timeout{10000};
  std::chrono::milliseconds api_total_timeout{10000};
  std::chrono::milliseconds skin_total_timeout{6000};
  std::chrono::milliseconds server_status_timeout{4000};
  std::chrono::milliseconds file_store_connect_timeout{15000};
  // Site requests that would otherwise have none.
  std::chrono::milliseconds site_connect_timeout{5000};
  std::chrono::milliseconds site_total_timeout{15000};
  // Each mod catalogue request as a whole, icons included.
  std::chrono::milliseconds catalogue_total_timeout{20000};
  // The self-update's download: after the grace it must keep up this average rate, so a
  // build of N bytes has at most grace + N / rate (a 50 MB build: about 25 minutes).
  std::chrono::milliseconds update_rate_grace{30000};
  std::uint64_t update_min_average_rate = 32 * 1024;
  // Each file-store download and the base package: after the grace, a minute that brings less
  // than this average rate ends it. Set for players on slow links; a trickle is what it stops.
  std::chrono::milliseconds file_store_rate_grace{30000};
  std::chrono::milliseconds file_store_rate_window{60000};
  std::uint64_t file_store_min_average_rate = 1024;

  // Extra trusted certificates (PEM file); empty: the system store only.
  std::string ca_file;
  // None: the proxy environment variables apply. Empty text: no proxy at all.
  std::optional<std::string> proxy;
};

// The built-in configuration of this build.
NetConfig default_net_config();

// The configuration in force (a snapshot; cheap to take).
std::shared_ptr<const NetConfig> net_config();

// Replaces the configuration for every later request (tests).
void set_net_config(NetConfig config);

}  // namespace kelvoran
