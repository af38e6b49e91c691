#include "app/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern const unsigned char kl_font_pixel[];
extern const std::size_t kl_font_pixel_size;
extern const unsigned char kl_font_sans[];
extern const std::size_t kl_font_sans_size;
extern const unsigned char kl_font_sans_bold[];
extern const std::size_t kl_font_sans_bold_size;
extern const unsigned char kl_font_condensed_bold[];
extern const std::size_t kl_font_condensed_bold_size;
extern const unsigned char kl_font_condensed[];
extern const std::size_t kl_font_condensed_size;
extern const unsigned char kl_font_inter[];
extern const std::size_t kl_font_inter_size;

namespace kelvoran::ui {
namespace {

constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (× « »)
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x2010, 0x205E,  // General Punctuation: dashes, quotes, …
    0x20BD, 0x20BD,  // ₽
    0x2116, 0x2116,  // №
    0x2190, 0x2199,  // arrows: ← ↑ → ↓ and the diagonal ones (↗ of outside links)
    0x26A0, 0x26A0,  // ⚠ of the warning lines
    0xFE0F, 0xFE0F,  // the emoji selector after it, drawn as nothing
    0,
};

struct FamilySpec {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;
  bool pixel;  // drawn from a pixel font: baked at whole multiples of its grid
};

struct Baked {
  float size;
  ImFont* font;
};

// The context whose atlas holds the baked fonts; other contexts (tests make
// many) see only their own default font.
ImGuiContext*& fonts_context() {
  static ImGuiContext* ctx = nullptr;
  return ctx;
}

std::map<std::string, std::vector<Baked>, std::less<>>& families() {
  static std::map<std::string, std::vector<Baked>, std::less<>> f;
  return f;
}

// Sizes each family is baked at: every size the pages draw it in, plus two
// larger ones that other sizes scale from.
struct BakedSizes {
  std::string_view family;
  std::vector<float> sizes;
};
const std::vector<BakedSizes>& baked_sizes() {
  static const std::vector<BakedSizes> table = {
      {"Minecraft Five v2", {9.f, 10.f, 11.f, 11.5f, 12.f, 13.f, 14.f, 16.f, 17.f}},
      {"Minecraft Rus", {11.f, 12.f, 13.f, 14.f, 15.f, 16.f, 18.f, 32.f}},
      {"Minecraft Dungeons", {10.f, 14.f, 16.f, 17.f, 32.f, 35.f, 36.f}},
      {"Minecraft Ten", {16.f, 19.f, 20.f, 23.f, 24.f, 26.f, 31.f, 32.f}},
      {"Minecraft Seven", {12.f, 13.f, 14.f, 15.f, 16.f, 17.f, 19.f, 20.f, 21.f, 23.f, 32.f}},
      {"Inter Regular", {15.f, 16.f, 18.f, 20.f, 32.f}},
  };
  return table;
}

const std::vector<float>& sizes_of(std::string_view family) {
  for (const auto& b : baked_sizes())
    if (b.family == family) return b.sizes;
  static const std::vector<float> fallback = {16.f, 32.f};
  return fallback;
}

ImFont* add_family(ImGuiIO& io, const FamilySpec& spec, float size, const FamilySpec& inter) {
  ImFontConfig cfg;
  // Handed over as owned so the atlas does not copy the bytes (it copies data
  // it does not own); marked not owned right after so it never frees them.
  cfg.FontDataOwnedByAtlas = true;
  cfg.FontNo = 0;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = spec.pixel;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s, %gpx", static_cast<int>(spec.name.size()), spec.name.data(),
                static_cast<double>(size));
  ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(spec.data), static_cast<int>(spec.size),
                                                size, &cfg, GLYPH_RANGES);
  io.Fonts->ConfigData.back().FontDataOwnedByAtlas = false;
  if (spec.name != inter.name) {
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = true;
    merge.MergeMode = true;
    merge.OversampleH = 1;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(inter.data), static_cast<int>(inter.size), size, &merge,
                                   GLYPH_RANGES);
    io.Fonts->ConfigData.back().FontDataOwnedByAtlas = false;
  }
  return font;
}

}  // namespace

std::string_view game_font_name(GameFont font) {
  switch (font) {
    case GameFont::FiveV2: return "Minecraft Five v2";
    case GameFont::Rus: return "Minecraft Rus";
    case GameFont::Dungeons: return "Minecraft Dungeons";
    case GameFont::Ten: return "Minecraft Ten";
    case GameFont::Seven: return "Minecraft Seven";
  }
  return "Minecraft Rus";
}

std::span<const ImWchar> font_glyph_ranges() { return {GLYPH_RANGES, std::size(GLYPH_RANGES) - 1}; }

void register_fonts(ImGuiIO& io) {
  const FamilySpec inter{INTER_REGULAR, kl_font_inter, kl_font_inter_size, false};
  const FamilySpec specs[] = {
      {"Minecraft Five v2", kl_font_pixel, kl_font_pixel_size, true},
      {"Minecraft Rus", kl_font_sans, kl_font_sans_size, false},
      {"Minecraft Dungeons", kl_font_sans_bold, kl_font_sans_bold_size, false},
      {"Minecraft Ten", kl_font_condensed_bold, kl_font_condensed_bold_size, false},
      {"Minecraft Seven", kl_font_condensed, kl_font_condensed_size, false},
      inter,
  };
  auto& fam = families();
  fam.clear();
  if (fonts_context() != ImGui::GetCurrentContext()) {
    fonts_context() = ImGui::GetCurrentContext();
    ImGuiContextHook gone;
    gone.Type = ImGuiContextHookType_Shutdown;
    gone.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
      if (fonts_context() != c) return;
      fonts_context() = nullptr;
      families().clear();
    };
    ImGui::AddContextHook(fonts_context(), &gone);
  }
  io.Fonts->Clear();
  // The atlas only as tall as its glyphs: the next power of two would double its texture.
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // The toolkit's own font stays available as the monospace family, also at
  // the two-factor code's size.
  ImFont* mono = io.Fonts->AddFontDefault();
  ImFontConfig code;
  code.SizePixels = 22.f;
  code.OversampleH = 1;
  code.PixelSnapH = true;
  fam[std::string(MONOSPACE)] = {{13.f, mono}, {22.f, io.Fonts->AddFontDefault(&code)}};
  for (const auto& spec : specs) {
    auto& baked = fam[std::string(spec.name)];
    for (float s : sizes_of(spec.name)) baked.push_back({s, add_family(io, spec, s, inter)});
  }
  // Proportional text defaults to "Minecraft Rus".
  io.FontDefault = find_font("Minecraft Rus", 16.f).font;
}

namespace {

ImFont* default_font() {
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault) return io.FontDefault;
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

}  // namespace

SizedFont find_font(std::string_view family, float size) {
  if (fonts_context() != ImGui::GetCurrentContext()) return {default_font(), size};
  auto& fam = families();
  auto it = fam.find(family);
  if (it == fam.end() || it->second.empty()) return {default_font(), size};
  // A baked size draws each glyph texel for texel; any scale blurs small text.
  for (const auto& b : it->second)
    if (b.size == size) return {b.font, size};
  // Else the smallest baked size not much below the wanted one: scaling down
  // keeps glyphs sharper than scaling up.
  for (const auto& b : it->second) {
    if (b.size >= size * 0.9f) return {b.font, size};
  }
  return {it->second.back().font, size};
}

std::vector<BakedFont> baked_fonts() {
  std::vector<BakedFont> out;
  if (fonts_context() != ImGui::GetCurrentContext()) return out;
  for (const auto& [family, list] : families())
    for (const auto& b : list) out.push_back({family, b.size, b.font});
  return out;
}

SizedFont find_font(GameFont family, float size) { return find_font(game_font_name(family), size); }

FontScope::FontScope(std::string_view family, float size) {
  SizedFont f = find_font(family, size);
  font_ = f.font ? f.font : ImGui::GetFont();
  saved_scale_ = font_->Scale;
  font_->Scale = size / font_->FontSize;
  ImGui::PushFont(font_);
}

FontScope::FontScope(GameFont family, float size) : FontScope(game_font_name(family), size) {}

FontScope::~FontScope() {
  font_->Scale = saved_scale_;  // before the pop, so an enclosing scope of the same font gets its own scale back
  ImGui::PopFont();
}

}  // namespace kelvoran::ui
