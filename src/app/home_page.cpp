/*
 * Draws the home page each frame as three stacked parts: the hero banner with the pack card in its
 * strip, a status frame shown only for an error, a download or an update offer, and the news
 * region with a server card and a community card. Drawing does not change the app; clicks only set
 * fields of HomeActions, which apply_home_actions carries out once the whole page is drawn and
 * then clears. The free layout functions (hero_layout, hero_crop, news_region_layout,
 * news_item_rect) are pure geometry used both for painting and for visibility tests, and
 * wrap_text_rows fits titles and excerpts into a bounded number of rows.
 */
#include "app/home_page.hpp"

#include "app/design/game_button.hpp"
#include "app/design/interaction.hpp"
#include "app/design/launch_glass.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "app/news_reader.hpp"
#include "app/pack_card.hpp"
#include "core/community.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/shell_open.hpp"
#include "launcher/starters.hpp"
#include "util/text_case.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace kelvoran::ui {
namespace {

constexpr std::string_view NO_PACK_TITLE = "СБОРКА НЕ ВЫБРАНА";
constexpr std::string_view STOPPED_PROJECT_KEYWORD = "qtv";
constexpr float THORNVALE_COVER_CENTRE = 0.451623f;

constexpr std::string_view NEWS_HEADING = "НОВОСТИ";
constexpr std::string_view ALL_NEWS_LABEL = "Все новости";
constexpr std::string_view ALL_NEWS_CAPTION = "ВСЕ НОВОСТИ";
constexpr std::string_view ALL_NEWS_TIP = "Открыть ленту новостей на сайте Kelvoran";
constexpr std::string_view NO_NEWS_TEXT = "Новостей пока нет";
constexpr std::string_view LATEST_NEWS_LABEL = "ПОСЛЕДНЯЯ НОВОСТЬ";
constexpr std::string_view UPDATE_NEWS_LABEL = "ОБНОВЛЕНИЕ";
constexpr std::string_view LABEL_WITH_DATE = "{}  /  {}";
constexpr std::string_view READ_MORE = "ЧИТАТЬ  →";

constexpr std::string_view SERVER_LABEL = "Обновить статус сервера";
constexpr std::string_view SERVER_TIP_TITLE = "Статус сервера";
constexpr std::string_view SERVER_TIP = "Обновить данные об онлайне";
constexpr std::string_view ONLINE_HEADING = "ОНЛАЙН";
constexpr std::string_view NO_STATUS_HEADING = "НЕТ ДАННЫХ СЕРВЕРА";
constexpr std::string_view NO_STATUS_TEXT = "Показатели недоступны";
constexpr std::string_view LIMIT_TEMPLATE = "/ {}";
constexpr std::string_view TPS_TEMPLATE = "{:.1f} TPS  /  {}";
constexpr std::string_view PING_TEMPLATE = "{} мс";
constexpr std::string_view NO_PING = "— мс";

constexpr std::string_view DISCORD_LABEL = "Перейти в Discord";
constexpr std::string_view DISCORD_TIP_TITLE = "Сообщество";
constexpr std::string_view DISCORD_TIP = "Открыть Discord-сервер Kelvoran";
constexpr std::string_view DISCORD_TITLE = "Вместе интереснее";
constexpr std::string_view DISCORD_TEXT = "Найди компанию для следующей вылазки.";
constexpr std::string_view DISCORD_CAPTION = "ПЕРЕЙТИ В DISCORD";

constexpr std::string_view UPDATE_OFFER_TEMPLATE = "Доступна версия {}";

constexpr Color32 HERO_SHADE = Color32::hex(0x1E172A);
constexpr Color32 HERO_TEXT_LIGHT = Color32::hex(0xF9F6FF);
constexpr Color32 NEWS_TOP_LEFT = Color32::hex(0x3A2E4F);
constexpr Color32 NEWS_TOP_RIGHT = Color32::hex(0x302740);
constexpr Color32 NEWS_BOTTOM_LEFT = Color32::hex(0x4B3B66);
constexpr Color32 NEWS_BORDER = Color32::hex(0x745D9A);
constexpr Color32 SERVER_FILL = Color32::hex(0x312B3E);
constexpr Color32 SERVER_BAR = Color32::hex(0xA798D4);
constexpr Color32 ERROR_TEXT = Color32::hex(0xFF0000);

// The longest piece of a text that the last row of a wrapped excerpt measures.
constexpr std::size_t LAST_ROW_SCAN_BYTES = 4096;

ImU32 col(Color32 c) { return to_imgui(c); }
ImVec2 add(ImVec2 a, float dx, float dy) { return ImVec2(a.x + dx, a.y + dy); }
PaintRect rect(float x0, float y0, float x1, float y1) { return PaintRect{ImVec2(x0, y0), ImVec2(x1, y1)}; }
// The texture's GL name is carried as the pointer value ImGui expects.
ImTextureID texture_id(const Texture& t) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.id())); }
// An empty texture or one with a zero side counts as not loaded, so callers fall back to the next
// image.
bool loaded(const Texture& t) { return t && t.width() > 0 && t.height() > 0; }

// A colour given with straight alpha, premultiplied (black stays black).
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  // Each channel is scaled by alpha/255 and rounded, e.g. 200 with alpha 229 gives 45800 / 255 =
  // 179.6, stored as 180.
  auto pm = [alpha](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * alpha / 255.0)); };
  return Color32{pm(c.r), pm(c.g), pm(c.b), alpha};
}

ImVec2 text_size(const SizedFont& f, std::string_view text) {
  return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, text.data(), text.data() + text.size());
}

// True when the rectangle overlaps the current window's clip rect on both axes, the clip rect
// being widened by `margin` on every side.
bool visible(const PaintRect& r, float margin = 0.f) {
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  return r.max.y >= clip.Min.y - margin && r.min.y <= clip.Max.y + margin && r.max.x >= clip.Min.x - margin &&
         r.min.x <= clip.Max.x + margin;
}

// Only ASCII capitals change; bytes of multibyte UTF-8 letters are copied unchanged, so matching
// is case-insensitive for Latin letters only.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An index past the end, including any index into an empty list, yields null, which callers treat
// as no pack selected.
const ProfileItemDto* selected_pack(const LauncherApp& app) {
  return app.selected_pack_index < app.packs.size() ? &app.packs[app.selected_pack_index] : nullptr;
}

// A case-insensitive (Latin only) substring test on the pack name; a null pack is never stopped.
bool is_stopped_project(const ProfileItemDto* pack) {
  return pack && ascii_lower(pack->name).find(STOPPED_PROJECT_KEYWORD) != std::string::npos;
}

// The shadow is the card's rectangle moved down: 2 px with alpha 35 on a light palette, 4 px with
// alpha 92 on a dark one.
void paint_card_shadow(ImDrawList* dl, const PaintRect& r) {
  const bool light = current_palette().is_light;
  const float dy = light ? 2.f : 4.f;
  paint_soft_rect(dl, add(r.min, 0, dy), add(r.max, 0, dy), 12.f, Color32::black_alpha(light ? 35 : 92));
}

// Right-aligns by starting the text at `right` minus its measured width.
void paint_text_right(ImDrawList* dl, const SizedFont& f, float right, float y, std::string_view text, Color32 colour) {
  const ImVec2 sz = text_size(f, text);
  dl->AddText(f.font, f.size, ImVec2(right - sz.x, y), col(colour), text.data(), text.data() + text.size());
}

// Rows are stacked exactly one font size apart, with no extra spacing.
void paint_rows(ImDrawList* dl, const SizedFont& f, ImVec2 at, const std::vector<std::string>& rows, Color32 colour) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    dl->AddText(f.font, f.size, ImVec2(at.x, at.y + f.size * static_cast<float>(i)), col(colour), rows[i].data(),
                rows[i].data() + rows[i].size());
}

// Records the rectangle of the item submitted last, so it must follow right after the widget it
// describes.
void log_label(std::string_view text) {
  ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, std::string(text), ImGui::GetItemRectMin(),
                                        ImGui::GetItemRectMax(), true, false});
}

// ---- hero

void draw_hero(LauncherApp& app, float W, Color32 accent, HomeActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Layout is taken from the cursor before the Dummy moves it; the Dummy reserves only the banner,
  // and the child window below advances the cursor over the strip.
  const HeroLayout hero = hero_layout(ImGui::GetCursorScreenPos(), W);
  ImGui::Dummy(ImVec2(W, HERO_BANNER_HEIGHT));
  const PaintRect& B = hero.banner;
  const PaintRect& P = hero.strip;
  const float X = B.min.x, Y = B.min.y;
  const ProfileItemDto* pack = selected_pack(app);
  const bool stopped = is_stopped_project(pack);

  dl->AddRectFilled(B.min, B.max, col(p.extreme_bg));
  dl->AddRectFilled(P.min, P.max, col(p.surface_raised));

  // Image choice in order: the pack's own background, then the cover for a stopped project with
  // its own vertical centre, then the app's general background.
  const Texture* image = nullptr;
  float centre = 0.5f;
  if (pack) {
    if (auto it = app.pack_backgrounds.find(pack->name); it != app.pack_backgrounds.end() && loaded(it->second))
      image = &it->second;
  }
  if (!image && stopped && loaded(app.thornvale_cover_texture)) {
    image = &app.thornvale_cover_texture;
    centre = THORNVALE_COVER_CENTRE;
  }
  if (!image && app.background_texture && loaded(*app.background_texture)) image = &*app.background_texture;

  if (image) {
    // One crop covers banner and strip together so the image runs on unbroken from one into the
    // other.
    const HeroCrop crop = hero_crop(W, hero.strip_height, static_cast<float>(image->width()),
                                    static_cast<float>(image->height()), centre);
    dl->AddImage(texture_id(*image), B.min, B.max, crop.banner_uv.min, crop.banner_uv.max);
    dl->AddImage(texture_id(*image), P.min, P.max, crop.strip_uv.min, crop.strip_uv.max);
    // The strip gets a vertical fade from the surface colour darkened to 84% (light) or 73% (dark)
    // at its top to the full surface colour at its bottom.
    const Color32 top = scale_bytes(p.surface_raised, p.is_light ? 0.84f : 0.73f);
    paint_gradient_quad(dl, P.min, P.max, {top, top, p.surface_raised, p.surface_raised});
    // The glass effect is added only while the strip is on screen.
    if (visible(P)) {
      LaunchGlassParams glass;
      glass.banner = image->id();
      glass.area_uv = crop.strip_uv;
      glass.panel = P;
      glass.panel_color = p.surface_raised;
      glass.shade = p.adapt_colour(with_alpha(HERO_SHADE, 229));
      glass.light = p.is_light;
      add_launch_glass(dl, glass, launch_glass_of(app));
    }
  }
  // The shade runs from strong to weak across the left 46% of the banner, then from weak to
  // transparent across the rest.
  const Color32 c0 = p.adapt_colour(with_alpha(HERO_SHADE, 229)), c1 = p.adapt_colour(with_alpha(HERO_SHADE, 77));
  const float mid = X + 0.46f * W;
  paint_gradient_quad(dl, B.min, ImVec2(mid, B.max.y), {c0, c1, c0, c1});
  paint_gradient_quad(dl, ImVec2(mid, B.min.y), B.max, {c1, Color32::transparent(), c1, Color32::transparent()});

  dl->AddRectFilled(ImVec2(X + 32.f, Y + 23.f), ImVec2(X + 35.f, Y + 54.f), col(accent));
  const Color32 hero_text = p.is_light ? HERO_TEXT_LIGHT : p.text;
  // With no pack selected, both the small and the large title show NO_PACK_TITLE.
  const std::string title = pack ? to_upper_utf8(pack->display_name) : std::string(NO_PACK_TITLE);
  paint_text_in_rect(dl, ImVec2(X + 47.f, Y + 22.f), ImVec2(X + W - 27.f, Y + 41.f), title, GameFont::Dungeons, 10.f,
                     hero_text);
  if (pack && pack->description)
    paint_text_in_rect(dl, ImVec2(X + 47.f, Y + 40.f), ImVec2(X + W - 27.f, Y + 56.f), *pack->description,
                       GameFont::FiveV2, 11.f, hero_text);
  // The logo is scaled to fit a 352 by 122 box with its aspect kept and centred in it, e.g. a 704
  // by 122 logo gets s = min(0.5, 1) = 0.5 and is drawn 352 by 61.
  if (stopped && loaded(app.thornvale_logo_texture)) {
    const Texture& logo = app.thornvale_logo_texture;
    const float bw = 352.f, bh = 122.f;
    const float s = std::min(bw / static_cast<float>(logo.width()), bh / static_cast<float>(logo.height()));
    const float w = logo.width() * s, h = logo.height() * s;
    const ImVec2 c(X + 32.f + bw * 0.5f, Y + 197.f + bh * 0.5f);
    dl->AddImage(texture_id(logo), ImVec2(c.x - w * 0.5f, c.y - h * 0.5f), ImVec2(c.x + w * 0.5f, c.y + h * 0.5f));
  } else {
    paint_text_in_rect(dl, ImVec2(X + 40.f, Y + 242.f), ImVec2(X + W - 40.f, Y + 316.f), title, GameFont::Dungeons,
                       35.f, hero_text);
  }

  // The pack card goes in a child window placed on the strip; its flags are OR-ed in so that a
  // flag already set in `actions` is not cleared.
  ImGui::SetCursorScreenPos(P.min);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  if (ImGui::BeginChild("pack-card", ImVec2(W, hero.strip_height), false, flags)) {
    PackCardActions card;
    draw_pack_card(app, P.min, W, hero.strip_height, hero.narrow, accent, card);
    actions.play = actions.play || card.play;
    actions.pack_settings = actions.pack_settings || card.pack_settings;
  }
  // EndChild is called whatever BeginChild returned, as ImGui requires.
  ImGui::EndChild();
}

// ---- status frame

void draw_progress_card(float percent, float row_width, Color32 accent, HomeActions& actions) {
  // Percent becomes a fraction in [0, 1]: 42 gives 0.42, 150 gives 1 and NaN or infinity gives 0.
  const float fraction = std::clamp(std::isfinite(percent) ? percent / 100.f : 0.f, 0.f, 1.f);
  // The bar leaves 120 px of the row for the cancel button placed beside it.
  progress_bar(fraction, row_width - 120.f);
  ImGui::SameLine();
  ButtonLook look;
  look.label = CANCEL_LABEL;
  if (add_outlined_button(look, true, accent).clicked) actions.cancel = true;
}

void draw_update_button(const PlatformBuildDto& offer, bool updating, Color32 accent, HomeActions& actions) {
  const std::string label = fmt::format(fmt::runtime(UPDATE_OFFER_TEMPLATE), offer.version);
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  log_label(label);
  // The button wraps under the label when the row has no room for it.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float button_w = ImGui::CalcTextSize(UPDATE_LABEL.data(), UPDATE_LABEL.data() + UPDATE_LABEL.size()).x +
                         style.FramePadding.x * 2.f;
  const float after = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
  // The button width is its label plus frame padding on both sides; SameLine is used only when
  // that width still ends inside the window's content region.
  if (after + button_w <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
  ButtonLook look;
  look.label = UPDATE_LABEL;
  // The button is drawn disabled during an update, and a click is ignored then as well.
  if (add_outlined_button(look, !updating, accent).clicked && !updating) actions.update = true;
}

void draw_status_frame(LauncherApp& app, float W, Color32 accent, HomeActions& actions) {
  // Draws nothing, and reserves no space, unless there is an error, an update offer or a client
  // being prepared.
  if (!app.last_error && !app.update_offer && !app.preparing_client) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The content goes to channel 1 first so its size is known; the background is then painted in
  // channel 0, which ends up behind it after the merge.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  // Content is inset 28 px from the left and 9 px from the top; the same margins are added to the
  // right and bottom when the background is sized.
  ImGui::SetCursorScreenPos(add(start, 28.f, 9.f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.f, 6.f));
  ImGui::BeginGroup();
  if (app.last_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(ERROR_TEXT));
    // The wrap position is window-local: the frame's right margin, whatever the page's place in the window.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W - 56.f);
    ImGui::TextUnformatted(app.last_error->data(), app.last_error->data() + app.last_error->size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    log_label(*app.last_error);
  }
  if (app.preparing_client) draw_progress_card(app.progress.percent, W - 56.f, accent, actions);
  if (app.update_offer) draw_update_button(*app.update_offer, app.updating_launcher, accent, actions);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // The group's rectangle gives the content extent that sizes the background.
  const ImVec2 content_max = ImGui::GetItemRectMax();
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, ImVec2(content_max.x + 28.f, content_max.y + 9.f), col(current_palette().window));
  dl->ChannelsMerge();
  // The cursor is placed below the frame's bottom margin, and the Dummy submits an item there so
  // the moved cursor counts as window content.
  ImGui::SetCursorScreenPos(ImVec2(start.x, content_max.y + 9.f));
  ImGui::Dummy(ImVec2(0.f, 0.f));
}

// ---- news and community

void draw_news_item(const LauncherApp& app, ImVec2 origin, const NewsRegionLayout& layout, std::size_t i,
                    Color32 accent, HomeActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const NewsItem& item = app.news[i];
  const PaintRect r = news_item_rect(origin, layout, i);
  const bool first = i == 0;
  const float L = r.min.x, R = r.max.x, T = r.min.y, H = r.height();

  // The hotspot id combines the fixed name with the index, clamped so it fits an int.
  Response hot = interact_hotspot(r.min, r.max, "news", static_cast<int>(std::min<std::size_t>(i, INT32_MAX)),
                                  item.title);
  // t runs from 0 to 1 while the card is hovered and back when it is not, and drives every hover
  // blend below.
  const float t = animate_bool(ImHashStr("hover", 0, hot.id), hot.hovered, HOVER_FADE_SECONDS);
  paint_card_shadow(dl, r);
  const float cw = news_cover_width(layout.news_width, i);
  // The first item gets a gradient tinted towards the accent, or towards a custom tint with its
  // value capped at 0.43 so the card stays dark.
  if (first) {
    Color32 k = accent;
    if (p.tint.kind == PaletteTint::Kind::Custom) {
      Hsva h = p.tint.hsva;
      h.v = std::min(h.v, 0.43f);
      k = from_hsva(h);
    }
    const Color32 diag = mix_linear(p.adapt_colour(NEWS_TOP_LEFT), k, 0.11f + 0.06f * t);
    paint_gradient_quad(dl, r.min, r.max,
                        {diag, p.adapt_colour(NEWS_TOP_RIGHT),
                         mix_linear(p.adapt_colour(NEWS_BOTTOM_LEFT), k, 0.18f + 0.05f * t), diag});
  } else {
    dl->AddRectFilled(r.min, r.max, col(p.window));
    if (t > 0.f)
      paint_gradient_quad(dl, ImVec2(L + cw, T), r.max,
                          {mix_linear(p.window, p.widget, 0.23f * t), mix_linear(p.window, p.widget, 0.23f * t),
                           mix_linear(p.window, p.widget, 0.85f * t), mix_linear(p.window, p.widget, 0.85f * t)});
  }
  // The first item's cover starts 4 px in, leaving room for the accent bar painted at its left
  // edge.
  const float a = first ? 4.f : 0.f;
  const Texture* cover = nullptr;
  // Cover choice: the item's own banner when it is loaded, otherwise the common news cover,
  // otherwise none.
  if (item.image)
    if (auto it = app.news_banners.find(*item.image); it != app.news_banners.end() && loaded(it->second))
      cover = &it->second;
  if (!cover && loaded(app.news_cover_texture)) cover = &app.news_cover_texture;
  if (cover) paint_image_cover(dl, ImVec2(L + a, T), ImVec2(L + cw, T + H), *cover);
  if (first) {
    dl->AddRect(add(r.min, 0.5f, 0.5f), add(r.max, -0.5f, -0.5f), col(mix_linear(p.adapt_colour(NEWS_BORDER), accent, t)));
    dl->AddRectFilled(r.min, ImVec2(L + 4.f, T + H), col(accent));
  }
  if (hot.has_focus) dl->AddRect(add(r.min, 1.f, 1.f), add(r.max, -1.f, -1.f), col(accent));

  const float g = first ? 18.f : 12.f;
  // The text column starts after the cover plus a gap and ends 14 px before the news width; its
  // width is kept at least 1.
  const float x0 = L + cw + g, w = std::max(layout.news_width - cw - g - 14.f, 1.f);
  const float label_y = T + (first ? 18.f : 14.f);
  paint_text_in_rect(dl, ImVec2(x0, label_y), ImVec2(x0 + w, label_y + 18.f), news_label_line(i, item.date),
                     GameFont::FiveV2, first ? 10.f : 9.f, accent);
  // On hover the title moves towards white on a neutral dark palette and towards the accent
  // otherwise.
  const Color32 q = (p.tint.kind == PaletteTint::Kind::Neutral && !p.is_light) ? WHITE : accent;
  const Color32 title_colour = mix_linear(p.text, q, t);
  // Everything from here is clipped to the card, so long text cannot spill onto neighbours.
  dl->PushClipRect(r.min, r.max, true);
  if (first) {
    const SizedFont tf = find_font(GameFont::Ten, 20.f);
    const std::vector<std::string> rows = wrap_text_rows(tf.font, tf.size, item.title, w, 2);
    paint_rows(dl, tf, ImVec2(x0, T + 44.f), rows, title_colour);
    const float title_h = tf.size * static_cast<float>(rows.size());
    const SizedFont ef = find_font(GameFont::Seven, 13.f);
    const float ey = T + 44.f + title_h + 10.f;
    // The excerpt gets what is left after the title and the space reserved for the read-more line,
    // e.g. a 202 px first card with two 20 px title rows leaves 202 - 94 - 34 = 74 px; a
    // non-positive result skips the excerpt.
    const float clip_h = H - (title_h + 54.f) - 34.f;
    if (clip_h > 0.f) {
      dl->PushClipRect(ImVec2(x0, ey), ImVec2(x0 + w, ey + clip_h), true);
      paint_rows(dl, ef, ImVec2(x0, ey), wrap_text_rows(ef.font, ef.size, item.text, w, 4), p.text_muted);
      dl->PopClipRect();
    }
  } else {
    paint_text_in_rect(dl, ImVec2(x0, T + 35.f), ImVec2(x0 + w, T + 56.f), item.title, GameFont::Rus, 15.f,
                       title_colour);
    const SizedFont ef = find_font(GameFont::FiveV2, 11.f);
    // Other items show at most three excerpt rows in a fixed 47 px box.
    dl->PushClipRect(ImVec2(x0, T + 63.f), ImVec2(x0 + w, T + 63.f + 47.f), true);
    paint_rows(dl, ef, ImVec2(x0, T + 63.f), wrap_text_rows(ef.font, ef.size, item.text, w, 3), p.text_muted);
    dl->PopClipRect();
  }
  const SizedFont rf = find_font(GameFont::FiveV2, 10.f);
  // The read-more text sits 24 px from the right edge with its bottom 12 px above the card's
  // bottom.
  paint_text_right(dl, rf, R - 24.f, T + H - 12.f - text_size(rf, READ_MORE).y, READ_MORE,
                   mix_linear(p.text, accent, t));
  dl->PopClipRect();
  // Only the index is recorded; the reader is opened later in apply_home_actions.
  if (hot.clicked) actions.open_news = i;
}

void draw_server_card(const LauncherApp& app, const PaintRect& card, Color32 accent, HomeActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float Sx = card.min.x, Sy = card.min.y, A = card.width();
  Response r = interact_hotspot(card.min, card.max, "server-refresh", SERVER_LABEL, true);
  paint_card_shadow(dl, card);
  dl->AddRectFilled(card.min, card.max, col(p.adapt_colour(SERVER_FILL)));
  paint_hover_outline(dl, r, accent);
  minecraft_tooltip(r, SERVER_TIP_TITLE, SERVER_TIP);
  if (r.clicked) actions.refresh_status = true;

  const std::uint32_t online = app.server_players.first, max_players = app.server_players.second;
  // A limit of 0 means no status is known, which also keeps the share below from dividing by zero.
  const bool known = max_players > 0;
  dl->AddRectFilled(ImVec2(Sx + 20.f, Sy + 20.f), ImVec2(Sx + 26.f, Sy + 26.f), col(accent));
  paint_text_in_rect(dl, ImVec2(Sx + 32.f, Sy + 13.f), ImVec2(Sx + A - 20.f, Sy + 35.f),
                     known ? ONLINE_HEADING : NO_STATUS_HEADING, GameFont::FiveV2, 10.f, p.text_muted);
  if (known) {
    const SizedFont big = find_font(GameFont::Dungeons, 36.f);
    const std::string count = std::to_string(online);
    dl->AddText(big.font, big.size, ImVec2(Sx + 20.f, Sy + 29.f), col(p.text), count.data(),
                count.data() + count.size());
    const float G = text_size(big, count).x;
    // The limit text follows the player count, whose measured width G is subtracted from the room
    // left; the width stays at least 1.
    const float lw = std::max(A - 143.f - G, 1.f);
    paint_text_in_rect(dl, ImVec2(Sx + 28.f + G, Sy + 65.f), ImVec2(Sx + 28.f + G + lw, Sy + 87.f),
                       fmt::format(fmt::runtime(LIMIT_TEMPLATE), max_players), GameFont::FiveV2, 11.f, p.text_muted);
    paint_text_right(dl, find_font(GameFont::FiveV2, 9.f), Sx + A - 20.f, Sy + 62.f,
                     tps_and_ping_text(app.server_tps, app.ping_ms), p.text_muted);
  } else {
    paint_text_in_rect(dl, ImVec2(Sx + 20.f, Sy + 39.f), ImVec2(Sx + A - 20.f, Sy + 68.f), NO_STATUS_TEXT, GameFont::Rus,
                       15.f, p.text);
  }
  dl->AddRectFilled(ImVec2(Sx + 20.f, Sy + 91.f), ImVec2(Sx + A - 20.f, Sy + 95.f), col(p.extreme_bg));
  if (known) {
    // The share is capped at 1, e.g. 30 of 120 players fills a quarter of the bar's A - 40 px
    // track and 150 of 120 fills all of it.
    const float share = std::min(static_cast<float>(online) / static_cast<float>(max_players), 1.f);
    if (share > 0.f)
      dl->AddRectFilled(ImVec2(Sx + 20.f, Sy + 91.f), ImVec2(Sx + 20.f + share * (A - 40.f), Sy + 95.f),
                        col(p.adapt_colour(SERVER_BAR)));
  }
}

void draw_discord_card(const PaintRect& card, Color32 accent, HomeActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float Sx = card.min.x, top = card.min.y, A = card.width(), D = Sx + 20.f;
  Response r = interact_hotspot(card.min, card.max, "details-discord", DISCORD_LABEL, true);
  paint_card_shadow(dl, card);
  dl->AddRectFilled(card.min, card.max, col(p.accent_muted));
  paint_hover_outline(dl, r, accent);
  minecraft_tooltip(r, DISCORD_TIP_TITLE, DISCORD_TIP);
  paint_text_in_rect(dl, ImVec2(D, top + 11.f), ImVec2(Sx + A - 36.f, top + 35.f), DISCORD_TITLE, GameFont::Rus, 15.f,
                     p.text);
  paint_text_in_rect(dl, ImVec2(D, top + 38.f), ImVec2(Sx + A - 20.f, top + 58.f), DISCORD_TEXT, GameFont::FiveV2, 11.f,
                     p.text_muted);
  paint_text_in_rect(dl, ImVec2(D, top + 63.f), ImVec2(Sx + A - 20.f, top + 82.f), DISCORD_CAPTION, GameFont::FiveV2,
                     11.f, accent);
  paint_icon_polygon(dl, Sx + A - 30.f, top + 24.f, 23.f, p.text);
  // The invite address is only recorded here; the shell opens it after drawing.
  if (r.clicked) actions.open_address = std::string(COMMUNITY_INVITE_URL);
}

void draw_news_region(const LauncherApp& app, float W, Color32 accent, HomeActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The layout depends on the item count, so space for all items is reserved by the Dummy even
  // when most are scrolled away.
  const NewsRegionLayout l = news_region_layout(origin, W, app.news.size());
  ImGui::Dummy(ImVec2(W, l.height));
  dl->AddRectFilled(origin, ImVec2(origin.x + W, origin.y + l.height), col(p.panel));

  paint_text_in_rect(dl, l.heading.min, l.heading.max, NEWS_HEADING, GameFont::FiveV2, 13.f, p.text);
  dl->AddRectFilled(l.underline.min, l.underline.max, col(accent));
  Response all = interact_hotspot(l.all_news.min, l.all_news.max, "all-news", ALL_NEWS_LABEL, true);
  minecraft_tooltip(all, ALL_NEWS_LABEL, ALL_NEWS_TIP);
  paint_hover_outline(dl, all, accent);
  const SizedFont af = find_font(GameFont::FiveV2, 11.f);
  paint_text_right(dl, af, l.all_news.max.x - 2.f,
                   (l.all_news.min.y + l.all_news.max.y) * 0.5f - text_size(af, ALL_NEWS_CAPTION).y * 0.5f,
                   ALL_NEWS_CAPTION, p.text_muted);
  // Only the address is recorded; opening it happens in apply_home_actions.
  if (all.clicked) actions.open_address = site_address(NEWS_PATH);

  if (app.news.empty())
    paint_text_in_rect(dl, l.empty_notice.min, l.empty_notice.max, NO_NEWS_TEXT, GameFont::Rus, 15.f, p.text_muted);
  for (std::size_t i = 0; i < app.news.size(); ++i) {
    // Items out of view cost nothing: no text is laid out for them.
    if (!visible(news_item_rect(origin, l, i), 10.f)) continue;
    draw_news_item(app, origin, l, i, accent, actions);
  }
  // Both side cards are drawn whether or not there are news items.
  draw_server_card(app, l.server_card, accent, actions);
  draw_discord_card(l.discord_card, accent, actions);
}

// The first `max_bytes` of a text, not cutting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  // When the text is longer, the cut point steps back over UTF-8 continuation bytes (10xxxxxx) so
  // it lands on a sequence start, e.g. a cut inside a two-byte letter drops that whole letter.
  if (text.size() <= max_bytes) return text;
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  // Needs `at` < text.size(); a continuation or invalid lead byte counts as length 1, and the
  // result never runs past the end of the text.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, text.size() - at);
}

}  // namespace

HeroLayout hero_layout(ImVec2 o, float W) {
  HeroLayout h;
  // Narrow layouts get a taller strip (152 px instead of 108) for the pack card to wrap into.
  h.narrow = W < HOME_NARROW_BELOW;
  h.strip_height = h.narrow ? 152.f : 108.f;
  h.banner = rect(o.x, o.y, o.x + W, o.y + HERO_BANNER_HEIGHT);
  h.strip = rect(o.x, o.y + HERO_BANNER_HEIGHT, o.x + W, o.y + HERO_BANNER_HEIGHT + h.strip_height);
  return h;
}

HeroCrop hero_crop(float W, float S, float iw, float ih, float m) {
  // Cover-fit of the image over banner and strip together: the larger scale fills both sides, and
  // hw, hh are half the visible UV span, e.g. a 2000 by 1000 image, W = 1000, total 400 gives
  // scale 0.5, hw 0.5, hh 0.4.
  const float total = HERO_BANNER_HEIGHT + S;
  const float scale = std::max(W / iw, total / ih);
  const float hw = std::min(0.5f, W / scale / iw / 2.f);
  const float hh = std::min(0.5f, total / scale / ih / 2.f);
  // The centre `m` is clamped so the window stays inside the image; with hh = 0.4 and m = 0.5 the
  // crop covers v 0.1 to 0.9.
  const float c = std::clamp(m, hh, 1.f - hh);
  const float u0 = 0.5f - hw, u1 = 0.5f + hw, v0 = c - hh, v1 = c + hh;
  // The crop is split at the banner's share of the total height, so the banner and strip UVs meet
  // exactly.
  const float split = v0 + (v1 - v0) * (HERO_BANNER_HEIGHT / total);
  return HeroCrop{rect(u0, v0, u1, split), rect(u0, split, u1, v1)};
}

NewsRegionLayout news_region_layout(ImVec2 o, float W, std::size_t n) {
  NewsRegionLayout l;
  const float X = o.x, Y = o.y;
  // 28 px margins on both sides; wide layouts give the side column 35.4% of what is left after a
  // 28 px gap, clamped to 318 to 510 px.
  l.content_width = W - 56.f;
  l.wide = l.content_width >= NEWS_WIDE_FROM;
  l.side_width = l.wide ? std::clamp(0.35379061f * (l.content_width - 28.f), 318.f, 510.f) : l.content_width;
  l.news_width = l.wide ? l.content_width - 28.f - l.side_width : l.content_width;
  // At least one item slot is reserved so an empty list still has room for the notice; with items,
  // 48 px more is added for the taller first card, e.g. 3 items give 3 * 171 + 74 + 48 = 635.
  const float items = static_cast<float>(std::max<std::size_t>(n, 1));
  l.news_height = items * 171.f + 74.f + (n > 0 ? 48.f : 0.f);
  // Wide layouts keep the cards beside the news and are at least 324 px high; narrow ones stack
  // the cards below, adding 250 px.
  l.height = l.wide ? std::max(l.news_height, 324.f) : l.news_height + 250.f;
  const float N = l.news_width;
  l.heading = rect(X + 28.f, Y + 18.f, X + 128.f, Y + 38.f);
  l.underline = rect(X + 28.f, Y + 41.f, X + 105.f, Y + 44.f);
  l.all_news = rect(X + N - 98.f, Y + 45.f, X + N + 28.f, Y + 68.f);
  l.empty_notice = rect(X + 28.f, Y + 74.f, X + 28.f + N, Y + 116.f);
  const float Sx = l.wide ? X + 28.f + N + 28.f : X + 28.f;
  const float Sy = l.wide ? Y + 74.f : Y + l.news_height;
  l.server_card = rect(Sx, Sy, Sx + l.side_width, Sy + 129.f);
  l.discord_card = rect(Sx, Sy + 150.f, Sx + l.side_width, Sy + 243.f);
  return l;
}

// The first card is 202 px high starting 74 px down; card i > 0 is 154 px high starting at 122 +
// 171 * i, so card 1 starts 17 px below the first.
PaintRect news_item_rect(ImVec2 o, const NewsRegionLayout& l, std::size_t i) {
  const float L = o.x + 28.f, R = L + l.news_width;
  if (i == 0) return rect(L, o.y + 74.f, R, o.y + 74.f + 202.f);
  const float T = o.y + 74.f + 48.f + 171.f * static_cast<float>(i);
  return rect(L, T, R, T + 154.f);
}

// The cover takes 48.3% of the news width, capped at 380 px for the first item and 346 px for the
// others.
float news_cover_width(float N, std::size_t i) { return std::min(0.48324022f * N, i == 0 ? 380.f : 346.f); }

std::string news_label_line(std::size_t i, std::string_view date) {
  const std::string_view label = i == 0 ? LATEST_NEWS_LABEL : UPDATE_NEWS_LABEL;
  // With no date the label stands alone, without a separator.
  if (date.empty()) return std::string(label);
  return fmt::format(fmt::runtime(LABEL_WITH_DATE), label, date);
}

// The TPS is shown with one decimal (19.96 shows as 20.0); a missing ping uses the NO_PING text.
std::string tps_and_ping_text(double tps, std::optional<std::uint64_t> ping_ms) {
  const std::string ping = ping_ms ? fmt::format(fmt::runtime(PING_TEMPLATE), *ping_ms) : std::string(NO_PING);
  return fmt::format(fmt::runtime(TPS_TEMPLATE), tps, ping);
}

std::vector<std::string> wrap_text_rows(ImFont* font, float size, std::string_view text, float width,
                                        std::size_t max_rows) {
  std::vector<std::string> rows;
  // A null font or a zero row limit gives no rows.
  if (!font || max_rows == 0) return rows;
  width = std::max(width, 1.f);
  // The wrap call measures at the font's base size, so the requested size is passed as a scale
  // factor.
  const float scale = size / font->FontSize;
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
  };
  skip_blanks();
  while (at < text.size() && rows.size() < max_rows) {
    const std::string_view rest = text.substr(at);
    // Only the final allowed row takes this path; the loop always ends after it.
    if (rows.size() + 1 == max_rows) {
      // The last row takes what remains on one line, cut with "…" when it does not fit.
      std::string flat(utf8_prefix(rest, LAST_ROW_SCAN_BYTES));
      std::replace(flat.begin(), flat.end(), '\n', ' ');
      const bool cut = flat.size() < rest.size();
      std::string row = fit_text_with_ellipsis(font, size, flat, width);
      // When the text was truncated by the scan but its scanned part fits whole, the fit is redone
      // with an ellipsis added so the cut still shows.
      if (cut && row == flat) row = fit_text_with_ellipsis(font, size, flat + "…", width);
      rows.push_back(std::move(row));
      break;
    }
    // The toolkit's wrap runs across line breaks: each line is wrapped on its own.
    const char* begin = rest.data();
    // Each row is wrapped only up to the next line break, or to the end when there is none.
    const char* end = begin + std::min(rest.find('\n'), rest.size());
    const char* eol = font->CalcWordWrapPositionA(scale, begin, end, width);
    std::size_t take = static_cast<std::size_t>(eol - begin);
    // When not even the first glyph fits, one whole UTF-8 sequence is taken so the loop still
    // advances; at a line break nothing is taken and an empty row stands for a blank line.
    if (take == 0 && rest[0] != '\n') take = utf8_length_at(text, at);  // a glyph wider than the row
    std::string_view row = rest.substr(0, take);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\r' || row.back() == '\n')) row.remove_suffix(1);
    rows.emplace_back(row);
    at += take;
    skip_blanks();
    // One line break after a row is consumed, so two breaks in a row produce one empty row.
    if (at < text.size() && text[at] == '\n') {
      ++at;
      skip_blanks();
    }
  }
  return rows;
}

void draw_home_page_content(LauncherApp& app, Color32 accent, HomeActions& actions) {
  // Zero item spacing lets the hero, status frame and news region sit directly against each other.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.f, 0.f));
  const float W = ImGui::GetContentRegionAvail().x;
  draw_hero(app, W, accent, actions);
  draw_status_frame(app, W, accent, actions);
  draw_news_region(app, W, accent, actions);
  ImGui::PopStyleVar();
  // The time of the click is kept so the reader opens with the frame's timestamp.
  if (actions.open_news) actions.news_opened_at = ImGui::GetTime();
}

void apply_home_actions(LauncherApp& app, FrameServices& services, HomeActions& a) {
  // Injected starters take precedence; otherwise the real ones are used.
  const TaskStarters& starters = services.starters ? *services.starters : real_task_starters();
  PackCardActions card{a.play, a.pack_settings};
  apply_pack_card_actions(app, starters, card);
  // Cancellation only sets the shared flag; the running task is the one that acts on it.
  if (a.cancel) app.sync_cancel->store(true);
  if (a.update) start_launcher_update(app, starters);
  if (a.refresh_status) starters.server_status(app);
  if (a.open_news) open_news_reader(app, *a.open_news, a.news_opened_at);
  // Opening a page in the browser may fail; nothing is shown then.
  if (a.open_address) (void)services.shell.open_address(*a.open_address);
  // Every action is cleared so none repeats on the next frame.
  a = HomeActions{};
}

// Drawing finishes before any action runs, so the app's state stays fixed for the whole drawn
// frame.
void draw_home_page(LauncherApp& app, FrameServices& services, Color32 accent) {
  HomeActions actions;
  draw_home_page_content(app, accent, actions);
  apply_home_actions(app, services, actions);
}

}  // namespace kelvoran::ui
