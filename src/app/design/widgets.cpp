#include "app/design/widgets.hpp"

#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "core/project_dirs.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace kelvoran::ui {
namespace {

constexpr std::string_view ELLIPSIS = "…";
constexpr std::string_view PREVIEW_SKIN_FILE = "quenby-preview-skin.png";

bool keyboard_focus(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  return id != 0 && g.NavId == id && !g.NavDisableHighlight && ui_memory().window_focused();
}

float advance_of(ImFont* font, float scale, unsigned c) {
  return font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : IM_UNICODE_CODEPOINT_INVALID)) * scale;
}

// ImGui's standard button, without its "##" label rule: page texts are shown whole.
struct ButtonResult {
  ImRect bb;
  ImGuiID id = 0;
  bool added = false, pressed = false, held = false;
};

ButtonResult standard_button(std::string_view label, ImVec2 min_size) {
  ButtonResult out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return out;
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* begin = label.data();
  const char* end = label.data() + label.size();
  out.id = window->GetID(begin, end);
  ImVec2 label_size = ImGui::CalcTextSize(begin, end, false);
  ImVec2 pos = window->DC.CursorPos;
  // At least the minimum size, and always room for the label within the padding.
  const ImVec2 size(std::max(min_size.x, label_size.x + style.FramePadding.x * 2.f),
                    std::max(min_size.y, label_size.y + style.FramePadding.y * 2.f));
  out.bb = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(out.bb, out.id)) return out;
  out.added = true;
  bool hovered = false;
  out.pressed = ImGui::ButtonBehavior(out.bb, out.id, &hovered, &out.held);
  ImU32 col = ImGui::GetColorU32(out.held && hovered ? ImGuiCol_ButtonActive
                                 : hovered           ? ImGuiCol_ButtonHovered
                                                     : ImGuiCol_Button);
  ImGui::RenderNavHighlight(out.bb, out.id);
  ImGui::RenderFrame(out.bb.Min, out.bb.Max, col, true, style.FrameRounding);
  ImVec2 pad = style.FramePadding;
  ImGui::RenderTextClippedEx(window->DrawList, ImVec2(out.bb.Min.x + pad.x, out.bb.Min.y + pad.y),
                             ImVec2(out.bb.Max.x - pad.x, out.bb.Max.y - pad.y), begin, end, &label_size,
                             style.ButtonTextAlign, &out.bb);
  return out;
}

void paint_centred(ImDrawList* dl, ImVec2 centre, std::string_view text, SizedFont f, Color32 colour) {
  if (text.empty() || !f.font) return;
  ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, text.data(), text.data() + text.size());
  dl->AddText(f.font, f.size, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), to_imgui(colour),
              text.data(), text.data() + text.size());
}

}  // namespace

std::string fit_text_with_ellipsis(ImFont* font, float size, std::string_view text, float max_width) {
  if (!font || text.empty()) return std::string(text);
  float scale = size / font->FontSize;
  max_width = std::max(max_width, 1.f);
  const char* s = text.data();
  const char* end = s + text.size();
  // Whole text first: most texts fit.
  float total = 0.f;
  for (const char* p = s; p < end;) {
    unsigned c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    total += advance_of(font, scale, c);
    if (total > max_width) break;
  }
  if (total <= max_width) return std::string(text);

  unsigned ell = 0;
  ImTextCharFromUtf8(&ell, ELLIPSIS.data(), ELLIPSIS.data() + ELLIPSIS.size());
  float room = max_width - advance_of(font, scale, ell);
  float width = 0.f;
  const char* cut = s;
  for (const char* p = s; p < end;) {
    unsigned c = 0;
    int n = ImTextCharFromUtf8(&c, p, end);
    float w = advance_of(font, scale, c);
    if (width + w > room) break;
    width += w;
    p += n;
    cut = p;
  }
  std::string out(s, cut);
  out += ELLIPSIS;
  return out;
}

void paint_text_in_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, std::string_view family,
                        float size, Color32 colour) {
  if (text.empty() || !std::isfinite(min.x) || !std::isfinite(max.x) || !std::isfinite(min.y) ||
      !std::isfinite(max.y) || !(size > 0.f))
    return;
  SizedFont f = find_font(family, size);
  if (!f.font) return;
  std::string shown = fit_text_with_ellipsis(f.font, f.size, text, max.x - min.x);
  float y = (min.y + max.y) * 0.5f - f.size * 0.5f;
  dl->PushClipRect(min, max, true);
  dl->AddText(f.font, f.size, ImVec2(min.x, y), to_imgui(colour), shown.data(), shown.data() + shown.size());
  dl->PopClipRect();
}

void paint_text_in_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, GameFont font, float size,
                        Color32 colour) {
  paint_text_in_rect(dl, min, max, text, game_font_name(font), size, colour);
}

Response add_outlined_button(const ButtonLook& button, bool enabled, Color32 outline) {
  bool region = region_enabled();
  bool fade = !enabled && region;
  if (fade) ImGui::BeginDisabled();
  int colours = 0;
  if (button.fill) {
    ImU32 c = to_imgui(*button.fill);
    for (ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
      ImGui::PushStyleColor(slot, c), ++colours;
  }
  ButtonResult b;
  {
    FontScope font(button.family, button.font_size);
    b = standard_button(button.label, button.min_size);
  }
  ImGui::PopStyleColor(colours);
  Response r;
  r.min = b.bb.Min;
  r.max = b.bb.Max;
  r.id = b.id;
  r.sense = Sense::Click;
  r.enabled = region && enabled;
  r.hovered = b.added && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  r.clicked = b.pressed && r.enabled;
  r.pressed = b.held && r.enabled;
  r.dragged = r.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.has_focus = r.enabled && keyboard_focus(b.id);
  if (fade) ImGui::EndDisabled();

  if (b.added) {
    paint_hover_outline(ImGui::GetWindowDrawList(), r, outline);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui_memory().log_widget({r.id, WidgetKind::Button, std::string(button.label), r.min, r.max, r.enabled, r.has_focus});
  }
  return r;
}

bool plain_minecraft_button(std::string_view text, bool enabled, Color32 outline) {
  return add_outlined_button({text, game_font_name(GameFont::Seven), 13.f, ImVec2(178.f, 33.f), std::nullopt},
                             enabled, outline)
      .clicked;
}

bool themed_minecraft_button(std::string_view text, bool enabled, Color32 outline) {
  return add_outlined_button(
             {text, game_font_name(GameFont::Seven), 13.f, ImVec2(86.f, 32.f), current_palette().faint_bg}, enabled,
             outline)
      .clicked;
}

bool mods_tab_button(ImVec2 min, ImVec2 max, std::string_view text, bool enabled, Color32 outline) {
  if (!usable_rect(min, max)) return false;
  // Placed over the layout: everything the layout remembers is put back afterwards.
  PlacedLayout placed(min);
  ImGui::PushID(text.data(), text.data() + text.size());
  ImGui::PushClipRect(min, max, true);
  Response r = add_outlined_button(
      {text, game_font_name(GameFont::FiveV2), 10.f, ImVec2(max.x - min.x, max.y - min.y), std::nullopt}, enabled,
      outline);
  ImGui::PopClipRect();
  ImGui::PopID();
  return r.clicked;
}

bool animated_text_button(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, Color32 accent) {
  Response r = interact_hotspot(min, max, salt, label, true);
  if (!usable_rect(min, max)) return false;
  const ThemePalette& p = current_palette();
  float t = 0.14f;
  if (r.sense != Sense::Hover && r.enabled) t = 0.14f + 0.17f * hover_outline_fade(r);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, to_imgui(mix_linear(p.widget, accent, t)));
  paint_centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), label, find_font(GameFont::Seven, 13.f),
                p.text);
  if (r.has_focus)
    dl->AddRect(ImVec2(min.x + 1.f, min.y + 1.f), ImVec2(max.x - 1.f, max.y - 1.f), to_imgui(accent), 0.f, 0, 1.f);
  return r.clicked;
}

bool header_button(ImVec2 min, ImVec2 max, std::string_view tip, std::string_view glyph, bool enabled,
                   Color32 outline) {
  Response r = interact_hotspot(min, max, tip, tip, enabled);
  if (!usable_rect(min, max)) return false;
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, to_imgui(enabled ? p.widget : p.window));
  paint_hover_outline(dl, r, outline);
  paint_centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), glyph, find_font(INTER_REGULAR, 20.f),
                enabled ? p.text : p.text_muted);
  minecraft_tooltip(r, tip);
  return r.clicked;
}

Response styled_text_field(std::string& text, float width, bool password, std::string_view hint,
                           std::string_view name) {
  constexpr float MIN_HEIGHT = 42.f, MARGIN = 12.f;
  const ThemePalette& p = current_palette();
  ImGui::PushID(&text);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui(p.adapt_colour(Color32::hex(0x312d3b))));
  float pad_y = std::max(0.f, (MIN_HEIGHT - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(MARGIN, pad_y));
  ImGui::SetNextItemWidth(std::max(width, 2.f * MARGIN + 1.f));
  std::string hint_text(hint);
  ImGuiInputTextFlags flags = password ? ImGuiInputTextFlags_Password : 0;
  bool changed = ImGui::InputTextWithHint("##field", hint_text.c_str(), &text, flags);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  Response r;
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  r.id = ImGui::GetItemID();
  r.sense = Sense::ClickAndDrag;
  r.enabled = region_enabled();
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked();
  r.pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  r.has_focus = ImGui::IsItemActive() && ui_memory().window_focused();
  r.changed = changed;
  ImGui::PopID();
  ui_memory().log_widget(
      {r.id, WidgetKind::TextField, std::string(name.empty() ? hint : name), r.min, r.max, r.enabled, r.has_focus});
  return r;
}

Response text_link(std::string_view label, std::string_view family, float size, Color32 colour) {
  const SizedFont f = find_font(family, size);
  ImVec2 sz(0.f, size);
  if (f.font) sz = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, label.data(), label.data() + label.size());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + sz.x, pos.y + sz.y);
  ImGui::ItemSize(sz);
  Response r = interact_hotspot(pos, max, label, label, true);
  if (!f.font || label.empty()) return r;
  // Through the style so that a disabled scope fades the link like the toolkit's own widgets.
  const ImU32 c = ImGui::GetColorU32(to_imgui(colour));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(f.font, f.size, pos, c, label.data(), label.data() + label.size());
  if (r.enabled && (r.hovered || r.has_focus))
    dl->AddLine(ImVec2(pos.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), c, 1.f);
  return r;
}

void text_label(std::string_view text, std::string_view family, float size, Color32 colour) {
  wrapped_text_label(text, family, size, colour, FLT_MAX, 1, false);
}

void wrapped_text_label(std::string_view text, std::string_view family, float size, Color32 colour, float width,
                        std::size_t max_lines, bool centred) {
  const SizedFont f = find_font(family, size);
  if (!f.font) return;
  std::vector<std::string> lines;
  if (width == FLT_MAX && max_lines == 1) {
    lines.emplace_back(text);
  } else {
    lines = wrap_text_lines(f.font, f.size, text, width, max_lines);
  }
  if (lines.empty()) lines.emplace_back();
  float widest = 0.f;
  std::vector<float> widths;
  for (const std::string& line : lines) {
    widths.push_back(f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, line.data(), line.data() + line.size()).x);
    widest = std::max(widest, widths.back());
  }
  const float box_w = width == FLT_MAX ? widest : width;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size2(box_w, f.size * static_cast<float>(lines.size()));
  const ImRect bb(pos, ImVec2(pos.x + size2.x, pos.y + size2.y));
  ImGui::ItemSize(size2);
  if (!ImGui::ItemAdd(bb, 0)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 c = ImGui::GetColorU32(to_imgui(colour));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float x = centred ? pos.x + (box_w - widths[i]) * 0.5f : pos.x;
    const std::string& line = lines[i];
    dl->AddText(f.font, f.size, ImVec2(x, pos.y + f.size * static_cast<float>(i)), c, line.data(),
                line.data() + line.size());
  }
  ui_memory().log_widget({0, WidgetKind::Label, std::string(text), bb.Min, bb.Max, region_enabled(), false});
}

void scrolling_text_label(std::string_view id, std::string_view text, std::string_view family, float size,
                          Color32 colour, float width, std::size_t visible_lines, bool centred) {
  const SizedFont f = find_font(family, size);
  if (!f.font) return;
  width = std::max(width, 1.f);
  visible_lines = std::max<std::size_t>(visible_lines, 1);
  if (wrap_text_lines(f.font, f.size, text, width, visible_lines + 1).size() <= visible_lines) {
    wrapped_text_label(text, family, size, colour, width, visible_lines, centred);
    return;
  }
  const float bar = ImGui::GetStyle().ScrollbarSize;
  ImGui::PushID(id.data(), id.data() + id.size());
  // A new text, or the box shown again, starts at its first line.
  struct Shown {
    ImGuiID text = 0;
    int frame = -2;
  };
  Shown& shown = ui_memory().get_or<Shown>(ImGui::GetID("scrolling-text"));
  const ImGuiID text_id = ImHashStr(text.data(), text.size());
  if (shown.text != text_id || shown.frame != ImGui::GetFrameCount() - 1) ImGui::SetNextWindowScroll(ImVec2(0.f, 0.f));
  shown = {text_id, ImGui::GetFrameCount()};
  if (ImGui::BeginChild("scrolling-text", ImVec2(width, f.size * static_cast<float>(visible_lines)), false,
                        ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoBackground))
    wrapped_text_label(text, family, size, colour, std::max(width - bar - 4.f, 1.f), SIZE_MAX, centred);
  ImGui::EndChild();
  ImGui::PopID();
}

void progress_bar(float fraction, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(std::isfinite(width) ? std::max(width, 1.f) : 1.f, ImGui::GetFrameHeight());
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, 0)) return;
  ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, size.y * 0.5f);
  const float border = style.FrameBorderSize;
  paint_bar_fill(window->DrawList, ImVec2(bb.Min.x + border, bb.Min.y + border),
                 ImVec2(bb.Max.x - border, bb.Max.y - border),
                 std::isfinite(fraction) ? std::clamp(fraction, 0.f, 1.f) : 0.f,
                 ImGui::GetColorU32(ImGuiCol_PlotHistogram));
}

std::vector<std::string> wrap_text_lines(ImFont* font, float size, std::string_view text, float width,
                                         std::size_t max_lines) {
  std::vector<std::string> lines;
  if (!font || max_lines == 0 || text.empty()) return lines;
  const float scale = size / font->FontSize;
  width = std::max(width, 1.f);
  const char* s = text.data();
  const char* const end = s + text.size();
  bool cut = false;
  while (s < end) {
    if (lines.size() == max_lines) {
      cut = true;
      break;
    }
    const char* nl = std::find(s, end, '\n');
    const char* brk = nl == s ? s : font->CalcWordWrapPositionA(scale, s, nl, width);
    if (brk > nl) brk = nl;
    if (brk == s && s < nl) {
      // Not even one character fits: take one anyway, so the text moves on.
      unsigned c = 0;
      brk = s + std::max(1, ImTextCharFromUtf8(&c, s, end));
    }
    std::string_view line(s, static_cast<std::size_t>(brk - s));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // A run of blanks wider than the width makes no line of its own.
    if (!line.empty() || brk == nl) lines.emplace_back(line);
    s = brk;
    if (s < end && *s == '\n') {
      ++s;
      if (s == end && lines.size() < max_lines) lines.emplace_back();
    } else {
      while (s < end && (*s == ' ' || *s == '\t')) ++s;
    }
    if (s >= end) break;
  }
  if (cut) lines.back() = fit_text_with_ellipsis(font, size, lines.back() + std::string(ELLIPSIS), width);
  return lines;
}

std::filesystem::path preview_skin_path() {
  if (auto dir = project_dirs()) return *dir / PREVIEW_SKIN_FILE;
  return std::filesystem::path(PREVIEW_SKIN_FILE);
}

}  // namespace kelvoran::ui
