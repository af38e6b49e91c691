// The real launcher window under Xvfb: size, decorations, size limits, and
// Cyrillic text drawn with every embedded font family.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/fonts.hpp"
#include "app/window.hpp"
#include "window_pixels.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvoran::ui;
namespace fs = std::filesystem;

namespace {

const char* const SAMPLE = "Ёжик — «Вход» № 5 ₽ … ↑ ↓";
const std::vector<std::string> FAMILIES = {"Minecraft Five v2", "Minecraft Rus", "Minecraft Dungeons",
                                           "Minecraft Ten", "Minecraft Seven", "Inter Regular"};

// Each family gets its own row, 56 pixels below the last, starting at (60, 160). Family 2, for
// example, starts at (60, 272). The lit-pixel boxes measured later reuse these origins, so the
// drawing and the measuring stay in step.
ImVec2 text_origin(std::size_t i) { return ImVec2(60.f, 160.f + 56.f * static_cast<float>(i)); }

// Runs a shell command and returns everything it printed to stdout. If popen fails, the result is
// empty. A caller that wants error text must redirect stderr in the command itself.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Filled by the after_render hook and checked only after the window has closed, so no assertion
// runs inside the render loop. The -1 defaults tell an attribute that was never read from a real
// 0.
struct Seen {
  int width = 0, height = 0, decorated = -1, maximized = -1, resizable = -1, samples = -1;
  int gl_major = 0, gl_minor = 0, profile = 0;
  std::string size_hints;
  std::vector<long> lit_in_text_box;  // per family
  // Stays -1 until it is measured, so a frame that never reached the measurement cannot pass the
  // check that the box is empty.
  long lit_in_empty_box = -1;
  std::vector<std::string> missing_glyphs;
  bool rendered = false;
};

// Counts pixels in the half-open box [x0,x1)×[y0,y1), given in top-down window coordinates, whose
// R+G+B exceeds 420, that is, a mean channel above 140. The caller must keep the box inside the
// window, because nothing here clips it.
long count_lit(const kelvoran::test::WindowPixels& pixels, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      int gl_y = pixels.height - 1 - y;  // GL rows run bottom-up
      // The buffer holds three bytes per pixel in rows of width pixels. With height 960, for
      // example, window row 0 is buffer row 959.
      const unsigned char* p = &pixels.rgb[(static_cast<std::size_t>(gl_y) * pixels.width + x) * 3];
      if (p[0] + p[1] + p[2] > 3 * 140) ++n;
    }
  }
  return n;
}

}  // namespace

TEST(Window, OpensBorderlessAtItsSizeAndDrawsCyrillicInEveryFamily) {
  // Keep the launcher's files out of the real home.
  fs::path home = fs::temp_directory_path() / ("kl-window-" + std::to_string(getpid()));
  fs::create_directories(home);
  // HOME and both XDG paths point into a directory named after this process, so separate test runs
  // never share launcher state. The directory is removed once the checks are done.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  Seen seen;
  WindowHooks hooks;
  hooks.draw = [] {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    for (std::size_t i = 0; i < FAMILIES.size(); ++i) {
      SizedFont f = find_font(FAMILIES[i], 28.f);
      dl->AddText(f.font, f.size, text_origin(i), IM_COL32(255, 255, 255, 255), SAMPLE);
    }
  };
  // Frames 0 and 1 are skipped so the window and its fonts have settled before anything is read.
  // Returning true keeps the loop running; returning false closes the window.
  hooks.after_render = [&](GLFWwindow* w, int frame) {
    if (frame < 2) return true;
    glfwGetWindowSize(w, &seen.width, &seen.height);
    seen.decorated = glfwGetWindowAttrib(w, GLFW_DECORATED);
    seen.maximized = glfwGetWindowAttrib(w, GLFW_MAXIMIZED);
    seen.resizable = glfwGetWindowAttrib(w, GLFW_RESIZABLE);
    seen.gl_major = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MAJOR);
    seen.gl_minor = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MINOR);
    seen.profile = glfwGetWindowAttrib(w, GLFW_OPENGL_PROFILE);
    glGetIntegerv(GL_SAMPLES, &seen.samples);
    // Asks the X server, through xprop, for the size limits the window manager sees. The 2>&1
    // keeps any error text so it can appear in the failure message.
    seen.size_hints = run("xprop -name 'Kelvoran Launcher' WM_NORMAL_HINTS 2>&1");

    for (const auto& family : FAMILIES) {
      ImFont* font = find_font(family, 28.f).font;
      // A family that find_font cannot supply counts as missing every listed code point.
      for (ImWchar c : {0x0401, 0x0436, 0x2014, 0x00AB, 0x00BB, 0x2116, 0x20BD, 0x2026, 0x2191, 0x2193}) {
        if (!font || !font->FindGlyphNoFallback(c)) seen.missing_glyphs.push_back(family + " U+" + std::to_string(c));
      }
    }

    const auto pixels = kelvoran::test::read_window_pixels(w);
    for (std::size_t i = 0; i < FAMILIES.size(); ++i) {
      ImVec2 o = text_origin(i);
      seen.lit_in_text_box.push_back(count_lit(pixels, int(o.x), int(o.y), int(o.x) + 560, int(o.y) + 40));
    }
    seen.lit_in_empty_box = count_lit(pixels, 60, 700, 620, 740);  // below the samples, clear of the artwork
    kelvoran::test::save_window_png(pixels, "window-test-screenshot.png");
    seen.rendered = true;
    return false;  // close
  };

  auto result = run_launcher_window({"kelvoran-launcher"}, hooks);
  // If the launcher fails, its error text explains why. The test stops here because seen would
  // hold nothing worth checking.
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(seen.rendered);

  EXPECT_EQ(seen.width, 1440);
  EXPECT_EQ(seen.height, 960);
  EXPECT_EQ(seen.decorated, GLFW_FALSE);
  EXPECT_EQ(seen.maximized, GLFW_FALSE);
  EXPECT_EQ(seen.resizable, GLFW_TRUE);
  EXPECT_EQ(seen.profile, GLFW_OPENGL_CORE_PROFILE);
  // Folds major.minor into one number, so 4.6 becomes 46. Any context at 3.3 or newer passes.
  EXPECT_GE(seen.gl_major * 10 + seen.gl_minor, 33);
  EXPECT_EQ(seen.samples, 0);
  EXPECT_NE(seen.size_hints.find("minimum size: 1080 by 680"), std::string::npos) << seen.size_hints;

  // gtest streams the message only when the check fails, so front() is read only when the list is
  // not empty.
  EXPECT_TRUE(seen.missing_glyphs.empty()) << seen.missing_glyphs.front();
  // More than 400 bright pixels in a 560×40 box means that family really drew ink.
  for (std::size_t i = 0; i < FAMILIES.size(); ++i) EXPECT_GT(seen.lit_in_text_box[i], 400) << FAMILIES[i];
  EXPECT_EQ(seen.lit_in_empty_box, 0);

  std::error_code ec;
  fs::remove_all(home, ec);
}
