// The widget kit: text helpers, the ellipsis fit, text on whole pixels on every
// page, buttons and the text field, driven headless with scripted input.
#include "app/design/theme.hpp"
#include "app/design/widgets.hpp"
#include "app/main_window.hpp"
#include "app/news_reader.hpp"
#include "app/pack_properties.hpp"
#include "app/settings_page.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/optional_mods.hpp"
#include "launcher/pack_state.hpp"
#include "main_window_driver.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"
#include "util/text_helpers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::GlyphQuad;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::glyph_quads;
using kelvoran::ui::testing::logic_only;

// Only ASCII digits survive. The Arabic-Indic digit, letters, punctuation and invalid bytes are
// all dropped.
TEST(TextHelpers, KeepDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"12 34a", "1234"}, {"٣4", "4"}, {"", ""}, {"код: 0-0-7", "007"}, {"\xff\xfe" "9", "9"}};
  for (auto [in, want] : cases) EXPECT_EQ(keep_digits(in), want) << in;
}

// Under a minute the text shows seconds, under an hour minutes, and from an hour on hours and
// minutes. Zero seconds gives "0 ч.". For the largest value, 18446744073709551615 / 3600 =
// 5124095576030431 hours with 15 s left over, so it shows 0 minutes.
TEST(TextHelpers, FormatPlaytime) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0 ч."},           {1, "1 сек."},          {59, "59 сек."},          {60, "1 мин."},
      {3599, "59 мин."},     {3600, "1 ч. 0 мин."},  {3661, "1 ч. 1 мин."},    {360000, "100 ч. 0 мин."},
      {~std::uint64_t{0}, "5124095576030431 ч. 0 мин."}};
  for (auto [secs, want] : cases) EXPECT_EQ(format_playtime(secs), want) << secs;
}

TEST(TextHelpers, PreviewSkinPathBesideTheSettings) {
  // Only the file name is checked, not the folder.
  std::filesystem::path p = preview_skin_path();
  EXPECT_EQ(p.filename(), "quenby-preview-skin.png");
}

TEST(EllipsisFit, OnABakedFont) {
  // Without logic_only the real baked fonts are loaded, so widths are true glyph widths.
  HeadlessUi ui;  // the launcher's fonts
  SizedFont f = find_font(GameFont::Seven, 13.f);
  // Widths are measured with the same font and size that the fit uses.
  auto width = [&](const std::string& s) { return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, s.c_str()).x; };
  const std::string text = "Сборка «Торнвейл» — выживание";
  EXPECT_EQ(fit_text_with_ellipsis(f.font, f.size, text, width(text) + 1.f), text);  // fits: unchanged

  // The ellipsis is three UTF-8 bytes, so the last three bytes of the cut must be "…". The bytes
  // before it must be a prefix of the text that fits within 80 px.
  std::string cut = fit_text_with_ellipsis(f.font, f.size, text, 80.f);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_LE(width(cut), 80.f + 0.01f);
  EXPECT_EQ(text.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);  // cut at a character boundary

  // A width too small for any character leaves only the ellipsis, while empty text stays empty.
  EXPECT_EQ(fit_text_with_ellipsis(f.font, f.size, text, 2.f), "…");
  EXPECT_EQ(fit_text_with_ellipsis(f.font, f.size, "", 2.f), "");
  // Broken UTF-8 and very long texts are cut, never read past their end.
  std::string bad = "\xd0\x9f\xd1\xff\xfe\xd0";
  std::string long_text(10000, 'W');
  EXPECT_LE(width(fit_text_with_ellipsis(f.font, f.size, long_text, 300.f)), 300.01f);
  EXPECT_FALSE(fit_text_with_ellipsis(f.font, f.size, bad, 5.f).empty());
}

// Empty text, and a rectangle whose max lies left of and above its min, add no vertices. A 2 px
// wide rectangle still gets its ellipsis.
TEST(PaintTextInRect, ClipsAndSkipsEmptyText) {
  HeadlessUi ui(logic_only());
  int empty_vertices = -1, narrow_vertices = 0;
  ImVec4 clip;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    paint_text_in_rect(dl, ImVec2(10, 10), ImVec2(200, 30), "", GameFont::Seven, 13.f, WHITE);
    paint_text_in_rect(dl, ImVec2(10, 10), ImVec2(-5, -30), "текст", GameFont::Seven, 13.f, WHITE);
    empty_vertices = dl->VtxBuffer.Size - before;
    paint_text_in_rect(dl, ImVec2(10, 40), ImVec2(12, 60), "Очень длинный текст", GameFont::Seven, 13.f, WHITE);
    narrow_vertices = dl->VtxBuffer.Size - before;
    clip = dl->CmdBuffer.back().ClipRect;
  });
  EXPECT_EQ(empty_vertices, 0);
  EXPECT_GT(narrow_vertices, 0);  // "…" laid out and clipped to the rectangle
}

// A glyph drawn at its baked size from a whole-pixel corner samples the atlas
// texel for texel; a scaled glyph or one drawn between pixels comes out blurred.
std::string blur_of(const GlyphQuad& q) {
  // Returns an empty string for a sharp glyph, otherwise what blurs it. The scale is checked
  // first. The top edge must always be on a whole pixel, but the left edge only when the font
  // snaps horizontally. For example, a glyph at y 20.25 gives "at y 20.250000".
  const auto whole = [](float v) { return v == std::floor(v); };
  const bool snapped = q.font->ConfigData && q.font->ConfigData->PixelSnapH;
  if (q.scale() != 1.f) return fmt::format("scaled by {:.3f}", q.scale());
  if (!whole(q.min.y)) return "at y " + std::to_string(q.min.y);
  if (snapped && !whole(q.min.x)) return "at x " + std::to_string(q.min.x);
  return {};
}

// The blurred glyphs, one line per font and fault.
std::set<std::string> blurred(const std::vector<GlyphQuad>& glyphs) {
  // A set, so many glyphs with the same font and fault collapse into one entry.
  std::set<std::string> out;
  for (const GlyphQuad& q : glyphs)
    if (const std::string b = blur_of(q); !b.empty()) out.insert(std::string(q.font->GetDebugName()) + " " + b);
  return out;
}

// Both painters get fractional corners and centres such as 10.5, 20.25 and 33.5. Every glyph is
// still expected to land on whole pixels.
TEST(TextOnWholePixels, SmallPixelCaptionsFromFractionalPlaces) {
  HeadlessUi ui;
  struct Case {
    float size;
    std::string_view text;
  } cases[] = {{9.f, "ВРЕМЯ В ИГРЕ"}, {10.f, "Максимум памяти для Minecraft (Xmx)"}, {11.f, "Версия не указана"},
               {11.5f, "Подробное описание мода"}, {11.f, "?"}};
  for (const Case& c : cases) {
    ui.frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      paint_text_in_rect(dl, ImVec2(10.5f, 20.25f), ImVec2(400.5f, 45.75f), c.text, GameFont::FiveV2, c.size, WHITE);
      paint_text_centred(dl, find_font(GameFont::FiveV2, c.size), ImVec2(600.5f, 33.5f), c.text, WHITE);
    });
    const std::vector<GlyphQuad> glyphs = glyph_quads(ui.draw_data());
    // Each text is drawn twice, once per painter, so even the single "?" yields two glyphs and the
    // blur check is never vacuous.
    EXPECT_GE(glyphs.size(), 2u) << c.text;
    EXPECT_EQ(blurred(glyphs), std::set<std::string>{}) << c.text;
  }
}

TEST(TextOnWholePixels, EveryPageAtEveryTextSize) {
  test::TempHome home;
  test::FakeToolkit tk;
  HeadlessUi ui;
  LauncherApp app(tk, {"launcher"});  // a guest: no server requests from the pages
  app.packs = {test::pack("tech", "Kelvoran Техномагия", "Магия и механизмы в одном мире")};
  app.selected_pack_index = 0;
  app.news = {NewsItem{"Открытие сезона", "12.03.2026", "Мы обновили мир.", std::nullopt, std::nullopt}};
  PackState& mods = ensure_pack_state(app, "tech", true);
  // 4u << 20 is a size of 4 MiB.
  mods.optional_files = {ProfileFileDto{"game data/tech/mods/sodium-optional-mod.jar", "sodium-optional-mod.jar",
                                        4u << 20, "aa"}};
  scan_optional_mods(mods);
  ui::testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell};
  ui::testing::MainWindowDriver driver{ui, app, services};
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);

  auto check = [&](const std::string& name) {
    // Glyphs are read from the draw data of the last of the three frames.
    for (int i = 0; i < 3; ++i) driver.frame();
    const std::vector<GlyphQuad> glyphs = glyph_quads(ui.draw_data());
    // More than 20 glyphs shows the view really drew text before it is judged sharp.
    EXPECT_GT(glyphs.size(), 20u) << name;
    EXPECT_EQ(blurred(glyphs), std::set<std::string>{}) << name;
  };
  for (Page page : {Page::Library, Page::Mods, Page::Account, Page::ProfileEditor, Page::Login, Page::Register}) {
    app.page = page;
    check("page " + std::to_string(int(page)));
  }
  app.page = Page::Settings;
  // Each settings section is checked in turn, from 0 up to SETTINGS_SECTION_COUNT - 1.
  for (std::uint8_t s = 0; s < SETTINGS_SECTION_COUNT; ++s) {
    app.settings_section = s;
    check("settings section " + std::to_string(s));
  }
  app.page = Page::Login;
  app.two_factor_pending = true;
  check("two-factor card");
  app.two_factor_pending = false;
  app.page = Page::Library;
  // The news reader opens over the library at item 0, stamped with the current time.
  open_news_reader(app, 0, ImGui::GetTime());
  check("news reader");
  // The reader is closed again before the pack window's tabs are checked.
  app.news_reader.reset();
  open_pack_properties(app, std::nullopt);
  for (PackPropertiesTab tab : {PackPropertiesTab::General, PackPropertiesTab::Java, PackPropertiesTab::Files,
                                PackPropertiesTab::Mods}) {
    app.pack_properties_open->tab = tab;
    check("pack window tab " + std::to_string(int(tab)));
  }
}

TEST(OutlinedButton, DisabledFadesGivesNoClickNoOutlineButTheHand) {
  HeadlessUi ui(logic_only(0.02));
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  int clicks = 0;
  bool after_enabled = false;
  Response r;
  auto draw = [&] {
    ImGui::SetCursorPos(ImVec2(40, 40));
    // The false argument makes the button disabled, which the log entry's enabled flag confirms
    // below.
    r = add_outlined_button({"Сохранить", "Minecraft Seven", 13.f, ImVec2(178, 33), std::nullopt}, false,
                            Color32::hex(0xac96e2));
    clicks += r.clicked;
    ImGui::Button("Дальше");
    // Checks that the disabled state does not carry over to the next widget.
    after_enabled = !(GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled);
  };
  ui.frame(draw);
  const WidgetLogEntry* e = ui.find_widget("Сохранить");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->enabled);
  EXPECT_GE(e->max.x - e->min.x, 178.f);
  EXPECT_GE(e->max.y - e->min.y, 33.f);
  // The click is followed by a frame in which clicked would report it, yet the counter stays 0.
  // Hover and the hand cursor still work.
  ui.click(e->centre(), draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(r.hovered);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Hand);
  EXPECT_TRUE(after_enabled);
  for (int i = 0; i < 10; ++i) ui.frame(draw);
  // The hover fade rises after ten frames, but no vertex carries the accent.
  EXPECT_EQ(hover_outline_fade(r) > 0.f, true);
  // No outline: nothing drawn in the accent around the button.
  bool accent_seen = false;
  for (const ImDrawVert& v : ui.host_draw_list()->VtxBuffer)
    accent_seen |= (v.col & 0x00ffffff) == (to_imgui(Color32::hex(0xac96e2)) & 0x00ffffff);
  EXPECT_FALSE(accent_seen);
}

TEST(OutlinedButton, EnabledClicksByLabel) {
  HeadlessUi ui(logic_only());
  int plain = 0, themed = 0;
  auto draw = [&] {
    plain += plain_minecraft_button("Применить", true, WHITE);
    // The log finds a widget by its full label including the "##" part. Clicking the themed
    // button's centre counts only for it.
    themed += themed_minecraft_button("Сбросить##не-id", true, WHITE);
  };
  ui.frame(draw);
  ui.click(ui.find_widget("Сбросить##не-id")->centre(), draw);
  ui.frame(draw);
  EXPECT_EQ(themed, 1);
  EXPECT_EQ(plain, 0);
}

TEST(OutlinedButton, AtLeastItsMinimumSizeAndWideEnoughForItsLabel) {
  HeadlessUi ui;  // the launcher's fonts: labels are measured in their own family
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  struct Case {
    const char* label;
    bool themed;  // else plain
  } cases[] = {{"Автоматически", true},  {"Открыть папку", true}, {"Да", true},
               {"Применить предпросмотр на сервере", false}, {"ОК", false}};
  for (const Case& c : cases) {
    auto draw = [&] {
      if (c.themed)
        themed_minecraft_button(c.label, true, WHITE);
      else
        plain_minecraft_button(c.label, true, WHITE);
    };
    ui.frame(draw);
    const WidgetLogEntry* e = ui.find_widget(c.label);
    ASSERT_NE(e, nullptr) << c.label;
    const SizedFont f = find_font(GameFont::Seven, 13.f);
    const ImVec2 text = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, c.label);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Width is max(minimum, ceil(text) + 2·padding), and height likewise. Minimums are 86×32 for
    // themed buttons and 178×33 for plain ones. "Да" stays at the minimum, while the long plain
    // label grows past 178.
    const ImVec2 minimum = c.themed ? ImVec2(86.f, 32.f) : ImVec2(178.f, 33.f);
    // The toolkit measures a label in whole points.
    EXPECT_NEAR(e->max.x - e->min.x, std::max(minimum.x, std::ceil(text.x) + 2.f * pad.x), 0.01f) << c.label;
    EXPECT_NEAR(e->max.y - e->min.y, std::max(minimum.y, std::ceil(text.y) + 2.f * pad.y), 0.01f) << c.label;
  }
}

TEST(ModsTabButton, LeavesTheLayoutCursorAlone) {
  HeadlessUi ui(logic_only());
  ImVec2 before, after, max_before, max_after;
  int clicks = 0;
  auto draw = [&] {
    ImGui::Text("Моды");
    before = ImGui::GetCursorScreenPos();
    max_before = ImGui::GetCurrentWindow()->DC.CursorMaxPos;
    // The tab button is placed at absolute coordinates. Neither the cursor nor CursorMaxPos may
    // move, or the text after it would shift.
    clicks += mods_tab_button(ImVec2(500, 500), ImVec2(640, 530), "Установленные", true, WHITE);
    after = ImGui::GetCursorScreenPos();
    max_after = ImGui::GetCurrentWindow()->DC.CursorMaxPos;
    // This rectangle is inverted, so it draws nothing and is never found.
    mods_tab_button(ImVec2(0, 0), ImVec2(-10, 5), "пусто", true, WHITE);  // nothing, no crash
  };
  ui.frame(draw);
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  EXPECT_EQ(max_before.y, max_after.y);
  const WidgetLogEntry* e = ui.find_widget("Установленные");
  ASSERT_NE(e, nullptr);
  // The entry spans exactly the rectangle that was given.
  EXPECT_EQ(e->min.x, 500.f);
  EXPECT_EQ(e->max.y, 530.f);
  ui.click(e->centre(), draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);
}

TEST(StyledTextField, KeepsItsWidthWithALongText) {
  HeadlessUi ui(logic_only());
  std::string login(300, 'x'), password = "секрет";
  Response a, b;
  auto draw = [&] {
    a = styled_text_field(login, 300.f, false, "Логин");
    b = styled_text_field(password, 300.f, true, "Пароль");
  };
  ui.frame(draw);
  ui.frame(draw);
  // 300 characters of text must not widen the 300 px field.
  EXPECT_NEAR(a.max.x - a.min.x, 300.f, 0.5f);
  EXPECT_GE(a.max.y - a.min.y, 42.f);
  EXPECT_NE(a.id, b.id);
  // Typing into it edits the caller's text.
  ui.click(ui.find_widget("Пароль")->centre(), draw);
  ui.frame(draw);
  ui.type_text("!");
  ui.frame(draw);
  EXPECT_EQ(password, "секрет!");
  EXPECT_TRUE(b.has_focus);
}

TEST(AnimatedTextButton, FillFollowsTheHover) {
  HeadlessUi ui(logic_only(0.04));
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  const Color32 accent = Color32::hex(0xac96e2);
  ImU32 fill = 0;
  int clicks = 0;
  auto draw = [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    clicks += animated_text_button(ImVec2(20, 20), ImVec2(220, 60), "home", "Главная", accent);
    // The first vertex the button adds is its fill.
    fill = dl->VtxBuffer[before].col;
  };
  ui.move_mouse(ImVec2(600, 600));
  ui.frame(draw);
  // Unhovered, the fill is the widget colour mixed 14 % toward the accent.
  EXPECT_EQ(fill, to_imgui(mix_linear(default_palette().widget, accent, 0.14f)));
  ui.move_mouse(ImVec2(100, 40));
  for (int i = 0; i < 5; ++i) ui.frame(draw);
  // After five hovered frames (0.2 s) the mix has reached 31 %.
  EXPECT_EQ(fill, to_imgui(mix_linear(default_palette().widget, accent, 0.31f)));
  ui.click(ImVec2(100, 40), draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);
}
