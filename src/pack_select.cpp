// The one place where a pack becomes the selected pack.
#include "launcher_app.hpp"

#include "core/settings.hpp"

namespace kelvoran {

bool LauncherApp::select_pack(std::string_view pack_id) {
  std::size_t found = packs.size();
  for (std::size_t i = 0; i < packs.size(); ++i)
    if (packs[i].name == pack_id) {
      found = i;
      break;
    }
  if (found == packs.size() || found == selected_pack_index) return false;

  selected_pack_index = found;
  settings.selected_profile = std::string(pack_id);
  // The selection stands in memory when the save fails.
  (void)save_settings(settings);

  // Hook: on the mods page the pack's mods folder is scanned again through
  // ensure_pack_state(force) once the per-pack state lands.

  // The status card shows nothing until the new server answers.
  server_players.second = 0;
  ping_ms.reset();
  // Hook: spawn_server_status(*this) once the status starter lands.
  return true;
}

}  // namespace kelvoran
