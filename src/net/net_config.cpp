/*
 * Keeps the process-wide network configuration as an immutable record behind a shared pointer,
 * guarded by one mutex. Readers copy the pointer under the lock, so a snapshot stays valid after a
 * later replacement, and a replacement reaches only snapshots taken after it.
 */
#include "net/net_config.hpp"

#include <mutex>

namespace kelvoran {
namespace {

std::mutex& config_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

// Never destroyed: requests may still start while the process exits.
std::shared_ptr<const NetConfig>& config_slot() {
  static auto& slot = *new std::shared_ptr<const NetConfig>(std::make_shared<const NetConfig>(default_net_config()));
  return slot;
}

}  // namespace

NetConfig default_net_config() {
  NetConfig c;
  c.gateway_bases = {KL_GATEWAY_PRIMARY, KL_GATEWAY_SECONDARY};
  c.site_bases = {KL_SITE_MAIN, KL_SITE_EU};
  c.storage_site_base = KL_STORAGE_SITE;
  c.modrinth_api_base = KL_MODRINTH_API_BASE;
  c.game_server_host = KL_GAME_SERVER_HOST;
  return c;
}

std::shared_ptr<const NetConfig> net_config() {
  std::lock_guard lock(config_mutex());
  return config_slot();
}

void set_net_config(NetConfig config) {
  // Built before the lock is taken, so copying and allocating never hold it.
  auto next = std::make_shared<const NetConfig>(std::move(config));
  std::lock_guard lock(config_mutex());
  config_slot() = std::move(next);
}

}  // namespace kelvoran
