// Under Xvfb, the real window driven with X input (xdotool): the two-factor
// card's cancel button with the code field empty, long errors on the home page
// wrapped inside the status frame at the full and the minimum size, long
// sign-in and two-factor errors kept whole (scrolled) while the buttons stay in
// place, the pack properties window kept inside the main window, and Escape
// taken by what lies on top. Screenshots of each state go to the working folder.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "app/mods_page.hpp"
#include "app/news_reader.hpp"
#include "app/pack_card.hpp"
#include "app/pack_properties.hpp"
#include "app/sign_in_page.hpp"
#include "app/two_factor.hpp"
#include "app/window.hpp"
#include "launcher/launcher_app.hpp"
#include "scratch_home.hpp"
#include "window_pixels.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

using kelvoran::test::ScratchHome;

namespace {

const std::string NETWORK_ERROR =
    "Не удалось загрузить файлы сборки: Couldn't connect to server (Failed to connect to storage.kelvoran.example "
    "port 443 after 21034 ms: Connection timed out). Проверьте подключение к интернету, настройки прокси и "
    "брандмауэра, затем нажмите «Играть» ещё раз: загрузка продолжится с места остановки. Код NET-7";
const std::string SERVER_MESSAGE =
    "Сервер авторизации отклонил запрос: учётная запись временно заблокирована системой защиты после нескольких "
    "неудачных попыток входа с разных адресов. Если это были не вы, смените пароль на сайте и включите "
    "двухфакторную защиту; если вы, подождите пятнадцать минут и попробуйте снова. Обращение в поддержку ускорит "
    "разблокировку, укажите в нём время попытки, ваш никнейм, адрес почты, к которой привязан аккаунт, и название "
    "устройства, с которого выполнялся вход. Без этих данных проверка займёт до трёх рабочих дней, а в праздники и "
    "дольше, так что лучше приложить всё сразу. Код ошибки для поддержки: AUTH-LOCK-4711";

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// Steps run one per frame; a step that is not done yet is tried again on the
// next frame, at most `frames` times, then the script stops with a failure.
struct Script {
  struct Step {
    std::string name;
    std::function<bool(GLFWwindow*)> done;
    int frames = 60;
  };
  std::vector<Step> steps;
  std::size_t next = 0;
  int tries = 0;
  std::string failure;

  void then(std::string name, std::function<bool(GLFWwindow*)> done, int frames = 60) {
    steps.push_back({std::move(name), std::move(done), frames});
  }
  bool operator()(GLFWwindow* window, int) {
    if (next < steps.size() && steps[next].done(window)) {
      ++next;
      tries = 0;
    } else if (next < steps.size() && ++tries > steps[next].frames) {
      failure = "step '" + steps[next].name + "' never came true";
      return false;
    }
    glfwPostEmptyEvent();  // no idle wait between the steps
    return next < steps.size();
  }
};

const WidgetLogEntry* logged(std::string_view label) { return ui_memory().find_widget(label); }

// The screen point of a window point.
std::string screen_point(GLFWwindow* window, ImVec2 at) {
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  return std::to_string(x + static_cast<int>(at.x)) + " " + std::to_string(y + static_cast<int>(at.y));
}

// Resizes the window; done once the frame was drawn at that size.
std::function<bool(GLFWwindow*)> sized(int width, int height) {
  return [width, height, asked = false](GLFWwindow* window) mutable {
    if (!asked) {
      glfwSetWindowSize(window, width, height);
      asked = true;
      return false;
    }
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    return d.x == static_cast<float>(width) && d.y == static_cast<float>(height);
  };
}

// Presses the primary button at a window point once `where` gives one, and
// releases it a few frames later (as a player's click, which lasts longer than one frame).
std::function<bool(GLFWwindow*)> click_at(std::function<std::optional<ImVec2>()> where) {
  return [where, frame = 0](GLFWwindow* window) mutable {
    if (frame == 0) {
      const std::optional<ImVec2> at = where();
      if (!at) return false;
      xdotool("mousemove " + screen_point(window, *at) + " mousedown 1");
    }
    if (++frame < 4) return false;
    xdotool("mouseup 1");
    return true;
  };
}

// The same over an enabled widget of the log.
std::function<bool(GLFWwindow*)> click_on(std::string label) {
  return click_at([label]() -> std::optional<ImVec2> {
    const WidgetLogEntry* e = logged(label);
    if (!e || !e->enabled) return std::nullopt;
    return e->centre();
  });
}

// Presses the primary button at a window point, moves the pointer by `by` over
// a few frames and releases it.
std::function<bool(GLFWwindow*)> drag(std::function<std::optional<ImVec2>()> from, ImVec2 by) {
  return [from, by, frame = 0, start = ImVec2()](GLFWwindow* window) mutable {
    if (frame == 0) {
      const std::optional<ImVec2> at = from();
      if (!at) return false;
      start = *at;
      xdotool("mousemove " + screen_point(window, start) + " mousedown 1");
    } else if (frame <= 8 && frame % 2 == 0) {
      const float k = static_cast<float>(frame) / 8.f;
      xdotool("mousemove " + screen_point(window, ImVec2(start.x + by.x * k, start.y + by.y * k)));
    } else if (frame > 10) {
      xdotool("mouseup 1");
      return true;
    }
    ++frame;
    return false;
  };
}

// Holds a key down for a few frames (down and up within one poll of the window
// would reach the toolkit as no press at all).
std::function<bool(GLFWwindow*)> key_press(std::string key) {
  return [key, frame = 0](GLFWwindow*) mutable {
    if (frame == 0) xdotool("keydown " + key);
    if (++frame < 4) return false;
    xdotool("keyup " + key);
    return true;
  };
}

// The pack properties window as the toolkit placed it in this frame; null while it is not shown.
ImGuiWindow* pack_window() {
  ImGuiWindow* w = ImGui::FindWindowByName("Настройки сборки###pack-properties");
  return w && w->Active ? w : nullptr;
}

// Its close button in the title bar, where the toolkit puts it.
std::optional<ImVec2> pack_window_close_button() {
  ImGuiWindow* w = pack_window();
  if (!w) return std::nullopt;
  const ImRect bar = w->TitleBarRect();
  return ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - w->CalcFontSize() * 0.5f, bar.GetCenter().y);
}

// A point of its title bar left of the title's end.
std::optional<ImVec2> pack_window_title_bar() {
  ImGuiWindow* w = pack_window();
  if (!w) return std::nullopt;
  const ImRect bar = w->TitleBarRect();
  return ImVec2(bar.Min.x + 260.f, bar.GetCenter().y);
}

// Just inside its lower right corner, on the resize grip.
std::optional<ImVec2> pack_window_grip() {
  ImGuiWindow* w = pack_window();
  if (!w) return std::nullopt;
  return ImVec2(w->Pos.x + w->Size.x - 4.f, w->Pos.y + w->Size.y - 4.f);
}

// Types text with the keyboard, one frame after another.
std::function<bool(GLFWwindow*)> typed(std::string text) {
  return [text, frame = 0](GLFWwindow*) mutable {
    if (frame == 0) xdotool("type --delay 20 " + text);
    return ++frame >= 4;
  };
}

// A point of a logged widget that the pack window leaves uncovered.
std::function<std::optional<ImVec2>()> beside_pack_window(std::string label) {
  return [label]() -> std::optional<ImVec2> {
    const WidgetLogEntry* e = logged(label);
    const ImGuiWindow* w = pack_window();
    if (!e || !e->enabled || !w) return std::nullopt;
    const ImRect cover(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    for (ImVec2 at : {e->centre(), ImVec2(e->min.x + 8.f, e->centre().y), ImVec2(e->max.x - 8.f, e->centre().y)})
      if (!cover.Contains(at)) return at;
    return std::nullopt;
  };
}

bool popup_open() { return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

int display_index(std::string_view name) {
  ImGuiWindow* w = ImGui::FindWindowByName(std::string(name).c_str());
  return w && w->Active ? ImGui::FindWindowDisplayIndex(w) : -1;
}

// Turns the mouse wheel down over the first line of a label (the rest may lie
// below the box that shows it).
void wheel_down_over(GLFWwindow* window, const WidgetLogEntry& label, int notches) {
  const ImVec2 at(label.centre().x, label.min.y + 4.f);
  xdotool("mousemove " + screen_point(window, at) + " click --repeat " + std::to_string(notches) + " --delay 10 5");
}

// The label laid out whole: as many lines as its text wraps into at its width.
void expect_whole_label(const WidgetLogEntry& label, std::string_view text, float size) {
  const SizedFont f = find_font(GameFont::Rus, size);
  ASSERT_NE(f.font, nullptr);
  const std::size_t lines = wrap_text_lines(f.font, f.size, text, label.max.x - label.min.x, SIZE_MAX).size();
  EXPECT_GT(lines, 3u);
  EXPECT_NEAR(label.max.y - label.min.y, static_cast<float>(lines) * f.size, 0.5f) << text;
}

// Inside the rectangle, give or take the toolkit's rounding of a child area to whole points.
void expect_inside(const WidgetLogEntry* e, Rect r, std::string_view what) {
  ASSERT_NE(e, nullptr) << what;
  EXPECT_GE(e->min.x, r.min.x - 1.f) << what;
  EXPECT_GE(e->min.y, r.min.y - 1.f) << what;
  EXPECT_LE(e->max.x, r.max.x + 1.f) << what;
  EXPECT_LE(e->max.y, r.max.y + 1.f) << what;
}

Rect window_rect(float w, float h) { return Rect{ImVec2(0, 0), ImVec2(w, h)}; }

// The pack window lies whole between the main window's title bar and its status line.
::testing::AssertionResult pack_window_inside() {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  const Rect area = main_window_regions(window_rect(d.x, d.y)).settings_area;
  const ImGuiWindow* w = pack_window();
  if (!w) return ::testing::AssertionFailure() << "the pack window is not shown";
  const ImVec2 min = w->Pos, max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
  if (min.x < area.min.x || min.y < area.min.y || max.x > area.max.x || max.y > area.max.y)
    return ::testing::AssertionFailure() << "the pack window from (" << min.x << ", " << min.y << ") to (" << max.x
                                         << ", " << max.y << "), the area from (" << area.min.x << ", "
                                         << area.min.y << ") to (" << area.max.x << ", " << area.max.y << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(TwoFactorCardWindow, CancelClickWorksWithTheCodeFieldEmpty) {
  ScratchHome home;
  LauncherApp* app = nullptr;
  WindowHooks hooks;
  hooks.started = [&](LauncherApp& a, const TextureRegistry&) {
    app = &a;
    a.login_input = "Игрок_1";
    a.password_input = "секрет";
    a.two_factor_pending = true;
  };
  Script script;
  script.then("focused window", [](GLFWwindow* w) {
    glfwFocusWindow(w);  // no window manager focuses it for us
    return glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
  });
  script.then("the card opens with the focus in its empty field", [](GLFWwindow* w) {
    const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
    if (!field || !field->focused) return false;
    test::save_window_png(w, "window-two-factor-open.png");
    return true;
  });
  script.then("click on the cancel button", click_on(std::string(TWO_FACTOR_CANCEL)));
  script.then("the card closes", [&](GLFWwindow*) { return !app->two_factor_pending && !logged(TWO_FACTOR_CANCEL); });

  // Opened again, then a wrong code: the dispatcher empties the field and
  // shows the server's text; the field takes the focus again, and cancel still works.
  script.then("opened again with a typed code", [&](GLFWwindow*) {
    app->two_factor_pending = true;
    app->two_factor_code = "654 321";
    return true;
  });
  script.then("the typed code shown", [](GLFWwindow*) { return logged(TWO_FACTOR_PLACEHOLDER) != nullptr; });
  script.then("a wrong code", [&](GLFWwindow*) {
    app->two_factor_code.clear();
    app->last_error = "Неверный код 2FA";
    return true;
  });
  script.then("the empty field has the focus again", [](GLFWwindow* w) {
    const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
    if (!field || !field->focused || !logged("⚠️ Неверный код 2FA")) return false;
    test::save_window_png(w, "window-two-factor-wrong-code.png");
    return true;
  });
  script.then("click on the cancel button after the wrong code", click_on(std::string(TWO_FACTOR_CANCEL)));
  script.then("the card closes again", [&](GLFWwindow*) {
    return !app->two_factor_pending && !app->last_error && !logged(TWO_FACTOR_CANCEL);
  });
  hooks.after_render = std::ref(script);

  auto result = run_launcher_window({"kelvoran-launcher"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(script.failure, "");
}

TEST(HomePageWindow, LongErrorWrapsInsideTheStatusFrameAtEverySize) {
  ASSERT_GE(code_points(NETWORK_ERROR), 300u);
  ScratchHome home;
  LauncherApp* app = nullptr;
  WindowHooks hooks;
  hooks.started = [&](LauncherApp& a, const TextureRegistry&) {
    app = &a;
    a.last_error = NETWORK_ERROR;
  };
  // The error stays between the status frame's margins: 28 points on either
  // side of the page's content, whatever the window's width.
  auto wrapped = [](float w, float h) {
    const MainWindowRegions r = main_window_regions(window_rect(w, h));
    const WidgetLogEntry* label = logged(NETWORK_ERROR);
    if (!label) return ::testing::AssertionFailure() << "no error label";
    if (label->min.x < r.page_content.min.x + 28.f - 0.5f || label->max.x > r.page_content.max.x - 28.f + 0.5f)
      return ::testing::AssertionFailure() << "label from " << label->min.x << " to " << label->max.x
                                         << ", page content from " << r.page_content.min.x << " to "
                                         << r.page_content.max.x;
    return ::testing::AssertionSuccess();
  };
  struct Size {
    int w, h;
    bool light;
    const char* shot;
  } sizes[] = {{1440, 960, false, "window-home-error-1440.png"},
               {1080, 680, false, "window-home-error-1080x680.png"},
               {1080, 680, true, "window-home-error-1080x680-light.png"}};
  std::vector<std::string> seen;
  Script script;
  for (const Size& s : sizes) {
    script.then(std::string("size ") + s.shot, sized(s.w, s.h));
    script.then(std::string("theme ") + s.shot, [&app, s](GLFWwindow*) {
      app->settings.theme_preset = s.light ? ThemePreset::Light : ThemePreset::Kelvoran;
      return true;
    });
    script.then(std::string("drawn ") + s.shot, [&seen, wrapped, s](GLFWwindow* w) {
      if (!logged(NETWORK_ERROR)) return false;
      if (auto ok = wrapped(static_cast<float>(s.w), static_cast<float>(s.h)); !ok)
        seen.push_back(std::string(s.shot) + ": " + ok.message());
      test::save_window_png(w, s.shot);
      return true;
    });
  }
  hooks.after_render = std::ref(script);

  auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(script.failure, "");
  for (const std::string& s : seen) ADD_FAILURE() << s;
}

TEST(SignInWindow, LongServerMessagesStayWholeAndTheButtonsInPlaceAtTheMinimumSize) {
  ASSERT_GE(code_points(SERVER_MESSAGE), 600u);
  ScratchHome home;
  LauncherApp* app = nullptr;
  WindowHooks hooks;
  hooks.started = [&](LauncherApp& a, const TextureRegistry&) {
    app = &a;
    a.login_input = "Игрок_1";
    a.password_input = "секрет";
  };
  const Rect whole = window_rect(1080, 680);
  const Rect content = main_window_regions(whole).content_area;
  const std::string warning = two_factor_warning(SERVER_MESSAGE);
  std::vector<std::string> failures;
  auto check = [&failures](bool ok, std::string what) {
    if (!ok) failures.push_back(std::move(what));
  };

  Script script;
  script.then("minimum size", sized(1080, 680));
  for (bool light : {false, true}) {
    const std::string theme = light ? "light" : "dark";
    script.then("sign-in error " + theme, [&app, light](GLFWwindow*) {
      app->settings.theme_preset = light ? ThemePreset::Light : ThemePreset::Kelvoran;
      app->two_factor_pending = false;
      app->last_error = SERVER_MESSAGE;
      return true;
    });
    script.then("sign-in error drawn " + theme, [&, theme](GLFWwindow* w) {
      const WidgetLogEntry* label = logged(SERVER_MESSAGE);
      if (!label) return false;
      expect_whole_label(*label, SERVER_MESSAGE, 12.f);
      const Rect form = auth_layout(content).form;
      for (const char* button : {"Войти", "Создать аккаунт", "Пароль"}) expect_inside(logged(button), form, button);
      // The text runs on below its box, under the fields: the box scrolls it.
      const WidgetLogEntry* caption = logged("Логин или никнейм");
      check(caption && label->max.y > caption->min.y, "the sign-in error fits without scrolling");
      test::save_window_png(w, "window-sign-in-long-error-" + theme + ".png");
      return true;
    });
    // A frame later: a box drawn for the first time has no scroll range yet.
    script.then("wheel over the sign-in error " + theme, [&](GLFWwindow* w) {
      wheel_down_over(w, *logged(SERVER_MESSAGE), 12);
      return true;
    });
    script.then("sign-in error scrolled to its end " + theme, [&, theme](GLFWwindow* w) {
      const WidgetLogEntry* label = logged(SERVER_MESSAGE);
      const WidgetLogEntry* caption = logged("Логин или никнейм");
      if (!label || !caption || label->max.y > caption->min.y) return false;
      test::save_window_png(w, "window-sign-in-long-error-end-" + theme + ".png");
      return true;
    });

    script.then("two-factor warning " + theme, [&app](GLFWwindow*) {
      app->two_factor_pending = true;
      app->two_factor_code.clear();
      app->last_error = SERVER_MESSAGE;
      return true;
    });
    script.then("two-factor warning drawn " + theme, [&, theme](GLFWwindow* w) {
      const WidgetLogEntry* label = logged(warning);
      if (!label) return false;
      expect_whole_label(*label, warning, 12.f);
      const Rect card = two_factor_content_rect(content);
      for (std::string_view item : {TWO_FACTOR_CANCEL, TWO_FACTOR_CONFIRM, TWO_FACTOR_PLACEHOLDER})
        expect_inside(logged(item), card, item);
      const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
      check(field && label->max.y > field->min.y, "the two-factor warning fits without scrolling");
      test::save_window_png(w, "window-two-factor-long-error-" + theme + ".png");
      return true;
    });
    script.then("wheel over the two-factor warning " + theme, [&](GLFWwindow* w) {
      wheel_down_over(w, *logged(warning), 20);
      return true;
    });
    script.then("two-factor warning scrolled to its end " + theme, [&, theme](GLFWwindow* w) {
      const WidgetLogEntry* label = logged(warning);
      const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
      if (!label || !field || label->max.y > field->min.y) return false;
      test::save_window_png(w, "window-two-factor-long-error-end-" + theme + ".png");
      return true;
    });
  }
  hooks.after_render = std::ref(script);

  auto result = run_launcher_window({"kelvoran-launcher"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(script.failure, "");
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The pack properties window stays inside the main window's content area: when
// it opens, when the main window shrinks under it, while its title bar or its
// grip is dragged past the edges; its close button stays where a click finds it.
TEST(PackWindow, StaysInsideTheMainWindowOnOpenShrinkAndDrag) {
  ScratchHome home;
  LauncherApp* app = nullptr;
  WindowHooks hooks;
  hooks.started = [&](LauncherApp& a, const TextureRegistry&) { app = &a; };
  std::vector<std::string> failures;
  // Checks the place once the window is shown, and saves the screenshot.
  auto inside = [&failures](std::string what, std::string shot) {
    return [&failures, what, shot](GLFWwindow* w) {
      if (!pack_window()) return false;
      if (auto ok = pack_window_inside(); !ok) failures.push_back(what + ": " + ok.message());
      if (!shot.empty()) test::save_window_png(w, shot);
      return true;
    };
  };
  // A drag checked in every frame it runs, not only once it ended.
  auto inside_throughout = [&failures](std::string what, std::function<bool(GLFWwindow*)> step) {
    return [&failures, what, step](GLFWwindow* w) mutable {
      const bool done = step(w);
      if (auto ok = pack_window_inside(); pack_window() && !ok) failures.push_back(what + ": " + ok.message());
      return done;
    };
  };
  Script script;
  script.then("focused window", [](GLFWwindow* w) {
    glfwFocusWindow(w);
    return glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
  });
  script.then("open from the pack card", click_on(std::string(PACK_SETTINGS_LABEL)));
  script.then("opened at the default size", inside("opened at 1440 x 960", "window-pack-1440.png"));
  script.then("main window shrunk", sized(1080, 680));
  script.then("after the shrink", inside("shrunk to 1080 x 680", "window-pack-1080x680.png"));
  script.then("title bar dragged down past the bottom",
              inside_throughout("dragging down", drag(pack_window_title_bar, ImVec2(40.f, 400.f))));
  script.then("after the drag down", inside("dragged down", "window-pack-1080x680-dragged.png"));
  script.then("title bar dragged up past the top",
              inside_throughout("dragging up", drag(pack_window_title_bar, ImVec2(-300.f, -400.f))));
  script.then("after the drag up", inside("dragged up", ""));
  script.then("grip dragged past the corner",
              inside_throughout("dragging the grip", drag(pack_window_grip, ImVec2(400.f, 300.f))));
  script.then("after the resize", inside("grip dragged", "window-pack-1080x680-resized.png"));
  script.then("close button clicked", click_at(pack_window_close_button));
  script.then("closed", [&](GLFWwindow*) { return !app->pack_properties_open && !pack_window(); });
  script.then("opened at the minimum size", click_on(std::string(PACK_SETTINGS_LABEL)));
  script.then("after opening small", inside("opened at 1080 x 680", "window-pack-1080x680-opened.png"));
  // Lower, down at the status line, its top border dragged past the title bar:
  // the top edge stops under it, the bottom one stays.
  script.then("grip dragged up", drag(pack_window_grip, ImVec2(0.f, -100.f)));
  script.then("moved down to the status line", drag(pack_window_title_bar, ImVec2(0.f, 200.f)));
  float bottom_edge = 0.f;
  script.then("top border dragged past the title bar",
              inside_throughout("dragging the top border", drag([&bottom_edge]() -> std::optional<ImVec2> {
                ImGuiWindow* w = pack_window();
                if (!w) return std::nullopt;
                bottom_edge = w->Pos.y + w->Size.y;
                return ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + 1.f);
              }, ImVec2(0.f, -200.f))));
  script.then("after the top border", [&](GLFWwindow* w) {
    if (!inside("top border", "")(w)) return false;
    const ImGuiWindow* pw = pack_window();
    if (pw->Pos.y != 36.f || pw->Pos.y + pw->Size.y != bottom_edge)
      failures.push_back("top border: from " + std::to_string(pw->Pos.y) + " to " +
                         std::to_string(pw->Pos.y + pw->Size.y) + ", the bottom edge was " + std::to_string(bottom_edge));
    return true;
  });
  hooks.after_render = std::ref(script);

  auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(script.failure, "");
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Escape goes to what lies on top, whichever window has the keyboard: a menu,
// then the pack properties window, then the news reader, then the page; but
// while a field of any window is being edited it only ends the editing.
class PackWindowEscape : public ::testing::Test {
 protected:
  PackWindowEscape() {
    hooks_.started = [this](LauncherApp& a, const TextureRegistry&) { app_ = &a; };
    script_.then("focused window", [](GLFWwindow* w) {
      glfwFocusWindow(w);
      return glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
    });
  }
  // Opens the pack window over the page, the way the pack card does.
  void open_pack_window(Page page) {
    script_.then("pack window opened", [this, page](GLFWwindow*) {
      app_->page = page;
      open_pack_properties(*app_, PaintRect{ImVec2(0, 0), ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT)});
      return true;
    });
    script_.then("pack window shown", [](GLFWwindow*) { return pack_window() != nullptr; });
  }
  void escape_then(std::string what, std::function<bool()> done) {
    script_.then("Escape before: " + what, key_press("Escape"));
    script_.then(std::move(what), [done](GLFWwindow*) { return done(); });
  }
  void run() {
    hooks_.after_render = std::ref(script_);
    auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(script_.failure, "");
  }

  ScratchHome home_;
  LauncherApp* app_ = nullptr;
  WindowHooks hooks_;
  Script script_;
};

TEST_F(PackWindowEscape, OverTheEditorAfterAClickInTheMainWindow) {
  open_pack_window(Page::ProfileEditor);
  script_.then("the pack window has the keyboard", [](GLFWwindow*) { return pack_properties_focused(); });
  const ImVec2 status_line = centre_of(main_window_regions(window_rect(WINDOW_WIDTH, WINDOW_HEIGHT)).status_line);
  script_.then("click on the status line", click_at([status_line] { return std::optional(status_line); }));
  script_.then("the main window has the keyboard",
               [](GLFWwindow*) { return pack_window() && !pack_properties_focused(); });
  escape_then("the pack window closed, the editor stays",
              [this] { return !app_->pack_properties_open && app_->page == Page::ProfileEditor; });
  escape_then("then the editor left", [this] { return app_->page == Page::Account; });
  run();
}

// The reader opened after the pack window lies under it and leaves it the pointer.
TEST_F(PackWindowEscape, TheReaderOpensUnderThePackWindow) {
  open_pack_window(Page::ProfileEditor);
  script_.then("the reader opens", [this](GLFWwindow*) {
    open_news_reader(*app_, 0, ImGui::GetTime());
    return true;
  });
  script_.then("the reader drawn under the pack window", [](GLFWwindow*) {
    const int reader = display_index("##news-reader"), pack = display_index("Настройки сборки###pack-properties");
    return reader >= 0 && pack > reader;
  });
  script_.then("click on a tab of the pack window", click_on("Java"));
  script_.then("the tab changed, the reader stays", [this](GLFWwindow*) {
    return app_->pack_properties_open && app_->pack_properties_open->tab == PackPropertiesTab::Java &&
           app_->news_reader;
  });
  script_.then("the reader opened whole", [this](GLFWwindow* w) {
    if (news_reader_progress(ImGui::GetTime(), app_->news_reader->opened_at) < 1.f) return false;
    test::save_window_png(w, "window-pack-over-reader.png");
    return true;
  });
  escape_then("the pack window closed, the reader stays",
              [this] { return !app_->pack_properties_open && app_->news_reader; });
  escape_then("then the reader closed, the editor stays",
              [this] { return !app_->news_reader && app_->page == Page::ProfileEditor; });
  run();
}

// A menu lies above the pack window; the next Escape is the pack window's.
TEST_F(PackWindowEscape, AfterTheMirrorMenuClosed) {
  open_pack_window(Page::Library);
  script_.then("mirror menu opened", click_on("Сервер загрузки"));
  script_.then("the menu is open", [](GLFWwindow*) { return popup_open(); });
  escape_then("the menu closed, the pack window stays", [this] { return !popup_open() && app_->pack_properties_open; });
  escape_then("then the pack window closed", [this] { return !app_->pack_properties_open; });
  run();
}

// A field of the main window being edited beside the pack window: Escape
// takes the field out of its editing first, the next one closes the window.
TEST_F(PackWindowEscape, AFieldOfTheMainWindowLeavesItsEditingFirst) {
  const std::string search(MODS_SEARCH_HINT);
  open_pack_window(Page::Mods);
  script_.then("pack window moved down off the search field", drag(pack_window_title_bar, ImVec2(0.f, 200.f)));
  script_.then("click on the search field beside the pack window", click_at(beside_pack_window(search)));
  script_.then("typing into it", typed("abc"));
  script_.then("the search field is being edited", [&search](GLFWwindow* w) {
    const WidgetLogEntry* field = logged(search);
    if (!field || !field->focused || !pack_window() || pack_properties_focused()) return false;
    test::save_window_png(w, "window-escape-search-beside-pack.png");
    return true;
  });
  escape_then("the field left its editing, the pack window stays",
              [this, &search] { return app_->pack_properties_open && logged(search) && !logged(search)->focused; });
  escape_then("then the pack window closed", [this] { return !app_->pack_properties_open; });
  run();
}

// The two-factor card comes up under the pack window with the keyboard in its
// code field: the field leaves its editing, then the pack window closes, then
// the card.
TEST_F(PackWindowEscape, TheCardsCodeFieldUnderThePackWindow) {
  open_pack_window(Page::Login);
  // Small and in the lower right corner, so that the start of the code field shows beside it.
  script_.then("pack window shrunk", drag(pack_window_grip, ImVec2(-200.f, -200.f)));
  script_.then("pack window moved aside", drag(pack_window_title_bar, ImVec2(500.f, 400.f)));
  script_.then("the card asks for a code", [this](GLFWwindow*) {
    app_->two_factor_pending = true;
    return true;
  });
  script_.then("the code field has the keyboard", [](GLFWwindow*) {
    const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
    return field && field->focused;
  });
  script_.then("typing a code", typed("12"));
  script_.then("the code typed", [this](GLFWwindow* w) {
    if (app_->two_factor_code != "12" || !pack_window()) return false;
    test::save_window_png(w, "window-escape-code-under-pack.png");
    return true;
  });
  escape_then("the field left its editing, the pack window and the card stay", [this] {
    const WidgetLogEntry* field = logged(TWO_FACTOR_PLACEHOLDER);
    return app_->pack_properties_open && app_->two_factor_pending && field && !field->focused;
  });
  escape_then("then the pack window closed, the card stays",
              [this] { return !app_->pack_properties_open && app_->two_factor_pending; });
  escape_then("then the card closed", [this] { return !app_->two_factor_pending; });
  run();
}
