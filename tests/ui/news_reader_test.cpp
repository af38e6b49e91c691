// The news reader headless: moving between items, closing by Escape, by its
// button and by a click beside the card, the link it offers, the backdrop made
// once from the window picture, and the backdrop's shrink factor and blur.
#include "app/main_window.hpp"
#include "app/news_reader.hpp"
#include "app/pack_properties.hpp"
#include "app/window_screenshot.hpp"
#include "headless_ui.hpp"
#include "main_window_driver.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::HeadlessUi;
using testing::RecordingWindow;

NewsItem news(std::string title, std::optional<std::string> url = std::nullopt) {
  return NewsItem{title, "01.12.2026", "Текст новости «" + title + "».", std::move(url), std::nullopt};
}

using kelvoran::test::pack;

ImGuiWindow* window_named(std::string_view part) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
  return nullptr;
}

ImGuiWindow* shown_tooltip() {
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden) return w;
  return nullptr;
}

unsigned alpha_of(ImU32 c) { return (c >> IM_COL32_A_SHIFT) & 0xFF; }

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  RgbaImage img{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

TEST(NewsBackdrop, ShrinkFactor) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 3}, {480, 3}, {1080, 3}, {1440, 3},
                                                           {1441, 4}, {1920, 4}, {2400, 5}, {3840, 8}};
  for (auto [width, factor] : cases) EXPECT_EQ(backdrop_factor(width), factor) << width;
}

TEST(NewsBackdrop, ShrunkUnmultipliedAndBlurred) {
  // A flat picture stays flat through the blur; its size is rounded up.
  const RgbaImage flat = make_backdrop_image(filled(1000, 301, {40, 80, 120, 255}));
  EXPECT_EQ(flat.width, 334u);
  EXPECT_EQ(flat.height, 101u);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4)
    ASSERT_EQ((std::array<int, 4>{flat.pixels[i], flat.pixels[i + 1], flat.pixels[i + 2], flat.pixels[i + 3]}),
              (std::array<int, 4>{40, 80, 120, 255}));
  // Premultiplied input comes out unmultiplied.
  const RgbaImage half = make_backdrop_image(filled(30, 30, {0, 0, 0, 128}));
  EXPECT_EQ(half.pixels[3], 128);
  const RgbaImage clear = make_backdrop_image(filled(30, 30, {0, 0, 0, 0}));
  EXPECT_EQ(clear.pixels[3], 0);

  // Only every third pixel is sampled; a sampled bright one spreads evenly.
  RgbaImage dots = filled(63, 63, {0, 0, 0, 255});
  auto put = [&](std::uint32_t x, std::uint32_t y) {
    dots.pixels[(std::size_t(y) * 63 + x) * 4] = 255;
  };
  put(31, 31);  // not sampled
  put(30, 30);  // sampled: small pixel (10, 10)
  const RgbaImage b = make_backdrop_image(dots);
  ASSERT_EQ(b.width, 21u);
  auto red = [&](int x, int y) { return int(b.pixels[(std::size_t(y) * 21 + x) * 4]); };
  EXPECT_GE(red(10, 10), red(11, 10));
  EXPECT_GT(red(10, 10), red(12, 10));
  EXPECT_EQ(red(11, 10), red(9, 10));
  EXPECT_EQ(red(10, 12), red(10, 8));
  EXPECT_EQ(red(0, 0), 0);
  int sum = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) sum += red(x, y);
  EXPECT_NEAR(sum, 255, 40);  // rounding of small tails aside, the light is kept
}

TEST(NewsReaderModel, NavigationRules) {
  struct Case {
    std::size_t index, count;
    bool prev_enabled, next_enabled;
  } cases[] = {{0, 1, false, false}, {0, 3, false, true}, {1, 3, true, true}, {2, 3, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(news_previous_enabled(c.index), c.prev_enabled) << c.index << "/" << c.count;
    EXPECT_EQ(news_next_enabled(c.index, c.count, false), c.next_enabled) << c.index << "/" << c.count;
  }
  // "Next" in the same frame as "previous" is judged from the item before.
  EXPECT_TRUE(news_next_enabled(2, 3, true));
  EXPECT_EQ(news_index_after(2, 3, true, true), 2u);
  EXPECT_EQ(news_index_after(1, 3, false, true), 2u);
  EXPECT_EQ(news_index_after(2, 3, false, true), 2u);
  EXPECT_EQ(news_index_after(0, 3, true, false), 0u);
}

TEST(NewsReaderModel, LinkOnlyToAnAddressTheBrowserMayOpen) {
  const std::string all_news = site_bases_in_mirror_order()[0] + "/news";
  struct Case {
    std::optional<std::string> url;
    bool own;
  } cases[] = {
      {"https://kelvoran.example/news/42", true},
      {"HTTP://kelvoran.example/a?b=c", true},
      {std::nullopt, false},
      {"", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"kelvoran.example/news/42", false},
      {"https://kelvoran.example/a b", false},
      {"https://kelvoran.example/a\nb", false},
      {"https://kelvoran.example/\x7f", false},
      {"https:///path", false},
  };
  for (const Case& c : cases) {
    const NewsLink link = news_reader_link(news("N", c.url));
    if (c.own) {
      EXPECT_EQ(link.label, "Оригинал на сайте Kelvoran ↗");
      EXPECT_EQ(link.address, *c.url);
    } else {
      EXPECT_EQ(link.label, "Все новости на сайте Kelvoran ↗") << c.url.value_or("(none)");
      EXPECT_EQ(link.address, all_news);
    }
  }
}

TEST(NewsReaderModel, CardRisesWhileItOpens) {
  const Rect P{ImVec2(248, 108), ImVec2(1440, 916)};
  const NewsReaderLayout start = news_reader_layout(P, 0.f), done = news_reader_layout(P, 1.f);
  EXPECT_FLOAT_EQ(done.card.width(), 812.f);
  EXPECT_FLOAT_EQ(done.card.height(), 808.f - 42.f);
  EXPECT_FLOAT_EQ((done.card.min.x + done.card.max.x) * 0.5f, (248.f + 1440.f) * 0.5f - 12.f);
  EXPECT_FLOAT_EQ(start.card.min.y - done.card.min.y, 10.f);
  EXPECT_FLOAT_EQ(done.close.min.x, done.card.max.x + 8.f);
  EXPECT_FLOAT_EQ(news_reader_progress(10.0, 10.0), 0.f);
  EXPECT_FLOAT_EQ(news_reader_progress(10.09, 10.0), 0.5f);
  EXPECT_FLOAT_EQ(news_reader_progress(11.0, 10.0), 1.f);
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  // A narrow window still gives a card, narrower than the area.
  const NewsReaderLayout narrow = news_reader_layout(Rect{ImVec2(248, 108), ImVec2(1080, 636)}, 1.f);
  EXPECT_FLOAT_EQ(narrow.card.width(), 832.f - 112.f);
}

class NewsReaderTest : public ::testing::Test {
 protected:
  NewsReaderTest() : ui_(testing::logic_only()), app_(tk_, {"launcher", "--preview-account"}) {
    app_.page = Page::Library;
    app_.news = {news("Первая", "https://kelvoran.example/news/1"), news("Вторая"), news("Третья")};
    USE_EU_MIRROR.store(false);
  }

  std::function<void()> drawer() { return driver_.drawer(); }
  void frame() { driver_.frame(); }
  // Clicks an enabled widget; false when it is not drawn or disabled.
  bool click(std::string_view label) {
    const WidgetLogEntry* w = driver_.widget(label);
    return w && w->enabled && driver_.click(label);
  }
  const WidgetLogEntry* widget(std::string_view label) { return driver_.widget(label); }
  void open(std::size_t index) {
    frame();
    open_news_reader(app_, index, ImGui::GetTime());
  }

  test::TempHome home_;
  test::FakeToolkit tk_;
  HeadlessUi ui_;
  LauncherApp app_;
  RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_, &tk_};
  testing::MainWindowDriver driver_{ui_, app_, services_};
};

TEST_F(NewsReaderTest, MovesBetweenItemsFromTheTopEachTime) {
  open(0);
  ASSERT_TRUE(app_.news_reader);
  EXPECT_EQ(app_.news_reader->items.size(), 3u);
  ASSERT_TRUE(widget("Предыдущая новость"));
  EXPECT_FALSE(ui_.find_widget("Предыдущая новость")->enabled);
  EXPECT_TRUE(ui_.find_widget("Следующая новость")->enabled);
  EXPECT_TRUE(ui_.find_widget("Первая"));
  EXPECT_FALSE(app_.news_reader->scroll_reset);  // read by the first frame

  ASSERT_TRUE(click("Следующая новость"));
  EXPECT_EQ(app_.news_reader->index, 1u);
  EXPECT_TRUE(widget("Вторая"));
  ASSERT_TRUE(click("Следующая новость"));
  EXPECT_EQ(app_.news_reader->index, 2u);
  EXPECT_FALSE(widget("Следующая новость")->enabled);
  EXPECT_FALSE(click("Следующая новость"));
  ASSERT_TRUE(click("Предыдущая новость"));
  EXPECT_EQ(app_.news_reader->index, 1u);

  // The copy taken at opening stays whatever the news become meanwhile.
  app_.news = {news("Другая")};
  EXPECT_TRUE(widget("Вторая"));

  // A single item: both arrows off.
  app_.news_reader.reset();
  open(0);
  app_.news_reader->items.resize(1);
  EXPECT_FALSE(widget("Предыдущая новость")->enabled);
  EXPECT_FALSE(ui_.find_widget("Следующая новость")->enabled);
}

TEST_F(NewsReaderTest, ScrollGoesBackToTheTopOnAnItemChange) {
  app_.news[1].text = std::string(4000, 'x');
  for (std::size_t i = 0; i < 200; ++i) app_.news[1].text[i * 20] = '\n';
  open(1);
  for (int i = 0; i < 15; ++i) frame();  // the card has risen into place
  const WidgetLogEntry* text = widget(app_.news[1].text);
  ASSERT_TRUE(text);
  const float top = text->min.y;
  const Rect P = main_window_regions(Rect{ImVec2(0, 0), ImVec2(1440, 960)}).page_content;
  ui_.move_mouse(centre_of(news_reader_layout(P, 1.f).body));
  for (int i = 0; i < 5; ++i) {
    ImGui::GetIO().MouseWheel = -5.f;
    frame();
  }
  EXPECT_LT(widget(app_.news[1].text)->min.y, top - 100.f);
  ASSERT_TRUE(click("Предыдущая новость"));
  ASSERT_TRUE(click("Следующая новость"));
  frame();  // the scroll bar comes back with the long text
  EXPECT_FLOAT_EQ(widget(app_.news[1].text)->min.y, top);
}

TEST_F(NewsReaderTest, ClosesOnEscapeTheCloseButtonAndAClickBesideTheCard) {
  open(0);
  ui_.press_key(ImGuiKey_Escape, drawer());
  EXPECT_FALSE(app_.news_reader);

  open(0);
  ASSERT_TRUE(click("Закрыть новость"));
  EXPECT_FALSE(app_.news_reader);

  open(0);
  for (int i = 0; i < 20; ++i) frame();  // the opening animation is over
  const NewsReaderLayout l = news_reader_layout(main_window_regions(Rect{ImVec2(0, 0), ImVec2(1440, 960)}).page_content, 1.f);
  ui_.click(ImVec2(l.card.min.x + 40.f, l.card.min.y + 200.f), drawer());  // inside the card
  frame();
  EXPECT_TRUE(app_.news_reader);
  ui_.click(ImVec2(l.card.min.x - 20.f, 500.f), drawer());  // on the dimmed page beside it
  frame();
  EXPECT_FALSE(app_.news_reader);
}

TEST_F(NewsReaderTest, LinkOpensTheItemPageOrTheSiteNews) {
  open(0);
  ASSERT_TRUE(click("Оригинал на сайте Kelvoran ↗"));
  ASSERT_TRUE(click("Следующая новость"));
  ASSERT_TRUE(click("Все новости на сайте Kelvoran ↗"));
  EXPECT_EQ(shell_.addresses, (std::vector<std::string>{"https://kelvoran.example/news/1",
                                                        site_bases_in_mirror_order()[0] + "/news"}));
  EXPECT_TRUE(shell_.refused.empty());
  EXPECT_TRUE(app_.news_reader);
}

TEST_F(NewsReaderTest, BackdropIsMadeOnceFromTheWindowPicture) {
  open(2);
  EXPECT_TRUE(window_screenshot_requested());
  frame();  // no picture yet: drawn without the backdrop
  EXPECT_TRUE(std::holds_alternative<NewsBackdropAwaiting>(app_.news_reader->backdrop));
  deliver_window_screenshot(filled(1440, 960, {30, 60, 90, 255}));
  frame();
  ASSERT_TRUE(std::holds_alternative<Texture>(app_.news_reader->backdrop));
  std::uint64_t id = 0;
  {
    const Texture& backdrop = std::get<Texture>(app_.news_reader->backdrop);
    id = backdrop.id();
    EXPECT_EQ(backdrop.name(), "kelvoran-news-backdrop");
    EXPECT_EQ(backdrop.width(), 480u);
    EXPECT_EQ(backdrop.height(), 320u);
  }
  ASSERT_EQ(tk_.uploads.size(), 1u);
  EXPECT_EQ(tk_.uploads[0].filter, TextureFilter::Linear);
  // It stays across item changes; later pictures are not asked for or used.
  ASSERT_TRUE(click("Предыдущая новость"));
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_FALSE(window_screenshot_requested());
  EXPECT_EQ(tk_.uploads.size(), 1u);
  EXPECT_EQ(std::get<Texture>(app_.news_reader->backdrop).id(), id);
  // Closing lets the texture go.
  EXPECT_TRUE(tk_.released.empty());
  ASSERT_TRUE(click("Закрыть новость"));
  EXPECT_EQ(tk_.released, std::vector<std::uint64_t>{id});
}

// Under the open reader the top bar and the sidebar show through in ImGui's
// faded look, shapes painted directly as much as ImGui's own widgets; their
// tooltips are still drawn whole.
TEST_F(NewsReaderTest, ShellUnderTheReaderIsFadedAndItsTooltipsWhole) {
  app_.packs = {pack("a", "Альфа"), pack("b", "Бета")};
  const MainWindowRegions r = main_window_regions(driver_.window);
  auto in_shell = [&](ImVec2 p) {
    const auto inside = [p](Rect q) { return p.x >= q.min.x && p.x < q.max.x && p.y >= q.min.y && p.y < q.max.y; };
    return p.y > r.shell_top.min.y + 0.5f && (inside(r.shell_top) || inside(r.sidebar));
  };
  // The most alpha a vertex of the shell may have: none while the reader is
  // open (ImGui's disabled alpha), full once it is closed.
  auto max_shell_alpha = [&] {
    unsigned most = 0;
    int seen = 0;
    for (const ImDrawVert& v : ui_.host_draw_list()->VtxBuffer)
      if (in_shell(v.pos)) most = std::max(most, alpha_of(v.col)), ++seen;
    ImGuiWindow* list = window_named("pack-list");
    EXPECT_NE(list, nullptr);
    if (list)
      for (const ImDrawVert& v : list->DrawList->VtxBuffer) most = std::max(most, alpha_of(v.col)), ++seen;
    EXPECT_GT(seen, 100);
    return most;
  };
  frame();
  EXPECT_EQ(max_shell_alpha(), 255u);
  open(0);
  for (int i = 0; i < 15; ++i) frame();
  EXPECT_EQ(max_shell_alpha(), unsigned(ImGui::GetStyle().DisabledAlpha * 255.f + 0.5f));

  // The community card's tooltip, shown over the faded sidebar.
  ui_.set_frame_seconds(0.05);
  const float L = r.sidebar.max.y - 180.f;
  ui_.move_mouse(ImVec2(r.sidebar.min.x + 100.f, L + 69.f));
  ASSERT_TRUE(ui_.frames_until(drawer(), [] { return shown_tooltip() != nullptr; }, 40));
  unsigned most = 0;
  for (const ImDrawVert& v : shown_tooltip()->DrawList->VtxBuffer) most = std::max(most, alpha_of(v.col));
  EXPECT_EQ(most, 255u);
  EXPECT_TRUE(app_.news_reader);

  ui_.press_key(ImGuiKey_Escape, drawer());
  frame();
  EXPECT_EQ(max_shell_alpha(), 255u);
}

// A top-bar item faded under the reader shows no hover, neither the lit label
// nor the underline; without the reader the same pointer lights it up.
TEST_F(NewsReaderTest, TopBarItemsUnderTheReaderShowNoHover) {
  const MainWindowRegions r = main_window_regions(driver_.window);
  // What the host drew over the item: how many vertices, in which colours.
  auto drawn_in = [this](const WidgetLogEntry& item) {
    int count = 0;
    std::vector<ImU32> colours;
    for (const ImDrawVert& v : ui_.host_draw_list()->VtxBuffer)
      if (v.pos.x >= item.min.x && v.pos.x <= item.max.x && v.pos.y >= item.min.y && v.pos.y <= item.max.y) {
        ++count;
        if (std::find(colours.begin(), colours.end(), v.col) == colours.end()) colours.push_back(v.col);
      }
    std::string out = std::to_string(count) + " vertices in";
    for (ImU32 c : colours) out += fmt::format(" #{:08x}", c);
    return out;
  };
  for (bool reader : {false, true})
    for (const char* label : {"САЙТ", "МОДЫ"}) {
      SCOPED_TRACE(std::string(label) + (reader ? " under the reader" : " alone"));
      app_.news_reader.reset();
      ui_.move_mouse(centre_of(r.status_line));
      if (reader) open(0);
      for (int i = 0; i < 20; ++i) frame();
      const WidgetLogEntry* item = ui_.find_widget(label);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->enabled, !reader);
      const WidgetLogEntry at_rest = *item;
      const std::string resting = drawn_in(at_rest);
      ui_.move_mouse(at_rest.centre());
      for (int i = 0; i < 20; ++i) frame();
      if (reader)
        EXPECT_EQ(drawn_in(at_rest), resting);
      else
        EXPECT_NE(drawn_in(at_rest), resting);
    }
}

// One Escape closes only the top-most thing on screen, whichever window has the
// keyboard: the mirror menu when it is open, else the pack properties window,
// else the news reader, else the profile editor. While a widget is held it
// closes nothing.
TEST_F(NewsReaderTest, OneEscapeClosesOnlyTheTopMostThing) {
  app_.packs = {pack("a", "Альфа")};
  app_.selected_pack_index = 0;
  auto both = [this] {
    driver_.draw();
    show_pack_properties_window(app_, services_, driver_.accent, Color32::hex(0x1e1b26));
  };
  const struct Case {
    const char* name;
    Page page;
    bool reader, pack_window, pack_window_focused, menu;
    bool reader_after, pack_window_after;
    Page page_after;
    const char* held = nullptr;  // a widget held down while Escape is pressed
  } cases[] = {
      {"window over the editor", Page::ProfileEditor, false, true, true, false, false, false, Page::ProfileEditor},
      {"window over the editor, unfocused", Page::ProfileEditor, false, true, false, false, false, false,
       Page::ProfileEditor},
      {"window over the reader", Page::Library, true, true, true, false, true, false, Page::Library},
      {"window over the reader, unfocused", Page::ProfileEditor, true, true, false, false, true, false,
       Page::ProfileEditor},
      {"menu over the window", Page::ProfileEditor, false, true, false, true, false, true, Page::ProfileEditor},
      {"reader over the editor", Page::ProfileEditor, true, false, false, false, false, false, Page::ProfileEditor},
      {"menu over the editor", Page::ProfileEditor, false, false, false, true, false, false, Page::ProfileEditor},
      {"editor alone", Page::ProfileEditor, false, false, false, false, false, false, Page::Account},
      {"editor alone, its figure held", Page::ProfileEditor, false, false, false, false, false, false,
       Page::ProfileEditor, "skin-figure"},
      {"reader over the editor, its link held", Page::ProfileEditor, true, false, false, false, true, false,
       Page::ProfileEditor, "Оригинал на сайте Kelvoran ↗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.news_reader.reset();
    app_.pack_properties_open.reset();
    app_.page = c.page;
    ui_.frame(both);
    if (c.reader) open_news_reader(app_, 0, ImGui::GetTime());
    if (c.pack_window) open_pack_properties(app_, std::nullopt);
    for (int i = 0; i < 15; ++i) ui_.frame(both);
    if (c.pack_window && !c.pack_window_focused) ImGui::FocusWindow(window_named("host"));
    if (c.menu) {
      ui_.frame(both);
      const WidgetLogEntry* picker = ui_.find_widget("Сервер загрузки");
      ASSERT_NE(picker, nullptr);
      ui_.click(picker->centre(), both);
      ui_.frame(both);
      ASSERT_TRUE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    }
    ui_.frame(both);
    ASSERT_EQ(pack_properties_focused(), c.pack_window_focused);
    if (c.held) {
      const WidgetLogEntry* held = ui_.find_widget(c.held);
      ASSERT_NE(held, nullptr);
      ui_.move_mouse(held->centre());
      ui_.mouse_down();
      ui_.frame(both);
      ASSERT_EQ(ImGui::GetActiveID(), held->id);
    }
    ui_.press_key(ImGuiKey_Escape, both);
    ui_.frame(both);
    if (c.held) {
      ui_.mouse_up();
      ui_.frame(both);
    }
    EXPECT_EQ(app_.news_reader.has_value(), c.reader_after);
    EXPECT_EQ(app_.pack_properties_open.has_value(), c.pack_window_after);
    EXPECT_EQ(app_.page, c.page_after);
    EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  }
}

TEST_F(NewsReaderTest, StaysUndrawnOffTheShellPagesAndShowsAgain) {
  open(1);
  app_.page = Page::Settings;
  EXPECT_FALSE(widget("Закрыть новость"));
  EXPECT_TRUE(app_.news_reader);
  app_.page = Page::Library;
  EXPECT_TRUE(widget("Закрыть новость"));
  EXPECT_FALSE(ui_.find_widget("Настройки"));  // the header buttons hide while it is open
}

}  // namespace
}  // namespace kelvoran::ui
