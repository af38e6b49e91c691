#include "app/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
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

ImFont* add_family(ImFontAtlas& atlas, const FamilySpec& spec, float size, const FamilySpec& inter) {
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
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(spec.data), static_cast<int>(spec.size), size,
                                            &cfg, GLYPH_RANGES);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  if (spec.name != inter.name) {
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = true;
    merge.MergeMode = true;
    merge.OversampleH = 1;
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(inter.data), static_cast<int>(inter.size), size, &merge,
                               GLYPH_RANGES);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  }
  return font;
}

// The toolkit's own font: 13 px as it comes, larger sizes snapped to whole pixels.
ImFont* add_toolkit_font(ImFontAtlas& atlas, float size) {
  if (size == 13.f) return atlas.AddFontDefault();
  ImFontConfig code;
  code.SizePixels = size;
  code.OversampleH = 1;
  code.PixelSnapH = true;
  return atlas.AddFontDefault(&code);
}

// One font of the atlas: a family at a size (no family: the toolkit's font),
// and the part of the atlas it is rasterised in.
struct Bake {
  const FamilySpec* spec;
  float size;
  unsigned part = 0;
  ImFont* font = nullptr;
};

// Every part is this wide, so the parts stack into one texture.
constexpr int ATLAS_WIDTH = 2048;

// Spreads the fonts over the parts, largest first onto the least loaded part.
// A font's cost is mostly its number of glyphs, the same for every size, and
// grows only a little with the size.
void spread_over_parts(std::vector<Bake>& bakes, unsigned parts) {
  std::vector<std::size_t> order(bakes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return bakes[a].size > bakes[b].size; });
  std::vector<float> load(parts, 0.f);
  for (std::size_t i : order) {
    const auto least = static_cast<unsigned>(std::min_element(load.begin(), load.end()) - load.begin());
    bakes[i].part = least;
    load[least] += 24.f + bakes[i].size;
  }
}

// Adds a part's fonts to its atlas. On one thread: the toolkit's font comes
// compressed, and its decompressor keeps its state in globals.
void add_part(ImFontAtlas& atlas, std::vector<Bake>& bakes, unsigned part, const FamilySpec& inter) {
  // Only as tall as its glyphs: the next power of two would double the texture.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = ATLAS_WIDTH;
  // The cursors' shapes and the line textures are needed once, in part 0.
  if (part != 0) atlas.Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
  for (Bake& b : bakes)
    if (b.part == part) b.font = b.spec ? add_family(atlas, *b.spec, b.size, inter) : add_toolkit_font(atlas, b.size);
}

// The parts' textures stacked top to bottom into one, as 8-bit alpha and as
// the RGBA the GL backend uploads.
struct Stack {
  std::vector<int> top;  // of each part
  int height = 0;
  unsigned char* alpha = nullptr;
  unsigned int* rgba = nullptr;
};

// Copies one part into its place in the stack, as alpha and as RGBA.
void place_part(const ImFontAtlas& part, const Stack& stack, int top) {
  const std::size_t first = static_cast<std::size_t>(ATLAS_WIDTH) * top;
  const std::size_t count = static_cast<std::size_t>(ATLAS_WIDTH) * part.TexHeight;
  const unsigned char* from = part.TexPixelsAlpha8;
  std::memcpy(stack.alpha + first, from, count);
  unsigned int* to = stack.rgba + first;
  for (std::size_t i = 0; i < count; ++i) to[i] = IM_COL32(255, 255, 255, from[i]);
}

// Runs job(k) for every part k, each on a thread of its own (part 0 on this
// one); a part whose thread cannot be started runs here too.
template <class Job>
void on_every_part(unsigned parts, const Job& job) {
  std::vector<std::jthread> workers;
  for (unsigned k = 1; k < parts; ++k) {
    try {
      workers.emplace_back(job, k);
    } catch (const std::system_error&) {
      job(k);
    }
  }
  job(0);
}

// A texture coordinate of a part `from_height` texels tall moved `top` texels
// down into a texture `to_height` tall. Glyph corners lie on whole texels and
// the white pixel and line samples on half texels, so the texel is rounded to
// a half before it is moved and stays exact.
float move_v(float v, int from_height, int top, int to_height) {
  const double texel = std::round(static_cast<double>(v) * from_height * 2.0) / 2.0;
  return static_cast<float>((texel + top) / to_height);
}

// Gives `into` (part 0) the stacked texture and the other parts' fonts with
// their settings, so that every font draws from one texture.
void hand_over(ImFontAtlas& into, std::vector<std::unique_ptr<ImFontAtlas>>& others, const Stack& stack) {
  const int own_height = into.TexHeight;
  for (ImFont* f : into.Fonts)
    for (ImFontGlyph& g : f->Glyphs) {
      g.V0 = move_v(g.V0, own_height, 0, stack.height);
      g.V1 = move_v(g.V1, own_height, 0, stack.height);
    }
  into.TexUvWhitePixel.y = move_v(into.TexUvWhitePixel.y, own_height, 0, stack.height);
  for (ImVec4& line : into.TexUvLines) {
    line.y = move_v(line.y, own_height, 0, stack.height);
    line.w = move_v(line.w, own_height, 0, stack.height);
  }

  // Appending to the settings list may move it: fonts find their settings by index afterwards.
  std::vector<std::pair<ImFont*, int>> config_of;
  for (ImFont* f : into.Fonts) config_of.emplace_back(f, static_cast<int>(f->ConfigData - into.ConfigData.Data));
  for (std::size_t k = 0; k < others.size(); ++k) {
    ImFontAtlas& part = *others[k];
    const int first_config = into.ConfigData.Size;
    for (const ImFontConfig& c : part.ConfigData) into.ConfigData.push_back(c);
    for (ImFont* f : part.Fonts) {
      for (ImFontGlyph& g : f->Glyphs) {
        g.V0 = move_v(g.V0, part.TexHeight, stack.top[k + 1], stack.height);
        g.V1 = move_v(g.V1, part.TexHeight, stack.top[k + 1], stack.height);
      }
      f->ContainerAtlas = &into;
      config_of.emplace_back(f, first_config + static_cast<int>(f->ConfigData - part.ConfigData.Data));
      into.Fonts.push_back(f);
    }
    // The fonts now belong to `into`; the part frees only its own texture.
    part.Fonts.clear();
    part.ConfigData.clear();
  }
  for (auto [f, index] : config_of) f->ConfigData = &into.ConfigData[index];

  into.ClearTexData();
  into.TexPixelsAlpha8 = stack.alpha;
  into.TexPixelsRGBA32 = stack.rgba;
  into.TexHeight = stack.height;
  into.TexUvScale = ImVec2(1.f / static_cast<float>(into.TexWidth), 1.f / static_cast<float>(stack.height));
  into.TexReady = true;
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

  // The toolkit's own font stays available as the monospace family, also at
  // the two-factor code's size.
  std::vector<Bake> bakes = {{nullptr, 13.f}, {nullptr, 22.f}};
  for (const auto& spec : specs)
    for (float s : sizes_of(spec.name)) bakes.push_back({&spec, s});

  // Rasterising every glyph of some fifty fonts on one core takes longer than
  // the window takes to appear, so the atlas is baked in parts on several
  // threads and the parts stacked into one texture. The toolkit counts its
  // allocations in the current context without a lock: no context is current
  // while the parts are baked.
  const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  spread_over_parts(bakes, parts);
  std::vector<std::unique_ptr<ImFontAtlas>> others;
  add_part(*io.Fonts, bakes, 0, inter);
  for (unsigned i = 1; i < parts; ++i) {
    others.push_back(std::make_unique<ImFontAtlas>());
    add_part(*others.back(), bakes, i, inter);
  }
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  std::vector<ImFontAtlas*> atlases = {io.Fonts};
  for (auto& part : others) atlases.push_back(part.get());
  on_every_part(parts, [&](unsigned k) { atlases[k]->Build(); });
  // Every part's height is known now: the stack is made, and filled by the
  // same threads, so that the RGBA conversion and the first touch of its
  // memory (most of the time in a fresh process) are spread too.
  Stack stack;
  for (const ImFontAtlas* part : atlases) {
    IM_ASSERT(part->TexWidth == ATLAS_WIDTH);
    stack.top.push_back(stack.height);
    stack.height += part->TexHeight;
  }
  const std::size_t texels = static_cast<std::size_t>(ATLAS_WIDTH) * stack.height;
  stack.alpha = static_cast<unsigned char*>(IM_ALLOC(texels));
  stack.rgba = static_cast<unsigned int*>(IM_ALLOC(texels * 4));
  on_every_part(parts, [&](unsigned k) { place_part(*atlases[k], stack, stack.top[k]); });
  hand_over(*io.Fonts, others, stack);
  others.clear();
  ImGui::SetCurrentContext(ctx);

  // Fonts listed in the order they were registered, whichever part baked them.
  io.Fonts->Fonts.clear();
  for (const Bake& b : bakes) {
    io.Fonts->Fonts.push_back(b.font);
    fam[std::string(b.spec ? b.spec->name : MONOSPACE)].push_back({b.size, b.font});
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
