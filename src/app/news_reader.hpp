// The news reader: one news item at a time in a card over the page content
// of the main shell, on a blurred picture of the window taken once when it
// opens. Moves between the items and closes on Escape, on its close button
// or on a click beside the card. Layout, navigation and the backdrop image
// are pure; the drawing places them.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "core/api.hpp"
#include "core/rgba_image.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvoran::ui {

inline constexpr std::string_view NEWS_BACKDROP_TEXTURE = "kelvoran-news-backdrop";
inline constexpr std::string_view NEWS_PATH = "/news";
inline constexpr double NEWS_READER_OPENING_SECONDS = 0.18;

// Opens the reader on item `index` of the application's news (nothing when
// there is no such item): asks for a picture of this frame and a repaint.
// `now`: the toolkit's input clock in seconds.
void open_news_reader(LauncherApp& app, std::size_t index, double now);

// How much the picture of a window `width` pixels wide is shrunk before the blur.
std::uint32_t backdrop_factor(std::uint32_t width);
// The blurred backdrop (straight alpha) of a window picture with premultiplied colours.
RgbaImage make_backdrop_image(const RgbaImage& screenshot);

// Where everything of the reader lies in the page-content region `area`, for
// the opening progress `eased` (0 to 1).
struct NewsReaderLayout {
  Rect card, header, accent_bar, title, body, footer, link;
  Rect close, previous, next;
};
NewsReaderLayout news_reader_layout(Rect area, float eased);

// 0 at opening, 1 once the opening animation is over; eased 1 - (1 - p)^3.
float news_reader_progress(double now, double opened_at);
float ease_out_cubic(float p);

// The item after this frame's side-button clicks.
std::size_t news_index_after(std::size_t index, std::size_t count, bool previous, bool next);
bool news_previous_enabled(std::size_t index);
bool news_next_enabled(std::size_t index, std::size_t count, bool previous_clicked);

// The link at the bottom of the card: the item's own page when it has an
// address the browser may open, else the site's news page.
struct NewsLink {
  std::string_view label;
  std::string address;
};
NewsLink news_reader_link(const NewsItem& item);

// Draws the open reader over `area` (the page content) of `window`, closing it
// when asked. Needs `services.toolkit` to make the backdrop texture.
void draw_news_reader(LauncherApp& app, FrameServices& services, Rect window, Rect area, Color32 accent);

}  // namespace kelvoran::ui
