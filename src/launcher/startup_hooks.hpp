// The start-up steps that belong to the presentation toolkit: the embedded
// artwork and the skins. LauncherApp's constructor calls them at their place
// in the start-up order; the window layer supplies them. An empty hook skips
// its step, which leaves the fields it would fill at their defaults.
#pragma once

#include <functional>

namespace kelvoran {

class LauncherApp;
class ToolkitContext;

struct StartupHooks {
  using Step = std::function<void(LauncherApp&, ToolkitContext&)>;

  // The background picture "bg_artwork" into background_texture (none when it does not decode).
  Step background_artwork;
  // Preview mode only: the preview skin into preview_skin.
  Step preview_skin;
  // The effect slots and account_skin_view with the built-in default skin.
  Step skin_view;
  // The eight embedded pictures into their texture fields.
  Step artwork_textures;
  // skin_cache.png into account_skin_view and the head texture "skin_head_cached".
  Step cached_account_skin;
};

}  // namespace kelvoran
