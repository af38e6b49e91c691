/*
 * Looks mod files up in the Modrinth catalogue by SHA-1 and turns each recognised file into a
 * ModMeta. For each chunk of hashes, a version request maps hashes to project ids, and one project
 * request then fetches those projects. Each hash whose project came back gets a title,
 * description, icon and a tag from derive_mod_tag. answer_body and bad_answer turn transport,
 * status and parse failures into Russian texts.
 */
#include "net/mod_catalogue.hpp"

#include "net/net_config.hpp"
#include "net/user_agent.hpp"
#include "util/json_read.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace kelvoran {

// The build fails if the catalogue User-Agent does not end with USER_AGENT_VERSION.
static_assert(MOD_META_USER_AGENT.ends_with(USER_AGENT_VERSION), "the catalogue User-Agent names this version");

namespace {

constexpr std::string_view VERSION_FILES_PATH = "/version_files";
constexpr std::string_view PROJECTS_PATH = "/projects?ids=";
constexpr std::string_view HASH_ALGORITHM = "sha1";
constexpr std::string_view JSON_CONTENT_TYPE = "application/json";
constexpr std::string_view CATALOGUE_STATUS_TEXT = "Modrinth ответил {}";
constexpr std::string_view CATALOGUE_UNREACHABLE_TEXT = "Каталог модов недоступен: {}";
constexpr std::string_view CATALOGUE_BAD_ANSWER_TEXT = "Каталог модов прислал неверный ответ: {}";
constexpr std::string_view CATALOGUE_BAD_PROJECT_ID_TEXT = "Каталог модов прислал неверный идентификатор проекта";
// Catalogue ids are short runs of letters and digits (8 today); anything longer
// would only swell the project request's address.
constexpr std::size_t PROJECT_ID_MAX_LENGTH = 32;

constexpr std::string_view VR_WORD = "vr";
constexpr std::array<std::string_view, 2> VR_PHRASES{"vivecraft", "virtual reality"};

// A version record: only its project is read.
struct VersionDto {
  std::string project_id;
};

}  // namespace

namespace json {
template <>
struct Record<VersionDto> {
  static constexpr std::string_view name = "VersionDto";
  static auto fields() { return std::tuple(json::field("project_id", &VersionDto::project_id)); }
};
template <>
struct Record<ProjectDto> {
  static constexpr std::string_view name = "ProjectDto";
  static auto fields() {
    return std::tuple(json::field("id", &ProjectDto::id), json::defaulted("slug", &ProjectDto::slug),
                      json::defaulted("title", &ProjectDto::title),
                      json::defaulted("description", &ProjectDto::description),
                      json::defaulted("categories", &ProjectDto::categories),
                      json::defaulted("additional_categories", &ProjectDto::additional_categories),
                      json::field("icon_url", &ProjectDto::icon_url));
  }
};
}  // namespace json

namespace {

// Letters by ICU's Alphabetic property plus decimal, letter and other numbers (Nd, Nl, No), so "²"
// or a Roman numeral continues a word.
bool is_word_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// True when one of the text's words (maximal runs of letters and digits) is
// exactly `word`.
bool has_word(std::string_view text, std::string_view word) {
  // Code points come from U8_NEXT while at and start stay byte offsets, so the word is compared as
  // bytes. Ill-formed UTF-8 gives a negative c and ends a word. The extra pass at i == length
  // closes a word that runs to the end. Example: "vr-mod" holds the word "vr", but "vrmod" is one
  // word and does not match.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t start = -1;
  while (i <= length) {
    const int32_t at = i;
    bool inside = false;
    if (i < length) {
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      inside = c >= 0 && is_word_char(c);
    } else {
      ++i;
    }
    if (inside) {
      if (start < 0) start = at;
    } else if (start >= 0) {
      if (text.substr(start, at - start) == word) return true;
      start = -1;
    }
  }
  return false;
}

// Fails with the HTTP client's own words after a Russian lead, or the catalogue's status.
std::expected<std::string, std::string> answer_body(HttpResult result) {
  // Checks run as transport failure, then status, then a cut body, so a failing status is reported
  // even if its body was also cut.
  if (!result) return std::unexpected(fmt::format(fmt::runtime(CATALOGUE_UNREACHABLE_TEXT), result.error().description));
  if (!result->is_success()) return std::unexpected(fmt::format(fmt::runtime(CATALOGUE_STATUS_TEXT), status_text(result->status)));
  if (result->body_error)
    return std::unexpected(fmt::format(fmt::runtime(CATALOGUE_UNREACHABLE_TEXT), result->body_error->description));
  return std::move(result->body);
}

std::string bad_answer(const std::string& reader_text) {
  return fmt::format(fmt::runtime(CATALOGUE_BAD_ANSWER_TEXT), reader_text);
}

// Allows only ASCII letters and digits, 1 to 32 of them, none of which form_encode changes.
bool is_catalogue_id(std::string_view id) {
  return !id.empty() && id.size() <= PROJECT_ID_MAX_LENGTH && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The set gives each id once and sorted, so a project shared by several files is asked for once.
std::string ids_array(const std::set<std::string>& ids) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& id : ids) array.push_back(id);
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string derive_mod_tag(const ProjectDto& project) {
  // The fields are joined with spaces so no word runs from one field into the next.
  const std::string text = unicode_lower(project.slug + " " + project.title + " " + project.description);
  // The phrases match anywhere in the text, while "vr" must be a whole word: "Vivecraft addon" and
  // "VR hands" are VR, but "ovr" is not. A VR match wins before any category.
  const bool vr = std::any_of(VR_PHRASES.begin(), VR_PHRASES.end(),
                              [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
  if (vr || has_word(text, VR_WORD)) return std::string(MOD_TAG_VR);

  auto listed = [&](std::string_view category) {
    auto in = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), category) != list.end();
    };
    return in(project.categories) || in(project.additional_categories);
  };
  // Table order decides, not the project's order: categories ["magic", "technology"] give
  // "Технологии" because that row comes first. Names are compared exactly, without lowering.
  for (const auto& [category, label] : MOD_CATEGORY_LABELS)
    if (listed(category)) return std::string(label);
  return std::string(MOD_TAG_OTHER);
}

HttpClient mod_catalogue_client() {
  return HttpClient{std::string(MOD_META_USER_AGENT), std::chrono::milliseconds{0},
                    net_config()->catalogue_total_timeout};
}

// ordered_json keeps insertion order, so "algorithm" is written before "hashes".
std::string version_files_body(const std::vector<std::string>& hashes) {
  nlohmann::ordered_json body;
  body["algorithm"] = HASH_ALGORITHM;
  body["hashes"] = hashes;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A–Z, a–z, 0–9 and * - . _ stay as they are; a space becomes '+' and every other byte becomes %XX
// in uppercase hex, so UTF-8 is escaped byte by byte. The reserve fits the worst case of three
// characters per byte. Example: ["abc"] becomes %5B%22abc%22%5D.
std::string form_encode(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// client is a reference held across every co_await, so it must outlive the returned task; hashes
// is owned by the coroutine frame. The base URL is read once per call.
Task<std::expected<std::map<std::string, ModMeta>, std::string>> fetch_mod_metadata(const HttpClient& client,
                                                                                     std::vector<std::string> hashes) {
  std::map<std::string, ModMeta> result;
  const std::string base = net_config()->modrinth_api_base;
  // Chunks are [from, to), with to capped at the end: 250 hashes make requests of 100, 100 and 50.
  for (std::size_t from = 0; from < hashes.size(); from += MOD_META_BATCH) {
    const std::size_t to = std::min(hashes.size(), from + MOD_META_BATCH);
    const std::vector<std::string> chunk(hashes.begin() + from, hashes.begin() + to);

    HttpRequest versions_request;
    versions_request.method = "POST";
    versions_request.url = base + std::string(VERSION_FILES_PATH);
    versions_request.headers = {{"Content-Type", std::string(JSON_CONTENT_TYPE)}};
    versions_request.body = version_files_body(chunk);
    versions_request.max_body_bytes = MOD_CATALOGUE_MAX_ANSWER_BYTES;
    HttpResult versions_answer = co_await client.send(std::move(versions_request));
    auto versions_body = answer_body(std::move(versions_answer));
    if (!versions_body) co_return std::unexpected(std::move(versions_body.error()));
    json::ItemBudget version_items{.limit = MOD_CATALOGUE_MAX_ITEMS,
                                  .max_string_bytes = MOD_CATALOGUE_MAX_STRING_BYTES,
                                  .max_number_chars = json::MAX_NUMBER_CHARS};
    // The answer's own keys, not the asked strings, become the result's keys.
    auto versions = json::read_bytes<std::map<std::string, VersionDto>>(*versions_body, &version_items);
    if (!versions) co_return std::unexpected(bad_answer(versions.error()));
    // Frees the version answer's text before the project request is sent.
    versions_body->clear();
    versions_body->shrink_to_fit();
    // Only the hashes this chunk asked for count: whatever else the answer lists
    // must not reach the next request.
    const std::set<std::string_view> asked(chunk.begin(), chunk.end());
    std::erase_if(*versions, [&](const auto& entry) { return !asked.contains(entry.first); });
    // A chunk with no recognised hash sends no project request.
    if (versions->empty()) continue;

    std::set<std::string> ids;
    for (const auto& [hash, version] : *versions) {
      // One bad id fails the whole call before any project request, so no unchecked id reaches the
      // URL.
      if (!is_catalogue_id(version.project_id)) co_return std::unexpected(std::string(CATALOGUE_BAD_PROJECT_ID_TEXT));
      ids.insert(version.project_id);
    }
    HttpRequest projects_request;
    projects_request.url = base + std::string(PROJECTS_PATH) + form_encode(ids_array(ids));
    projects_request.max_body_bytes = MOD_CATALOGUE_MAX_ANSWER_BYTES;
    HttpResult projects_answer = co_await client.send(std::move(projects_request));
    auto projects_body = answer_body(std::move(projects_answer));
    if (!projects_body) co_return std::unexpected(std::move(projects_body.error()));
    json::ItemBudget project_items{.limit = MOD_CATALOGUE_MAX_ITEMS,
                                  .max_string_bytes = MOD_CATALOGUE_MAX_STRING_BYTES,
                                  .max_number_chars = json::MAX_NUMBER_CHARS};
    auto projects = json::read_bytes<std::vector<ProjectDto>>(*projects_body, &project_items);
    if (!projects) co_return std::unexpected(bad_answer(projects.error()));

    std::unordered_map<std::string, const ProjectDto*> by_id;
    // These are pointers into *projects, valid only for this chunk's iteration, which is where
    // they are used.
    for (const auto& project : *projects) by_id.insert_or_assign(project.id, &project);  // the later one wins
    for (const auto& [hash, version] : *versions) {
      auto found = by_id.find(version.project_id);
      // A hash whose project the answer lacks is left out of the result without failing the call.
      if (found == by_id.end()) continue;
      const ProjectDto& project = *found->second;
      // A hash repeated in a later chunk ends with the later chunk's entry.
      result.insert_or_assign(hash, ModMeta{project.id, project.title, project.description, derive_mod_tag(project),
                                            project.icon_url});
    }
  }
  co_return result;
}

}  // namespace kelvoran
