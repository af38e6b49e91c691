/*
 * Shows a news item as an overlay card above the page. Opening one requests a window screenshot,
 * and the first frame that receives it turns it into a downscaled, blurred backdrop texture. Each
 * frame, draw_news_reader turns the time since opening into eased progress that slides and fades
 * the card in, then draws the backdrop, card, title, body, link and three side buttons. Clicks are
 * applied after the window ends: the link opens in the browser, while close, Escape or a click
 * beside the card reset app.news_reader. Previous and next move the index and ask the body to
 * scroll to the top.
 */
#include "app/news_reader.hpp"

#include "app/design/interaction.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/window_screenshot.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/shell_open.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace kelvoran::ui {
namespace {

constexpr std::string_view CLOSE_TIP = "Закрыть новость";
constexpr std::string_view PREVIOUS_TIP = "Предыдущая новость";
constexpr std::string_view NEXT_TIP = "Следующая новость";
constexpr std::string_view CLOSE_GLYPH = "×";
constexpr std::string_view PREVIOUS_GLYPH = "↑";
constexpr std::string_view NEXT_GLYPH = "↓";
constexpr std::string_view ITEM_LINK_LABEL = "Оригинал на сайте Kelvoran ↗";
constexpr std::string_view ALL_NEWS_LABEL = "Все новости на сайте Kelvoran ↗";

// A 13-tap Gaussian with sigma 2.2 pixels, applied at the backdrop's reduced size.
constexpr int BLUR_TAPS = 13;
constexpr double BLUR_SIGMA = 2.2;

// Builds Gaussian weights for offsets -6 to 6, normalised to sum to 1 so the blur keeps overall
// brightness; the centre tap gets about 0.18 and each end tap about 0.004.
std::array<float, BLUR_TAPS> blur_kernel() {
  std::array<float, BLUR_TAPS> k{};
  double sum = 0;
  std::array<double, BLUR_TAPS> w{};
  for (int i = 0; i < BLUR_TAPS; ++i) {
    const double x = (i - BLUR_TAPS / 2) / BLUR_SIGMA;
    w[static_cast<std::size_t>(i)] = std::exp(-0.5 * x * x);
    sum += w[static_cast<std::size_t>(i)];
  }
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<float>(w[i] / sum);
  return k;
}

// One pass of the blur along rows (dx = 1) or columns, edges clamped.
void blur_pass(const std::vector<float>& in, std::vector<float>& out, int w, int h, bool along_rows) {
  // The kernel is computed once, on the first call.
  static const std::array<float, BLUR_TAPS> K = blur_kernel();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = 0;
        for (int t = 0; t < BLUR_TAPS; ++t) {
          const int o = t - BLUR_TAPS / 2;
          // Edges are clamped: near x = 0, the taps at offsets -6 to -1 all read column 0.
          const int sx = along_rows ? std::clamp(x + o, 0, w - 1) : x;
          const int sy = along_rows ? y : std::clamp(y + o, 0, h - 1);
          // Pixels are stored as four floats each, row-major, at index (y * w + x) * 4 + channel.
          acc += K[static_cast<std::size_t>(t)] * in[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
        }
        out[(static_cast<std::size_t>(y) * w + x) * 4 + c] = acc;
      }
}

// A soft shadow: the rectangle shrunk by half the blur in full colour, fading
// to nothing at the rectangle grown by half the blur.
void paint_soft_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, Color32 colour, float blur) {
  // For a blur of 36, h is 18: solid from 18 pixels inside the edges, clear at 18 pixels outside.
  const float h = blur * 0.5f;
  const ImVec2 in0(min.x + h, min.y + h), in1(max.x - h, max.y - h);
  const ImVec2 out0(min.x - h, min.y - h), out1(max.x + h, max.y + h);
  const ImU32 solid = to_imgui(colour), clear = solid & ~IM_COL32_A_MASK;
  // The solid centre is drawn only when the inset rectangle still has area; a small rectangle gets
  // just the fading ring.
  if (in1.x > in0.x && in1.y > in0.y) dl->AddRectFilled(in0, in1, solid);
  const ImVec2 inner[4] = {in0, ImVec2(in1.x, in0.y), in1, ImVec2(in0.x, in1.y)};
  const ImVec2 outer[4] = {out0, ImVec2(out1.x, out0.y), out1, ImVec2(out0.x, out1.y)};
  // Raw primitives need a UV; the atlas's white pixel makes them plain colour fills.
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Reserves eight vertices, an inner and an outer point per corner, and 24 indices for two
  // triangles per side.
  dl->PrimReserve(24, 8);
  // Indices are absolute in the draw list, so they start from the current vertex index; vertex 2i
  // is inner corner i and 2i + 1 is its outer corner.
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i < 4; ++i) {
    dl->PrimWriteVtx(inner[i], uv, solid);
    dl->PrimWriteVtx(outer[i], uv, clear);
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const auto in_i = static_cast<ImDrawIdx>(base + 2 * i), out_i = static_cast<ImDrawIdx>(base + 2 * i + 1);
    const auto in_j = static_cast<ImDrawIdx>(base + 2 * j), out_j = static_cast<ImDrawIdx>(base + 2 * j + 1);
    // Each side is a quad from the inner edge to the outer edge, and the colour interpolates
    // across it, so alpha fades linearly.
    dl->PrimWriteIdx(in_i), dl->PrimWriteIdx(out_i), dl->PrimWriteIdx(out_j);
    dl->PrimWriteIdx(in_i), dl->PrimWriteIdx(out_j), dl->PrimWriteIdx(in_j);
  }
}

// Returns the item's own banner when its image has a loaded texture, else the shared cover
// texture, else null.
const Texture* banner_of(const LauncherApp& app, const NewsItem& item) {
  if (item.image) {
    auto it = app.news_banners.find(*item.image);
    if (it != app.news_banners.end() && it->second) return &it->second;
  }
  return app.news_cover_texture ? &app.news_cover_texture : nullptr;
}

void close_reader(LauncherApp& app) {
  app.news_reader.reset();  // the backdrop texture goes with its last handle
  // A repaint is requested so the frame without the reader is drawn even if there is no input.
  request_repaint();
}

void log_label(std::string_view text, ImVec2 min, ImVec2 max) {
  ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, std::string(text), min, max, true, false});
}

// Draws the date in a small muted line above the title, which uses the larger font; only the title
// goes to the widget log.
void draw_title(const NewsItem& item, Rect area, Color32 text, Color32 muted) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_text_in_rect(dl, area.min, ImVec2(area.max.x, area.min.y + 18.f), item.date, GameFont::FiveV2, 12.f, muted);
  paint_text_in_rect(dl, ImVec2(area.min.x, area.min.y + 22.f), ImVec2(area.max.x, area.min.y + 62.f), item.title,
                     GameFont::Ten, 26.f, text);
  log_label(item.title, ImVec2(area.min.x, area.min.y + 22.f), ImVec2(area.max.x, area.min.y + 62.f));
}

void draw_body(Rect area, bool scroll_reset, const Texture* banner, const NewsItem& item, Color32 text, float fade) {
  if (area.empty()) return;
  ImGui::SetCursorScreenPos(area.min);
  // The body scrolls on its own, and a reset request scrolls it to the top when the item changes.
  if (ImGui::BeginChild("news-reader-body", ImVec2(area.width(), area.height()), false)) {
    if (scroll_reset) ImGui::SetScrollY(0.f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The vertex count before drawing lets scale_vertex_alpha fade only this child's content; the
    // child draws into its own list, which the card's fade does not reach.
    const int start = dl->VtxBuffer.Size;
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Space for a 16:9 banner is reserved even when there is none; at width 768 it is 432 pixels
    // tall.
    ImGui::Dummy(ImVec2(w, w * 0.5625f));
    if (banner) paint_image_cover(dl, at, ImVec2(at.x + w, at.y + w * 0.5625f), *banner);
    ImGui::Dummy(ImVec2(w, 14.f));
    {
      FontScope font(GameFont::Seven, 16.f);
      ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text));
      // A wrap position of 0 wraps the text at the child's right edge.
      ImGui::PushTextWrapPos(0.f);
      ImGui::TextUnformatted(item.text.data(), item.text.data() + item.text.size());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    log_label(item.text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    scale_vertex_alpha(dl, start, fade);
  }
  ImGui::EndChild();
}

// The toolkit's hyperlink: the label in the theme's link colour, underlined
// while hovered; true on a click.
bool draw_link(Rect area, std::string_view label) {
  const ThemePalette& p = current_palette();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  // The label is measured without wrapping, centred vertically in the area and cut at the area's
  // right edge; 16-pixel text in a 29-pixel area at y = 100 starts at 106.5.
  const ImVec2 sz = font->CalcTextSizeA(size, FLT_MAX, 0.f, label.data(), label.data() + label.size());
  const ImVec2 min(area.min.x, (area.min.y + area.max.y - sz.y) * 0.5f);
  const ImVec2 max(std::min(min.x + sz.x, area.max.x), min.y + sz.y);
  Response r = interact_hotspot(min, max, "news-reader-link", label, true);
  const ImU32 colour = to_imgui(theme_visuals(p).hyperlink);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Clipped to the area so a long label stops at its edge.
  dl->PushClipRect(area.min, area.max, true);
  dl->AddText(font, size, min, colour, label.data(), label.data() + label.size());
  if (r.hovered) dl->AddLine(ImVec2(min.x, max.y), max, colour);
  dl->PopClipRect();
  return r.clicked;
}

// Half-open test: the min edges count as inside and the max edges as outside.
bool inside(Rect r, ImVec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; }

}  // namespace

// An index past the end of the list does nothing.
void open_news_reader(LauncherApp& app, std::size_t index, double now) {
  if (index >= app.news.size()) return;
  // The screenshot is only requested here; draw_news_reader collects it on a later frame to build
  // the backdrop.
  request_window_screenshot();
  request_repaint();
  app.news_reader = NewsReader{NewsBackdropAwaiting{}, app.news, index, now, true};
}

// The downscale factor is the width divided by 480, rounded up, with a minimum of 3: 1920 gives 4
// (480 wide), 2560 gives 6, and 1280 or less gives 3.
std::uint32_t backdrop_factor(std::uint32_t width) { return std::max<std::uint32_t>(3, (width + 479) / 480); }

RgbaImage make_backdrop_image(const RgbaImage& shot) {
  RgbaImage out;
  // A shot with no size, or with fewer bytes than width x height x 4, yields an empty image.
  if (shot.width == 0 || shot.height == 0 || shot.pixels.size() < std::size_t(shot.width) * shot.height * 4)
    return out;
  const std::uint32_t f = backdrop_factor(shot.width);
  // Sizes round up, so a 1080-pixel height with factor 4 gives 270 and 1081 gives 271.
  const int w = static_cast<int>((shot.width + f - 1) / f), h = static_cast<int>((shot.height + f - 1) / f);
  std::vector<float> a(static_cast<std::size_t>(w) * h * 4), b(a.size());
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // Each output pixel takes the top-left pixel of its f x f block rather than an average; the
      // blur supplies the smoothing.
      const std::uint8_t* px = &shot.pixels[(std::size_t(j) * f * shot.width + std::size_t(i) * f) * 4];
      const std::uint32_t straight = to_imgui(Color32{px[0], px[1], px[2], px[3]});
      float* dst = &a[(static_cast<std::size_t>(j) * w + i) * 4];
      // The to_imgui result is unpacked byte by byte, lowest first, and the output keeps that byte
      // order.
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<float>((straight >> (8 * c)) & 0xFF);
    }
  // The blur is separable: rows go from a into b, then columns from b back into a.
  blur_pass(a, b, w, h, true);
  blur_pass(b, a, w, h, false);
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(a.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    out.pixels[k] = static_cast<std::uint8_t>(std::clamp(std::lround(a[k]), 0l, 255l));
  return out;
}

// Places the card and its parts inside page P for eased progress e; as e goes from 0 to 1 the card
// rises 10 pixels into place.
NewsReaderLayout news_reader_layout(Rect P, float e) {
  const float pw = P.width(), ph = P.height();
  // The card is 112 pixels narrower than the page, up to 812 wide (a 700-pixel page gives 588),
  // and 42 pixels shorter. It is centred 12 pixels left of the page centre, leaving room for the
  // buttons on its right.
  const float cw = std::min(pw - 112.f, 812.f), ch = ph - 42.f;
  const float ccx = (P.min.x + P.max.x) * 0.5f - 12.f, ccy = (P.min.y + P.max.y) * 0.5f + (1.f - e) * 10.f;
  const float cx0 = ccx - cw * 0.5f, cy0 = ccy - ch * 0.5f, cx1 = ccx + cw * 0.5f, cy1 = ccy + ch * 0.5f;
  NewsReaderLayout l;
  l.card = {ImVec2(cx0, cy0), ImVec2(cx1, cy1)};
  l.header = {ImVec2(cx0, cy0), ImVec2(cx1, cy0 + 84.f)};
  l.accent_bar = {ImVec2(cx0, cy0), ImVec2(cx0 + 56.f, cy0 + 3.f)};
  l.title = {ImVec2(cx0 + 22.f, cy0 + 12.f), ImVec2(cx1 - 22.f, cy0 + 80.f)};
  l.body = {ImVec2(cx0 + 22.f, cy0 + 100.f), ImVec2(cx1 - 22.f, cy1 - 52.f)};
  l.footer = {ImVec2(cx0, cy1 - 42.f), ImVec2(cx1, cy1)};
  l.link = {ImVec2(cx0 + 22.f, cy1 - 31.f), ImVec2(cx1 - 22.f, cy1 - 2.f)};
  // Close, previous and next are each 36 pixels wide, stacked in a column 8 pixels to the right of
  // the card.
  l.close = {ImVec2(cx1 + 8.f, cy0 + 4.f), ImVec2(cx1 + 44.f, cy0 + 40.f)};
  l.previous = {ImVec2(cx1 + 8.f, cy0 + 49.f), ImVec2(cx1 + 44.f, cy0 + 78.f)};
  l.next = {ImVec2(cx1 + 8.f, cy0 + 84.f), ImVec2(cx1 + 44.f, cy0 + 113.f)};
  return l;
}

float news_reader_progress(double now, double opened_at) {
  // Returns the fraction of the opening animation elapsed, clamped to 0 to 1; a NaN quotient
  // counts as finished.
  const double p = (now - opened_at) / NEWS_READER_OPENING_SECONDS;
  return static_cast<float>(std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0));
}

// Starts fast and finishes gently: 0.5 maps to 0.875.
float ease_out_cubic(float p) { return 1.f - (1.f - p) * (1.f - p) * (1.f - p); }

bool news_previous_enabled(std::size_t index) { return index > 0; }

// Judged from the index after any previous click in the same frame. On the last of 4 items (index
// 3) next is off, but if previous was just clicked it becomes available again.
bool news_next_enabled(std::size_t index, std::size_t count, bool previous_clicked) {
  const std::size_t at = previous_clicked && index > 0 ? index - 1 : index;
  return at + 1 < count;
}

// Applies both buttons of one frame. At index 3 of 4 with both clicked, the index goes to 2 and
// next, allowed from there, brings it back to 3; at index 0 previous is ignored.
std::size_t news_index_after(std::size_t index, std::size_t count, bool previous, bool next) {
  std::size_t at = index;
  if (previous && news_previous_enabled(at)) --at;
  if (next && news_next_enabled(index, count, previous)) ++at;
  return at;
}

NewsLink news_reader_link(const NewsItem& item) {
  // Only an address the browser may open is offered as the item's page.
  if (item.url && platform::is_openable_address(*item.url)) return {ITEM_LINK_LABEL, *item.url};
  // Otherwise the link points to the site's news listing.
  return {ALL_NEWS_LABEL, site_address(NEWS_PATH)};
}

void draw_news_reader(LauncherApp& app, FrameServices& services, Rect window, Rect P, Color32 accent) {
  if (!app.news_reader) return;
  NewsReader& reader = *app.news_reader;
  const ImGuiIO& io = ImGui::GetIO();
  // When Escape belongs to the reader's layer, take_escape consumes it and the reader closes
  // before anything is drawn.
  if (escape_for(app, EscapeLayer::NewsReader)) {
    take_escape();
    close_reader(app);
    return;
  }
  // The backdrop stays awaiting until a screenshot is available and a toolkit exists to upload it;
  // the check repeats each frame.
  if (std::holds_alternative<NewsBackdropAwaiting>(reader.backdrop)) {
    if (auto shot = take_window_screenshot(); shot && services.toolkit) {
      reader.backdrop = services.toolkit->load_texture(NEWS_BACKDROP_TEXTURE, make_backdrop_image(*shot),
                                                       TextureFilter::Linear);
    }
  }
  const float progress = news_reader_progress(ImGui::GetTime(), reader.opened_at);
  // Repaints keep being requested while the opening animation runs, so it advances without input.
  if (progress < 1.f) request_repaint();
  const float e = ease_out_cubic(progress);
  const NewsReaderLayout l = news_reader_layout(P, e);
  // The opener always picks an existing item; a record without one shows an empty card.
  static const NewsItem NO_ITEM;
  const NewsItem& item = reader.index < reader.items.size() ? reader.items[reader.index] : NO_ITEM;
  const Texture* banner = banner_of(app, item);
  // The scroll reset flag is taken here, before the empty-page return, so it is cleared even on a
  // frame that draws nothing.
  const bool scroll_reset = std::exchange(reader.scroll_reset, false);
  if (P.empty()) return;

  const ThemePalette& p = current_palette();
  ImGui::SetNextWindowPos(P.min);
  ImGui::SetNextWindowSize(ImVec2(P.width(), P.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, 0u);
  // It lies over the page and under what comes forward (the pack properties
  // window, popups): it opens right in front of the page, and focus never
  // brings it further.
  ImGuiWindow* page = ImGui::GetCurrentWindow()->RootWindow;
  ImGui::Begin("##news-reader", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGuiWindow* self = ImGui::GetCurrentWindow();
  // Re-placed on its first frame and whenever the display order has put it behind the page's root
  // window.
  if (self->Appearing || ImGui::FindWindowDisplayIndex(self) < ImGui::FindWindowDisplayIndex(page))
    place_in_front_of(self, page);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int start = dl->VtxBuffer.Size;

  // The blurred backdrop covers the whole window rectangle, not just P, beneath the dimming fill.
  if (const Texture* backdrop = std::get_if<Texture>(&reader.backdrop); backdrop && *backdrop)
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(backdrop->id())), window.min, window.max);
  // (12, 9, 18) at 167 of 255, straight alpha, premultiplied here.
  const Color32 dim{static_cast<std::uint8_t>(12 * 167 / 255.f + 0.5f), static_cast<std::uint8_t>(9 * 167 / 255.f + 0.5f),
                    static_cast<std::uint8_t>(18 * 167 / 255.f + 0.5f), 167};
  dl->AddRectFilled(P.min, P.max, to_imgui(p.adapt_colour(dim)));
  // The shadow is 2 pixels larger than the card and 8 pixels lower, blurred over 36 pixels.
  paint_soft_shadow(dl, ImVec2(l.card.min.x - 1.f, l.card.min.y + 8.f - 1.f),
                    ImVec2(l.card.max.x + 1.f, l.card.max.y + 8.f + 1.f), Color32::black_alpha(150), 36.f);
  dl->AddRectFilled(l.card.min, l.card.max, to_imgui(p.window));
  dl->AddRect(l.card.min, l.card.max, to_imgui(p.border), 3.f, 0, 1.f);
  dl->AddRectFilled(l.header.min, l.header.max, to_imgui(p.widget));
  dl->AddRectFilled(l.accent_bar.min, l.accent_bar.max, to_imgui(accent));
  draw_title(item, l.title, p.text, p.text_muted);
  draw_body(l.body, scroll_reset, banner, item, p.text, e);
  dl->AddRectFilled(l.footer.min, l.footer.max, to_imgui(p.background));
  const NewsLink link = news_reader_link(item);
  const bool link_clicked = draw_link(l.link, link.label);

  const std::size_t count = reader.items.size();
  // Previous is drawn before next, so next's enabled state can account for a previous click in the
  // same frame.
  const bool close = header_button(l.close.min, l.close.max, CLOSE_TIP, CLOSE_GLYPH, true, accent);
  const bool previous = header_button(l.previous.min, l.previous.max, PREVIOUS_TIP, PREVIOUS_GLYPH,
                                      news_previous_enabled(reader.index), accent);
  const bool next = header_button(l.next.min, l.next.max, NEXT_TIP, NEXT_GLYPH,
                                  news_next_enabled(reader.index, count, previous), accent);
  // Fades everything drawn in the reader window since `start` by the eased progress.
  scale_vertex_alpha(dl, start, e);

  const ImVec2 mouse = io.MousePos;
  // A left click inside P that misses the card and all three buttons, while the reader is hovered,
  // closes it.
  const bool beside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && inside(P, mouse) &&
                      !inside(l.card, mouse) && !inside(l.close, mouse) && !inside(l.previous, mouse) &&
                      !inside(l.next, mouse);
  // Actions are applied only after End, so the window is complete for this frame.
  ImGui::End();

  // Opening a page in the browser may fail; nothing is shown then.
  if (link_clicked) (void)services.shell.open_address(link.address);
  if (close || beside) {
    close_reader(app);
    return;
  }
  // On a change, the new item starts scrolled to the top and a repaint shows it.
  const std::size_t index = news_index_after(reader.index, count, previous, next);
  if (index != reader.index) {
    reader.index = index;
    reader.scroll_reset = true;
    request_repaint();
  }
}

}  // namespace kelvoran::ui
