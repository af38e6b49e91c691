/*
 * Draws the profile editor page and carries out what its buttons ask for. draw_profile_page lays
 * out a fixed-size card centred in the content area: a header with the head and breadcrumb, a side
 * column with the back button, the turnable skin figure, and a text column of help and buttons. It
 * returns at most one ProfileAction, which the caller passes to apply_profile_action. The shared
 * state lives in LauncherApp: a PNG picked but not yet applied (pending_skin), the saved preview
 * skin, a status message with an error flag, and whether a refresh is running. note_page_shown
 * drops the unapplied PNG whenever the page moves into or out of the editor.
 */
#include "app/profile_editor.hpp"

#include "app/account_page.hpp"
#include "app/design/interaction.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/skin_view.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/file_dialog.hpp"
#include "platform/replace_file.hpp"
#include "platform/shell_open.hpp"
#include "launcher/starters.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace kelvoran::ui {
namespace {

constexpr std::string_view BREADCRUMB_TEMPLATE = "{}  /  Редактирование профиля";
constexpr std::string_view SKIN_ROW_LABEL = "Скин Minecraft";
constexpr std::string_view BACK_LABEL = "‹ К профилю";
constexpr std::string_view PREVIEW_HELP =
    "Выберите PNG размером 64 × 64. Скин Quenby сохраняется на этом устройстве.";
constexpr std::string_view ACCOUNT_HELP =
    "Загрузите скин в личном кабинете Kelvoran и обновите предпросмотр здесь. Можно сначала примерить PNG размером "
    "64 × 64.";
constexpr std::string_view PICK_LABEL = "Выбрать PNG";
constexpr std::string_view APPLY_LABEL = "Применить для Quenby";
constexpr std::string_view SITE_LABEL = "Сменить скин на сайте";
constexpr std::string_view REFRESHING_LABEL = "Загрузка скина…";
constexpr std::string_view REFRESH_LABEL = "Обновить скин с сайта";
constexpr std::string_view SITE_FAILED_TEXT = "Не удалось открыть сайт Kelvoran.";
constexpr std::string_view SAVED_TEXT = "Скин Quenby сохранён.";
constexpr std::string_view SAVE_FAILED_TEXT = "Не удалось сохранить скин.";
constexpr std::string_view DIALOG_TITLE = "Выбор скина";
constexpr std::string_view PNG_FILTER = "PNG";
constexpr std::string_view PROFILE_PATH = "/profile";
constexpr Color32 ERROR_TEXT = Color32::hex(0xFF8080);

// The page at the previous note_page_shown call in this context; seen stays false until the first
// call, so that call never drops anything.
struct ShownPage {
  Page page = Page::Library;
  bool seen = false;
};

// The 3D figure in its box: drag to turn, wheel to zoom.
void draw_skin_preview(LauncherApp& app, Rect box, Color32 fill) {
  ImGui::SetCursorScreenPos(box.min);
  if (ImGui::BeginChild("skin-preview", ImVec2(box.width(), box.height()), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(box.min, box.max, to_imgui(fill));
    ImGui::SetCursorScreenPos(box.min);
    // An invisible button over the whole box catches hover and drags; while it is held, each
    // frame's mouse delta turns the model.
    ImGui::InvisibleButton("skin-figure", ImVec2(box.width(), box.height()));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    if (hovered) ImGui::SetItemUsingMouseWheel();  // the wheel zooms here instead of scrolling the page
    ui_memory().log_widget(WidgetLogEntry{ImGui::GetItemID(), WidgetKind::Other, "skin-figure", box.min, box.max,
                                          true, false});
    SkinModel& model = shown_skin_model(app);
    const auto now = app.clock.monotonic();
    const ImGuiIO& io = ImGui::GetIO();
    if (active) drag_skin(model, io.MouseDelta.x, io.MouseDelta.y, now);
    // Wheel notches are scaled by SCROLL_POINTS_PER_LINE before zooming.
    if (hovered && io.MouseWheel != 0.f) zoom_skin(model, io.MouseWheel * SCROLL_POINTS_PER_LINE, now);
    paint_skin_figure(dl, box.min, box.max, model);
  }
  ImGui::EndChild();
}

// Later buttons overwrite earlier ones, so if several report a click in one frame the last one
// wins. Apply needs a picked PNG and the site button needs a saved account. While a refresh runs,
// its button is disabled and shows a different label.
std::optional<ProfileAction> draw_text_column(const LauncherApp& app, Rect area, Color32 accent) {
  std::optional<ProfileAction> action;
  const ThemePalette& p = current_palette();
  ImGui::SetCursorScreenPos(area.min);
  if (ImGui::BeginChild("skin-text", ImVec2(area.width(), area.height()), false)) {
    const std::string_view seven = game_font_name(GameFont::Seven);
    wrapped_text_label(app.preview_mode ? PREVIEW_HELP : ACCOUNT_HELP, seven, 14.f, p.text,
                       ImGui::GetContentRegionAvail().x, SIZE_MAX, false);
    ImGui::Dummy(ImVec2(0.f, 12.f));
    if (plain_minecraft_button(PICK_LABEL, true, accent)) action = ProfileAction::PickPng;
    if (app.pending_skin)
      wrapped_text_label(app.pending_skin->file_name, seven, 12.f, p.text_muted, ImGui::GetContentRegionAvail().x,
                         SIZE_MAX, false);
    if (app.preview_mode) {
      ImGui::Dummy(ImVec2(0.f, 6.f));
      if (plain_minecraft_button(APPLY_LABEL, app.pending_skin.has_value(), accent)) action = ProfileAction::ApplyPreview;
    } else {
      if (plain_minecraft_button(SITE_LABEL, app.settings.saved_user.has_value(), accent))
        action = ProfileAction::OpenSite;
      if (plain_minecraft_button(app.skin_refreshing ? REFRESHING_LABEL : REFRESH_LABEL, !app.skin_refreshing, accent))
        action = ProfileAction::Refresh;
    }
    if (app.skin_message) {
      ImGui::Dummy(ImVec2(0.f, 5.f));
      // The message's second member marks an error: errors are shown in ERROR_TEXT, other messages
      // in the accent colour.
      wrapped_text_label(app.skin_message->first, seven, 13.f, app.skin_message->second ? ERROR_TEXT : accent,
                         ImGui::GetContentRegionAvail().x, SIZE_MAX, false);
    }
  }
  ImGui::EndChild();
  return action;
}

void pick_png(LauncherApp& app, FrameServices& services) {
  // Without a dialog or a toolkit to load textures with, picking does nothing and sets no message.
  if (!services.dialog || !services.toolkit) return;
  platform::OpenFileRequest request;
  request.title = std::string(DIALOG_TITLE);
  request.filters = {platform::FileFilter{std::string(PNG_FILTER), {"png"}}};
  const platform::DialogAnswer answer = services.dialog->open_file(request);
  // The answer has three outcomes: an error (shown as a message), an empty value (cancelled) or a
  // path.
  if (!answer) {
    app.skin_message = std::pair{answer.error().text, true};
    return;
  }
  if (!*answer) return;  // cancelled: nothing changes
  auto loaded = load_preview_skin(*services.toolkit, **answer);
  if (!loaded) {
    app.skin_message = std::pair{std::move(loaded.error()), true};
    return;
  }
  // A successful load replaces any earlier pending PNG and clears an old message.
  app.pending_skin = std::move(*loaded);
  app.skin_message.reset();
}

void apply_preview(LauncherApp& app) {
  if (!app.pending_skin) return;
  // The pending skin leaves pending_skin before the save; success makes it the saved preview skin,
  // and failure returns it.
  PreviewSkin skin = std::move(*app.pending_skin);
  app.pending_skin.reset();
  if (save_preview_skin_file(preview_skin_path(), skin.png)) {
    app.preview_skin = std::move(skin);
    app.skin_message = std::pair{std::string(SAVED_TEXT), false};
  } else {
    app.pending_skin = std::move(skin);  // kept for another try
    app.skin_message = std::pair{std::string(SAVE_FAILED_TEXT), true};
  }
}

}  // namespace

void drop_pending_skin(LauncherApp& app) { app.pending_skin.reset(); }

void note_page_shown(LauncherApp& app) {
  constexpr ImGuiID SLOT = 0x9a9e5ee1u;  // any fixed id: one record per context
  ShownPage& shown = ui_memory().get_or<ShownPage>(SLOT);
  // Drops only when the page changed and either the old or the new page is the editor: Library to
  // ProfileEditor or back drops it, Library to another page does not.
  if (shown.seen && shown.page != app.page && (shown.page == Page::ProfileEditor || app.page == Page::ProfileEditor))
    drop_pending_skin(app);
  shown = ShownPage{app.page, true};
}

const Texture* preview_head_texture(const LauncherApp& app) {
  // Null when there is no saved preview skin or its head texture tests false.
  return app.preview_skin && app.preview_skin->head_texture ? &app.preview_skin->head_texture : nullptr;
}

SkinModel& shown_skin_model(LauncherApp& app) {
  // A picked but unapplied PNG is shown first in either mode. After that, preview mode shows the
  // saved preview skin or else the default, and the other mode shows the account's view.
  if (app.pending_skin) return app.pending_skin->model;
  if (app.preview_mode) return app.preview_skin ? app.preview_skin->model : app.default_skin_view;
  return app.account_skin_view.model;
}

std::string profile_breadcrumb(const LauncherApp& app) {
  // Preview mode always uses the preview nickname; otherwise the saved account's name is used, or
  // the guest name when no account is saved.
  std::string name = app.preview_mode            ? std::string(PREVIEW_NICKNAME)
                     : app.settings.saved_user ? app.settings.saved_user->name
                                               : std::string(GUEST_NAME);
  return fmt::format(fmt::runtime(BREADCRUMB_TEMPLATE), name);
}

std::expected<void, std::string> save_preview_skin_file(const std::filesystem::path& target,
                                                        std::span<const std::uint8_t> png) {
  std::error_code ec;
  // A bare file name has no parent folder to create; either failure gives the same
  // SAVE_FAILED_TEXT.
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(std::string(SAVE_FAILED_TEXT));
  }
  // The PNG bytes go to replace_file unchanged, only viewed as chars.
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (!platform::replace_file(target, bytes)) return std::unexpected(std::string(SAVE_FAILED_TEXT));
  return {};
}

std::optional<ProfileAction> draw_profile_page(LauncherApp& app, Rect content, float Wd,
                                               const ProfilePageColours& colours, Color32 accent, bool& back) {
  std::optional<ProfileAction> action;
  // A content rectangle that usable_rect rejects draws nothing and returns no action; `back` is
  // only ever set to true here, never cleared.
  if (!usable_rect(content.min, content.max)) return action;
  ImGui::SetCursorScreenPos(content.min);
  if (ImGui::BeginChild("profile-page", ImVec2(content.width(), content.height()), false)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::Dummy(ImVec2(1.f, 28.f));
    const ImVec2 region = ImGui::GetCursorScreenPos();
    // Reserves the card's 462-point height in the child so its scroll range covers the card, which
    // is painted at offsets from `region`.
    ImGui::Dummy(ImVec2(content.width(), 462.f));
    // The card is Wd wide and centred: with content 1000 wide and Wd 800, o is region.x plus 100.
    const float o = region.x + (content.width() - Wd) * 0.5f, h = region.y;
    dl->AddRectFilled(ImVec2(o, h), ImVec2(o + Wd, h + 76.f), to_imgui(colours.window));
    paint_player_head(app, dl, ImVec2(o + 14.f, h + 14.f), ImVec2(o + 62.f, h + 62.f), accent);
    const std::string crumb = profile_breadcrumb(app);
    paint_text_in_rect(dl, ImVec2(o + 77.f, h + 20.f), ImVec2(o + Wd - 33.f, h + 56.f), crumb, GameFont::Seven, 19.f,
                       colours.text);
    ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, crumb, ImVec2(o + 77.f, h + 20.f),
                                          ImVec2(o + Wd - 33.f, h + 56.f), true, false});
    dl->AddRectFilled(ImVec2(o, h + 90.f), ImVec2(o + 190.f, h + 460.f), to_imgui(colours.surface));
    dl->AddRectFilled(ImVec2(o, h + 146.f), ImVec2(o + 190.f, h + 184.f), to_imgui(colours.accent_soft));
    dl->AddRectFilled(ImVec2(o, h + 146.f), ImVec2(o + 3.f, h + 184.f), to_imgui(accent));
    paint_text_in_rect(dl, ImVec2(o + 14.f, h + 146.f), ImVec2(o + 179.f, h + 184.f), SKIN_ROW_LABEL, GameFont::Seven,
                       14.f, colours.text);
    if (animated_text_button(ImVec2(o + 10.f, h + 100.f), ImVec2(o + 180.f, h + 134.f), "back-to-player", BACK_LABEL,
                             accent))
      back = true;
    dl->AddRectFilled(ImVec2(o + 206.f, h + 90.f), ImVec2(o + Wd, h + 460.f), to_imgui(colours.window));
    paint_text_in_rect(dl, ImVec2(o + 224.f, h + 108.f), ImVec2(o + Wd - 14.f, h + 144.f), SKIN_ROW_LABEL,
                       GameFont::Ten, 24.f, colours.text);
    // The figure box spans x 224..414 and y 160..422 from the card origin; the text column starts
    // 18 points to its right.
    draw_skin_preview(app, Rect{ImVec2(o + 224.f, h + 160.f), ImVec2(o + 414.f, h + 422.f)}, colours.surface);
    action = draw_text_column(app, Rect{ImVec2(o + 432.f, h + 162.f), ImVec2(o + Wd - 19.f, h + 442.f)}, accent);
    // The preview and text-column children move the cursor, so it is set back below the reserved
    // block before the 20-point bottom padding.
    ImGui::SetCursorScreenPos(ImVec2(region.x, h + 462.f + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(1.f, 20.f));
  }
  ImGui::EndChild();
  return action;
}

void apply_profile_action(LauncherApp& app, FrameServices& services, ProfileAction action) {
  switch (action) {
    case ProfileAction::PickPng: pick_png(app, services); break;
    case ProfileAction::ApplyPreview: apply_preview(app); break;
    case ProfileAction::OpenSite:
      // Only a failure to open the address sets a message; success leaves any old message as it
      // is.
      if (!services.shell.open_address(site_address(PROFILE_PATH)))
        app.skin_message = std::pair{std::string(SITE_FAILED_TEXT), true};
      break;
    case ProfileAction::Refresh:
      // A refresh first drops any picked PNG, which would otherwise stay the model shown, and
      // clears the message.
      drop_pending_skin(app);
      app.skin_message.reset();
      start_skin_refresh(app);  // nothing more without a remembered account
      break;
  }
}

}  // namespace kelvoran::ui
