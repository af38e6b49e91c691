// The one place where a pack becomes the selected pack.
#include "launcher/launcher_app.hpp"

#include "core/settings.hpp"
#include "launcher/pack_state.hpp"
#include "launcher/starters.hpp"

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

  // On the mods page the list shows the new pack's mods, scanned afresh.
  if (page == Page::Mods) ensure_pack_state(*this, packs[found].name, true);

  // The status card shows nothing until the new server answers.
  server_players.second = 0;
  ping_ms.reset();
  spawn_server_status(*this);
  return true;
}

}  // namespace kelvoran
