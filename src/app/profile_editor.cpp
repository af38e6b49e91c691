#include "app/profile_editor.hpp"

#include "app/design/ui_memory.hpp"
#include "launcher_app.hpp"

namespace kelvoran::ui {
namespace {

struct ShownPage {
  Page page = Page::Library;
  bool seen = false;
};

}  // namespace

void drop_pending_skin(LauncherApp& app) { (void)app; }

void note_page_shown(LauncherApp& app) {
  constexpr ImGuiID SLOT = 0x9a9e5ee1u;  // any fixed id: one record per context
  ShownPage& shown = ui_memory().get_or<ShownPage>(SLOT);
  if (shown.seen && shown.page != app.page && (shown.page == Page::ProfileEditor || app.page == Page::ProfileEditor))
    drop_pending_skin(app);
  shown = ShownPage{app.page, true};
}

const Texture* preview_head_texture(const LauncherApp& app) {
  (void)app;
  return nullptr;
}

}  // namespace kelvoran::ui
