/*
 * Finds and decodes a mod jar's icon. jar_icon_candidates reads the loader metadata entries
 * through read_zip_entry_capped and lists entry names to try. icon_of_file tries each name in turn
 * until decode_icon accepts one, and decode_icon scales the decoded picture with resize_rgba,
 * which resamples one axis at a time in premultiplied floats. Every zip read goes through the
 * capped reader, so metadata and pictures are refused by their declared size before they are read.
 * load_mod_icons_task runs this for a batch of jars and delivers all found icons in one send.
 */
#include "game/jar_icon.hpp"

#include "core/image_decode.hpp"
#include "platform/zip_open.hpp"
#include "util/json_read.hpp"
#include "util/utf8_lossy.hpp"

#include <toml++/toml.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>

namespace kelvoran {

namespace fs = std::filesystem;

namespace {

// Each "{}" below is filled by one replacement of its first occurrence: ASSETS_ICON by assets_icon
// with a mod id, and the two jar names by with_key with a mod key, so key "foo" gives "foo.jar"
// and "foo.jar.disabled".
constexpr std::string_view NEOFORGE_TOML = "META-INF/neoforge.mods.toml";
constexpr std::string_view FORGE_TOML = "META-INF/mods.toml";
constexpr std::string_view FABRIC_JSON = "fabric.mod.json";
constexpr std::string_view CONVENTIONAL_ICON = "icon.png";
constexpr std::string_view CONVENTIONAL_LOGO = "logo.png";
constexpr std::string_view ASSETS_ICON = "assets/{}/icon.png";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view ENABLED_NAME = "{}.jar";
constexpr std::string_view DISABLED_NAME = "{}.jar.disabled";

// Deleters for unique_ptr: zip_discard closes the archive without writing anything back, and
// zip_fclose ends one entry's read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string assets_icon(std::string_view id) {
  std::string out(ASSETS_ICON);
  out.replace(out.find("{}"), 2, id);
  return out;
}

std::string with_key(std::string_view pattern, std::string_view key) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, key);
  return out;
}

// True when the entry was stored by a Unix system and the file-type bits in the upper 16 bits of
// its external attributes mark a symbolic link. When the attributes cannot be read, or come from
// another system, the entry counts as not a link.
bool is_symlink_entry(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & 0170000u) == 0120000u;
}

// One [[mods]] table or its array form: (modId, logoFile).
std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> forge_mod(const toml::node& node) {
  // Table form: only modId and logoFile are read and other keys are ignored. Either key present
  // with a non-string value rejects the whole entry, while a missing key leaves its side empty, so
  // {modId="abc"} gives ("abc", none).
  std::optional<std::string> mod_id, logo;
  if (const toml::table* t = node.as_table()) {
    for (const auto& [key, value] : *t) {
      std::optional<std::string>* slot = key.str() == "modId" ? &mod_id : key.str() == "logoFile" ? &logo : nullptr;
      if (!slot) continue;
      const auto* s = value.as_string();
      if (!s) return std::nullopt;
      *slot = s->get();
    }
    return std::pair{mod_id, logo};
  }
  // Array form: the first two elements must both be strings (modId, then logoFile), and extra
  // elements are ignored. A shorter array, or any other node kind, rejects the entry.
  if (const toml::array* a = node.as_array()) {
    if (a->size() < 2) return std::nullopt;
    const auto* id = a->get(0)->as_string();
    const auto* file = a->get(1)->as_string();
    if (!id || !file) return std::nullopt;
    return std::pair{std::optional<std::string>(id->get()), std::optional<std::string>(file->get())};
  }
  return std::nullopt;
}

struct FabricMetadata {
  std::optional<std::string> id;
  std::optional<FabricIcon> icon;
};

// Turns a Fabric size key into a number: one optional '+', then decimal digits only, fitting in 32
// bits. "+64" gives 64, while "", "-16", "64px" and "4294967296" (which from_chars reports as out
// of range) give none.
std::optional<std::uint32_t> size_key(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (char c : key)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

// Premultiplied float RGBA, resampled one axis at a time.
struct FloatImage {
  std::uint32_t w = 0, h = 0;
  std::vector<float> px;  // w * h * 4

  // Same at(i) reader as PremultipliedBytes, so the resample templates take either source. i
  // indexes channels, four per pixel in RGBA order.
  float at(std::size_t i) const { return px[i]; }
};

// The decoder's picture read as premultiplied floats, one value at a time: the
// first pass reads the bytes directly, so no float copy of the whole picture
// is ever made.
struct PremultipliedBytes {
  const RgbaImage& image;

  // Returns channel c of the pixel holding index i. Alpha is returned unscaled (0..255) and colour
  // is multiplied by alpha/255, so red 200 at alpha 128 reads as about 100.4.
  float at(std::size_t i) const {
    const std::size_t c = i & 3;
    const std::uint8_t* p = &image.pixels[i - c];
    return c == 3 ? float(p[3]) : p[c] * (p[3] / 255.f);
  }
};

// Weights of the source samples for each target sample along one axis.
struct Tap {
  // Index of the source sample the first weight applies to; weight k applies to sample first + k.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Builds one Tap per target sample. When reducing, each weight is the covered length divided by
// scale, so each tap's weights sum to 1. Reducing 3 to 2 (scale 1.5): target 0 spans 0..1.5 and
// gets {0.667, 0.333} starting at sample 0, and target 1 spans 1.5..3 and gets {0.333, 0.667}
// starting at sample 1. Equal sizes take the enlarging branch and give each sample weight 1 on
// itself.
std::vector<Tap> axis_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> taps(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    Tap& t = taps[i];
    if (to >= from) {
      // Enlarging: blend the two nearest source samples by distance.
      double centre = (i + 0.5) * scale - 0.5;
      // Enlarging 2 to 4 (scale 0.5): target 0 centres at -0.25, which is clamped to 0, giving
      // weights {1, 0}; target 1 centres at 0.25 and gets {0.75, 0.25}. The clamp keeps edge
      // targets from reading past either end, and at the last sample right equals left, so one
      // weight is used.
      centre = std::clamp(centre, 0.0, static_cast<double>(from - 1));
      auto left = static_cast<std::uint32_t>(std::floor(centre));
      const std::uint32_t right = std::min(left + 1, from - 1);
      const auto frac = static_cast<float>(centre - left);
      t.first = left;
      t.weights = right == left ? std::vector<float>{1.f} : std::vector<float>{1.f - frac, frac};
    } else {
      // Reducing: average the source samples the target's span covers.
      const double lo = i * scale, hi = (i + 1) * scale;
      const auto first = static_cast<std::uint32_t>(std::floor(lo));
      // The min keeps last within the source when hi for the last target lands just above from
      // through rounding.
      const auto last = std::min(static_cast<std::uint32_t>(std::ceil(hi)), from);
      t.first = first;
      for (std::uint32_t s = first; s < last; ++s) {
        const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
        t.weights.push_back(static_cast<float>(cover / scale));
      }
    }
  }
  return taps;
}

// `in` is in_w x in_h premultiplied RGBA (FloatImage or PremultipliedBytes).
template <class Source>
FloatImage resample_x(const Source& in, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t w) {
  // The output starts zeroed because each target channel is a sum of weighted source samples
  // accumulated in place.
  FloatImage out{w, in_h, std::vector<float>(std::size_t(w) * in_h * 4)};
  const auto taps = axis_taps(in_w, w);
  for (std::uint32_t y = 0; y < in_h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* o = &out.px[(std::size_t(y) * w + x) * 4];
      for (std::size_t k = 0; k < taps[x].weights.size(); ++k) {
        // Source index of tap k in row y: pixel first + k in that row, times four channels.
        const std::size_t p = (std::size_t(y) * in_w + taps[x].first + k) * 4;
        for (int c = 0; c < 4; ++c) o[c] += in.at(p + c) * taps[x].weights[k];
      }
    }
  return out;
}

template <class Source>
FloatImage resample_y(const Source& in, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t h) {
  FloatImage out{in_w, h, std::vector<float>(std::size_t(in_w) * h * 4)};
  const auto taps = axis_taps(in_h, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t k = 0; k < taps[y].weights.size(); ++k) {
      const float wgt = taps[y].weights[k];
      const std::size_t row = std::size_t(taps[y].first + k) * in_w * 4;
      // Adds whole weighted source rows into target row y, so memory is walked row by row rather
      // than column by column.
      float* o = &out.px[std::size_t(y) * in_w * 4];
      for (std::size_t i = 0; i < std::size_t(in_w) * 4; ++i) o[i] += in.at(row + i) * wgt;
    }
  return out;
}

std::optional<RgbaImage> icon_of_file(const fs::path& jar) {
  std::error_code ec;
  // A missing path or a non-regular file gives none before the archive is opened.
  if (!fs::is_regular_file(jar, ec)) return std::nullopt;
  int code = 0;
  // The player may switch the mod (rename its file) while its icon is read.
  std::unique_ptr<zip_t, ZipCloser> z(platform::open_zip_for_reading(jar, code));
  if (!z) return std::nullopt;
  // Candidates are tried in order of preference. The first one that reads within
  // JAR_IMAGE_MAX_BYTES and decodes is the icon, and later ones are not read.
  for (std::string name : jar_icon_candidates(z.get())) {
    // Leading slashes are stripped before the lookup, so "/assets/x/icon.png" is looked up as
    // "assets/x/icon.png"; a name made only of slashes becomes empty.
    const auto slash = name.find_first_not_of('/');
    name.erase(0, slash == std::string::npos ? name.size() : slash);
    auto bytes = read_zip_entry_capped(z.get(), name, JAR_IMAGE_MAX_BYTES);
    if (!bytes) continue;
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (auto icon = decode_icon(image, JAR_IMAGE_MAX_BYTES)) return icon;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace kelvoran

namespace kelvoran::json {
template <>
struct Record<FabricMetadata> {
  static constexpr std::string_view name = "FabricMetadata";
  // Binds the JSON members "id" and "icon" to FabricMetadata for json::read.
  static auto fields() {
    return std::tuple(json::field("id", &FabricMetadata::id), json::field("icon", &FabricMetadata::icon));
  }
};
}  // namespace kelvoran::json

namespace kelvoran {

// A string becomes the single-path form, and an object becomes the size map. In the map every
// member must be a string, and a repeated key keeps its first position but takes the last value:
// {"16":"a","32":"b","16":"c"} gives [("16","c"),("32","b")]. Any other kind is skipped past and
// fails with the same message as a bad member.
std::expected<FabricIcon, std::string> FabricIcon::deserialize(json::Cursor c) {
  constexpr std::string_view NO_VARIANT = "data did not match any variant of untagged enum FabricIcon";
  if (c.kind() == json::Kind::String) return FabricIcon{c.take_string()};
  if (c.kind() == json::Kind::Object) {
    std::vector<std::pair<std::string, std::string>> sizes;
    std::string key;
    std::size_t key_at = 0;
    json::Cursor value;
    while (c.next_member(key, key_at, value)) {
      if (value.kind() != json::Kind::String) return std::unexpected(c.custom(NO_VARIANT));
      std::string path = value.take_string();
      auto same = std::find_if(sizes.begin(), sizes.end(), [&](const auto& e) { return e.first == key; });
      if (same != sizes.end())
        same->second = std::move(path);
      else
        sizes.emplace_back(std::move(key), std::move(path));
    }
    return FabricIcon{std::move(sizes)};
  }
  c.skip();
  return std::unexpected(c.custom(NO_VARIANT));
}

// Refusals come before any data is read: a name that does not locate, a folder entry (trailing
// slash or backslash), a link, an unknown declared size, or one over cap.
std::optional<std::string> read_zip_entry_capped(zip* archive, std::string_view name, std::size_t cap) {
  const std::string wanted(name);
  const zip_int64_t found = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_GUESS);
  if (found < 0) return std::nullopt;
  const auto index = static_cast<zip_uint64_t>(found);
  const char* stored = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (!stored) return std::nullopt;
  const std::string_view stored_name(stored);
  if (stored_name.ends_with('/') || stored_name.ends_with('\\') || is_symlink_entry(archive, index))
    return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  if (stat.size > cap) return std::nullopt;

  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::nullopt;
  std::string data;
  data.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  for (;;) {
    // At most cap + 1 bytes are ever held. A stream that runs past cap is caught by the check
    // below as soon as it passes it. One that runs past its declared size but stays within cap
    // fails the size comparison after the loop, so with cap 131072, declared size 100 and 200
    // bytes read, the entry is rejected at the end.
    const std::size_t room = cap + 1 - data.size();
    const zip_int64_t n = zip_fread(entry.get(), buffer, std::min(sizeof buffer, room));
    // A negative count from zip_fread is a read error and gives none.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > cap) return std::nullopt;
  }
  // A short entry (its data ended before the declared size) is damaged too.
  if (data.size() != stat.size) return std::nullopt;
  return data;
}

// Non-UTF-8 text, a parse error or a missing "mods" array gives an empty list, and a leading byte
// order mark is dropped before parsing. Each mod adds its logoFile, then
// "assets/<modId>/icon.png". One malformed mods entry empties the whole list, not just that mod's
// names.
std::vector<std::string> forge_toml_candidates(std::string_view text) {
  std::vector<std::string> out;
  if (!is_valid_utf8(text)) return out;
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
#if TOML_EXCEPTIONS
  toml::table doc;
  try {
    doc = toml::parse(text, std::string_view("mods.toml"));
  } catch (const toml::parse_error&) {
    return out;
  }
#else
  toml::parse_result parsed = toml::parse(text, std::string_view("mods.toml"));
  if (!parsed) return out;
  toml::table doc = std::move(parsed).table();
#endif
  const toml::array* mods = doc["mods"].as_array();
  if (!mods) return out;
  for (const toml::node& node : *mods) {
    auto mod = forge_mod(node);
    if (!mod) return {};
    if (mod->second) out.push_back(*mod->second);
    if (mod->first) out.push_back(assets_icon(*mod->first));
  }
  return out;
}

// Gives none only when the document does not read as FabricMetadata; a document without icon or id
// gives an empty list. A single icon path comes first, a size map follows in fabric_size_order,
// and the assets path for the id comes last.
std::optional<std::vector<std::string>> fabric_json_candidates(std::string_view text) {
  auto meta = json::read<FabricMetadata>(text);
  if (!meta) return std::nullopt;
  std::vector<std::string> out;
  if (meta->icon) {
    if (const auto* path = std::get_if<std::string>(&meta->icon->value))
      out.push_back(*path);
    else
      for (auto& p : fabric_size_order(std::get<1>(meta->icon->value))) out.push_back(std::move(p));
  }
  if (meta->id) out.push_back(assets_icon(*meta->id));
  return out;
}

// Sorts in two bands: sizes of at least MOD_ICON_SIZE come first, then the smaller ones, each band
// ordered by distance from MOD_ICON_SIZE. Keys 16, 128, 64, 32 give 64, 128, 32, 16, and the
// stable sort keeps document order among equal sizes. The pointers into sizes are used only until
// the paths are copied out.
std::vector<std::string> fabric_size_order(const std::vector<std::pair<std::string, std::string>>& sizes) {
  std::vector<std::pair<std::uint32_t, const std::string*>> kept;
  for (const auto& [key, path] : sizes)
    if (auto size = size_key(key)) kept.emplace_back(*size, &path);
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    const bool a_small = a.first < MOD_ICON_SIZE, b_small = b.first < MOD_ICON_SIZE;
    if (a_small != b_small) return !a_small;
    const auto dist = [](std::uint32_t s) { return s < MOD_ICON_SIZE ? MOD_ICON_SIZE - s : s - MOD_ICON_SIZE; };
    return dist(a.first) < dist(b.first);
  });
  std::vector<std::string> out;
  for (const auto& [size, path] : kept) out.push_back(*path);
  return out;
}

// Both Forge documents are read when present, NeoForge's first, then Fabric's; an unreadable or
// over-cap document adds nothing. The conventional names always close the list, so a jar with no
// metadata still gets two candidates. Names are not deduplicated, so one entry can be tried twice.
std::vector<std::string> jar_icon_candidates(zip* archive) {
  std::vector<std::string> out;
  for (std::string_view doc : {NEOFORGE_TOML, FORGE_TOML}) {
    auto bytes = read_zip_entry_capped(archive, doc, JAR_METADATA_MAX_BYTES);
    if (!bytes) continue;
    for (auto& name : forge_toml_candidates(*bytes)) out.push_back(std::move(name));
  }
  if (auto bytes = read_zip_entry_capped(archive, FABRIC_JSON, JAR_METADATA_MAX_BYTES)) {
    if (auto names = fabric_json_candidates(*bytes))
      for (auto& name : *names) out.push_back(std::move(name));
  }
  out.emplace_back(CONVENTIONAL_ICON);
  out.emplace_back(CONVENTIONAL_LOGO);
  return out;
}

// Scales by the smaller of the two ratios, so the longer side becomes MOD_ICON_SIZE. 128 x 64
// gives 64 x 32, 16 x 16 is enlarged to 64 x 64, and 300 x 1 gives 64 x 1 because 0.21 rounds to 0
// and is raised to 1. A zero side gives 1 x 1.
std::pair<std::uint32_t, std::uint32_t> icon_fit_size(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return {1, 1};
  const double ratio = std::min(static_cast<double>(MOD_ICON_SIZE) / w, static_cast<double>(MOD_ICON_SIZE) / h);
  auto side = [ratio](std::uint32_t v) {
    const auto r = static_cast<std::uint32_t>(std::round(v * ratio));
    return std::max<std::uint32_t>(r, 1);
  };
  return {side(w), side(h)};
}

RgbaImage resize_rgba(const RgbaImage& image, std::uint32_t w, std::uint32_t h) {
  // An image already at w x h is returned as a copy, without resampling.
  if (image.width == w && image.height == h) return image;
  const PremultipliedBytes src{image};
  // Reduce the longer way first: the intermediate image stays small.
  FloatImage out = w < image.width
                       ? resample_y(resample_x(src, image.width, image.height, w), w, image.height, h)
                       : resample_x(resample_y(src, image.width, image.height, h), image.width, h, w);
  RgbaImage result{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  // Rounded to nearest without a library call per channel (values are never negative here).
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f)); };
  for (std::size_t i = 0; i < result.pixels.size(); i += 4) {
    // Alpha is stored directly. Colour is multiplied by 255 over the resampled alpha to undo the
    // premultiplication, so premultiplied red 100.4 at alpha 128 returns to 200. A fully
    // transparent output pixel gets colour 0.
    const float a = out.px[i + 3];
    result.pixels[i + 3] = byte(a);
    const float scale = a > 0.f ? 255.f / a : 0.f;
    for (int c = 0; c < 3; ++c) result.pixels[i + c] = byte(out.px[i + c] * scale);
  }
  return result;
}

// The limits pass the input cap and ICON_IMAGE_MAX_SIDE to the decoder, with a pixel cap of that
// side squared. A decoded picture is always brought to icon_fit_size, so a 16 x 16 picture comes
// back as 64 x 64.
std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> bytes, std::size_t max_input_bytes) {
  ImageLimits limits;
  limits.max_input_bytes = max_input_bytes;
  limits.max_side = ICON_IMAGE_MAX_SIDE;
  limits.max_pixels = std::uint64_t{ICON_IMAGE_MAX_SIDE} * ICON_IMAGE_MAX_SIDE;
  auto decoded = decode_image(bytes, limits);
  if (!decoded) return std::nullopt;
  auto [w, h] = icon_fit_size(decoded->width, decoded->height);
  return resize_rgba(*decoded, w, h);
}

std::optional<RgbaImage> read_jar_icon(const fs::path& jar) { return icon_of_file(jar); }

// Jars are read in request order. Before each one the task checks whether the receiver is still
// waiting, and returns without sending if it is not. A mod without an icon is left out of the
// answer rather than sent empty.
void load_mod_icons_task(JarIconRequests items, OneShotSender<JarIcons> sender, std::function<void()> repaint) {
  JarIcons found;
  for (const auto& [key, path] : items) {
    if (sender.receiver_gone()) return;
    auto icon = read_jar_icon(path);
    std::error_code ec;
    // Runs only when no icon was found and the listed path is no longer a regular file. The mod's
    // key is then tried as "<key>.jar" and then as "<key>.jar.disabled" in the same folder.
    if (!icon && !fs::is_regular_file(path, ec) && path.has_parent_path()) {
      // The mod may have been switched on or off since the list was built.
      const fs::path folder = path.parent_path();
      icon = read_jar_icon(folder / path_from_utf8(with_key(ENABLED_NAME, key)));
      if (!icon) icon = read_jar_icon(folder / path_from_utf8(with_key(DISABLED_NAME, key)));
    }
    if (icon) found.emplace_back(key, std::move(*icon));
  }
  // repaint runs only when the answer was delivered and a callback was given.
  if (sender.send(std::move(found)) && repaint) repaint();
}

}  // namespace kelvoran
