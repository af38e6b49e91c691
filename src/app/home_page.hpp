// The library's home page: the hero with the selected pack's artwork and its
// card, the status frame (error, progress with cancel, update offer), and the
// news with the server status and the community card. Painted at computed
// rectangles; the geometry is kept in pure functions beside the drawing.
#pragma once

#include "app/design/color.hpp"
#include "app/paint_callback.hpp"

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {
class LauncherApp;
struct TaskStarters;
}  // namespace kelvoran

namespace kelvoran::ui {

struct FrameServices;
struct FrameActions;

inline constexpr float HERO_BANNER_HEIGHT = 350.f;
inline constexpr float HOME_NARROW_BELOW = 1130.f;  // page width
inline constexpr float NEWS_WIDE_FROM = 940.f;      // content width W - 56

inline constexpr std::string_view CANCEL_LABEL = "Отменить";
inline constexpr std::string_view UPDATE_LABEL = "Обновить";

// The hero: banner and the strip that holds the pack card.
struct HeroLayout {
  bool narrow = false;
  float strip_height = 108.f;
  PaintRect banner, strip;
};
HeroLayout hero_layout(ImVec2 origin, float width);

// The part of an image that covers the hero, split between banner and strip,
// in texture coordinates.
struct HeroCrop {
  PaintRect banner_uv, strip_uv;
};
// `centre` is the preferred vertical centre of the visible part (0.5 for most images).
HeroCrop hero_crop(float width, float strip_height, float image_w, float image_h, float centre);

// The news and community region for a page width and a news count.
struct NewsRegionLayout {
  float content_width = 0;  // cW
  bool wide = false;
  float side_width = 0;     // A
  float news_width = 0;     // N
  float news_height = 0;    // Hn
  float height = 0;         // of the whole region
  PaintRect heading, underline, all_news, empty_notice, server_card, discord_card;
};
NewsRegionLayout news_region_layout(ImVec2 origin, float width, std::size_t news_count);

// Item i of the news list, and the width of its cover.
PaintRect news_item_rect(ImVec2 origin, const NewsRegionLayout& layout, std::size_t i);
float news_cover_width(float news_width, std::size_t i);

// The label line of a news item: "ПОСЛЕДНЯЯ НОВОСТЬ" or "ОБНОВЛЕНИЕ", and the date when it has one.
std::string news_label_line(std::size_t i, std::string_view date);
// The server card's right-hand figures: "{} TPS  /  {} мс" or with "— мс".
std::string tps_and_ping_text(double tps, std::optional<std::uint64_t> ping_ms);

// The text wrapped at spaces to `width` in at most `max_rows` rows, the last
// row cut with "…" when text remains; a word wider than a row is broken.
std::vector<std::string> wrap_text_rows(ImFont* font, float size, std::string_view text, float width,
                                        std::size_t max_rows);

// What a click on the page asks for; applied after the page is drawn.
struct HomeActions {
  bool play = false;
  bool pack_settings = false;
  bool cancel = false;
  bool update = false;
  bool refresh_status = false;
  std::optional<std::size_t> open_news;
  double news_opened_at = 0;  // the input clock at the click
  std::optional<std::string> open_address;
};

// Draws the page at the layout cursor of the current window, as wide as the
// available region, and collects the clicks.
void draw_home_page_content(LauncherApp& app, Color32 accent, HomeActions& actions);
void apply_home_actions(LauncherApp& app, FrameServices& services, HomeActions& actions);

// Both, with the frame's services.
void draw_home_page(LauncherApp& app, FrameServices& services, Color32 accent);

}  // namespace kelvoran::ui
