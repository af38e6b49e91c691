#include "app/design/tooltip.hpp"

#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvoran::ui {
namespace {

constexpr std::string_view HOVER_KEY = "minecraft-tooltip-hover";
constexpr std::string_view SURFACE_KEY = "minecraft-tooltip-surface";
constexpr float REST_RADIUS = 3.f;
// ImGui 1.86 has one viewport, the main window.
constexpr ImGuiID VIEWPORT_ID = 0;

bool pointer_at_rest() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!ui_memory().window_focused() || !ImGui::IsMousePosValid()) return false;
  for (bool down : io.MouseDown)
    if (down) return false;
  return io.MouseDelta.x == 0.f && io.MouseDelta.y == 0.f;
}

}  // namespace

TooltipColours tooltip_colours() {
  const ThemePalette& p = current_palette();
  auto A = [&p](std::uint32_t rgb) { return p.adapt_colour(Color32::hex(rgb)); };
  bool neutral_dark = p.tint.kind == PaletteTint::Kind::Neutral && !p.is_light;
  return {neutral_dark ? Color32::hex(0x5cf2f4) : p.accent, A(0xcfccd9), A(0x110817), A(0x0a040f), A(0x652ea5),
          A(0x2b124a)};
}

TooltipPlacement place_tooltip(ImVec2 pointer, ImVec2 screen_min, ImVec2 screen_max) {
  TooltipPlacement t;
  t.constraint_min = ImVec2(screen_min.x + 2.f, screen_min.y + 2.f);
  t.constraint_max = ImVec2(screen_max.x - 2.f, screen_max.y - 2.f);
  t.max_width = std::max(0.f, std::min(t.constraint_max.x - t.constraint_min.x, TOOLTIP_MAX_WIDTH));
  float x = std::min(pointer.x + 14.f, t.constraint_max.x);
  if (pointer.y > t.constraint_max.y - 70.f) {
    t.upwards = true;
    t.anchor = ImVec2(x, pointer.y - 10.f);
  } else {
    t.anchor = ImVec2(x, pointer.y + 17.f);
  }
  return t;
}

const Response& minecraft_tooltip(const Response& response, std::string_view title, std::string_view body) {
  const ThemeState* theme = current_theme_state();
  bool enabled = !theme || theme->show_tooltips;
  if (title.empty() || !enabled || !response.hovered) return response;

  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGuiID hover_id = ImHashStr(HOVER_KEY.data(), HOVER_KEY.size(), VIEWPORT_ID);
  UiMemory& mem = ui_memory();
  if (!pointer_at_rest()) {
    mem.remove<TooltipHover>(hover_id);
    return response;
  }
  const ImGuiIO& io = ImGui::GetIO();
  const double now = ImGui::GetTime();
  const auto frame = static_cast<std::uint64_t>(ImGui::GetFrameCount());
  TooltipHover* h = mem.find<TooltipHover>(hover_id);
  bool fresh = !h || h->widget != response.id || h->frame + 1 < frame ||
               std::hypot(io.MousePos.x - h->pos.x, io.MousePos.y - h->pos.y) > REST_RADIUS;
  if (fresh) {
    h = &mem.set<TooltipHover>(hover_id, TooltipHover{response.id, io.MousePos, now, frame});
  } else {
    h->frame = frame;
  }
  double remaining = h->since - now + TOOLTIP_DELAY_SECONDS;
  if (remaining > 0.0) {
    mem.repaint().request_repaint_after(remaining);
    return response;
  }

  TooltipPlacement place =
      place_tooltip(io.MousePos, vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
  TooltipColours c = tooltip_colours();

  // Kept inside the constraint rectangle with the size it had last frame.
  ImGuiID surface_id = ImHashStr(SURFACE_KEY.data(), SURFACE_KEY.size(), VIEWPORT_ID);
  ImVec2 last_size = mem.get_or<ImVec2>(surface_id, ImVec2(0, 0));
  ImVec2 pos = place.anchor;
  if (place.upwards) pos.y -= last_size.y;
  pos.x = std::max(place.constraint_min.x, std::min(pos.x, place.constraint_max.x - last_size.x));
  pos.y = std::max(place.constraint_min.y, std::min(pos.y, place.constraint_max.y - last_size.y));

  char name[32];
  std::snprintf(name, sizeof name, "##tooltip%08x", surface_id);
  // A tooltip over a disabled region is drawn at full strength: ImGui's
  // disabled alpha would otherwise carry into the tooltip window.
  ImGuiContext& g = *GImGui;
  const float region_alpha = g.Style.Alpha;
  if (g.CurrentItemFlags & ImGuiItemFlags_Disabled) g.Style.Alpha = g.DisabledAlphaBackup;
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(place.max_width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(9.f, 6.f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.f, 3.f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, to_imgui(c.background));
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoTitleBar |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.f, place.max_width - 18.f));
  {
    FontScope f(GameFont::Seven, 15.f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(c.title));
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
  }
  if (!body.empty()) {
    FontScope f(GameFont::Seven, 13.f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(c.body));
    ImGui::TextUnformatted(body.data(), body.data() + body.size());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();

  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = w->DrawList;
  float x0 = w->Pos.x, y0 = w->Pos.y, x1 = w->Pos.x + w->Size.x, y1 = w->Pos.y + w->Size.y;
  mem.set<ImVec2>(surface_id, w->Size);
  dl->PushClipRectFullScreen();
  dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), to_imgui(c.outer_border), 0.f, 0, 1.f);
  dl->AddRectFilled(ImVec2(x0 + 1.5f, y0 + 1.5f), ImVec2(x1 - 1.5f, y0 + 2.5f), to_imgui(c.inner_top));
  dl->AddRectFilled(ImVec2(x0 + 1.5f, y1 - 2.5f), ImVec2(x1 - 1.5f, y1 - 1.5f), to_imgui(c.inner_bottom));
  paint_gradient_quad(dl, ImVec2(x0 + 1.5f, y0 + 1.5f), ImVec2(x0 + 2.5f, y1 - 1.5f),
                      {c.inner_top, c.inner_top, c.inner_bottom, c.inner_bottom});
  paint_gradient_quad(dl, ImVec2(x1 - 1.5f, y0 + 1.5f), ImVec2(x1 - 0.5f, y1 - 1.5f),
                      {c.inner_top, c.inner_top, c.inner_bottom, c.inner_bottom});
  dl->PopClipRect();
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  g.Style.Alpha = region_alpha;
  return response;
}

}  // namespace kelvoran::ui
