/*
 * Fetches a pack's launch information and file list from the gateway, and refuses any list whose
 * paths could leave the game folders. fetch_file_manifest builds the body, signs the headers,
 * sends the POST, maps failing statuses to Russian texts, reads the envelope under an item budget
 * and only then runs check_manifest_files. That check tests each entry's path, name and hash, and
 * compares entries that share a manifest_path_key. The Record specializations name the JSON keys
 * each DTO is filled from.
 */
#include "net/manifest.hpp"

#include "net/gateway.hpp"
#include "net/security.hpp"
#include "util/json_read.hpp"
#include "util/message_text.hpp"
#include "util/text_case.hpp"
#include "util/windows_names.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <utility>

namespace kelvoran {

namespace {

// Each {} that takes manifest text is filled through printable_path_text; the second {} of
// MANIFEST_BAD_PATH takes one of the PATH_ reasons below.
constexpr std::string_view MANIFEST_BAD_PATH = "Манифест файлов отклонён: недопустимый путь файла \"{}\" ({})";
constexpr std::string_view MANIFEST_BAD_HASH = "Манифест файлов отклонён: неверный SHA-1 \"{}\" у файла \"{}\"";
constexpr std::string_view MANIFEST_BAD_NAME = "Манифест файлов отклонён: имя файла \"{}\" содержит нулевой символ";
constexpr std::string_view MANIFEST_DUPLICATE =
    "Манифест файлов отклонён: файл \"{}\" указан дважды с разным содержимым";

constexpr std::string_view PATH_EMPTY = "пустой путь";
constexpr std::string_view PATH_NUL = "нулевой символ в пути";
constexpr std::string_view PATH_DRIVE = "диск или поток в имени";
constexpr std::string_view PATH_NO_FILE = "путь без имени файла";
constexpr std::string_view PATH_DEVICE = "имя устройства Windows или точка либо пробел в конце имени";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Removes a run of '/' and then a run of '\'. A separator left after that, as in "/\/a", only
// gives an empty first component, which both component loops skip.
std::string_view strip_leading_separators(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  return s;
}

}  // namespace

// Splits on both separators and steps once past the end, so the last component is flushed at i ==
// size. Empty, "." and ".." components are dropped, not resolved, and only ASCII letters are
// lowered. Example: "\Mods\./../Foo.JAR" has the components Mods, ".", ".." and Foo.JAR, and gives
// "mods/foo.jar".
std::string manifest_path_key(std::string_view directory) {
  std::string out;
  std::string_view rest = strip_leading_separators(directory);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_separator(rest[i])) continue;
    std::string_view part = rest.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == "." || part == "..") continue;
    if (!out.empty()) out += '/';
    for (char c : part) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Escapes each byte below 0x20, and 0x7f, as \xNN in lowercase hex, so NUL shows as \x00 and a tab
// as \x09; bytes from 0x80 up pass unchanged. The reserve fits text with nothing escaped, and each
// escape adds three bytes.
std::string printable_path_text(std::string_view text) {
  const std::string shown = cut_for_message(text);
  std::string out;
  out.reserve(shown.size());
  for (unsigned char c : shown) {
    if (c < 0x20 || c == 0x7f)
      out += fmt::format("\\x{:02x}", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// The rules run in a fixed order: NUL in the raw text, an empty rest after the leading separators,
// a trailing separator, then each component. The first rule that fails gives the reason.
std::optional<std::string> manifest_path_problem(std::string_view directory) {
  if (directory.find('\0') != std::string_view::npos) return std::string(PATH_NUL);
  std::string_view rest = strip_leading_separators(directory);
  if (rest.empty()) return std::string(PATH_EMPTY);
  // Without this, "mods/" would pass as "mods", since the loop skips its empty last component.
  if (is_separator(rest.back())) return std::string(PATH_NO_FILE);
  bool any = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_separator(rest[i])) continue;
    std::string_view part = rest.substr(start, i - start);
    start = i + 1;
    // "." and ".." are skipped when the path is joined, so they cannot lead out.
    if (part.empty() || part == "." || part == "..") continue;
    // "C:" is a drive on Windows and "name:stream" an alternate data stream.
    if (part.find(':') != std::string_view::npos) return std::string(PATH_DRIVE);
    // Writing to "nul.txt" or "COM1" would reach a device, not a file in the folder.
    if (is_windows_reserved_name(part)) return std::string(PATH_DEVICE);
    any = true;
  }
  // Reached when every component was skipped, so "./.." counts as empty.
  if (!any) return std::string(PATH_EMPTY);
  return std::nullopt;
}

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Trailing separators are dropped before the last component is taken, so "mods/Foo.jar/" shows as
// "Foo.jar"; a directory of only separators gives an empty name.
std::string manifest_display_name(const ProfileFileDto& entry) {
  if (!entry.name.empty()) return entry.name;
  std::string_view d = entry.directory;
  while (!d.empty() && is_separator(d.back())) d.remove_suffix(1);
  auto cut = d.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? d : d.substr(cut + 1));
}

// Entries are checked in list order, each for path, then name, then hash, then duplication, and
// the first failure ends the call.
std::expected<void, std::string> check_manifest_files(const std::vector<ProfileFileDto>& files) {
  // Entries naming the same file (same components, ASCII case ignored as on
  // Windows) must agree, or two downloads would fight over one file.
  std::map<std::string, const ProfileFileDto*> seen;
  for (const auto& f : files) {
    if (auto problem = manifest_path_problem(f.directory))
      return std::unexpected(fmt::format(fmt::runtime(MANIFEST_BAD_PATH), printable_path_text(f.directory), *problem));
    if (f.name.find('\0') != std::string::npos)
      return std::unexpected(fmt::format(fmt::runtime(MANIFEST_BAD_NAME), printable_path_text(f.name)));
    if (!is_sha1_hex(f.hash))
      return std::unexpected(
          fmt::format(fmt::runtime(MANIFEST_BAD_HASH), printable_path_text(f.hash), printable_path_text(f.directory)));
    // emplace keeps the first entry under a key, and later entries with that key are compared with
    // it. "Mods/A.jar" and "mods\a.jar" share the key "mods/a.jar" and pass only with equal sizes
    // and hashes that match ignoring ASCII case.
    auto [it, inserted] = seen.emplace(manifest_path_key(f.directory), &f);
    if (!inserted && (it->second->size != f.size || !iequals_ascii(it->second->hash, f.hash)))
      return std::unexpected(fmt::format(fmt::runtime(MANIFEST_DUPLICATE), printable_path_text(f.directory)));
  }
  return {};
}

std::string manifest_request_body(std::string_view profile_name, std::string_view user_name,
                                  std::string_view user_uuid, std::string_view access_token, uint32_t ram_mb) {
  // nlohmann's object keeps its keys in a std::map: ascending byte order.
  nlohmann::json body = {
      {"isFullScreen", false},
      {"osArchitecture", "64"},
      {"osType", "3"},
      {"profileName", std::string(profile_name)},
      {"ramSize", ram_mb},
      {"userAccessToken", std::string(access_token)},
      {"userName", std::string(user_name)},
      {"userUuid", std::string(user_uuid)},
      {"windowHeight", 600},
      {"windowWidth", 900},
  };
  // Dumped compact (-1 indent) with non-ASCII kept as UTF-8; error_handler_t::replace writes
  // U+FFFD for invalid UTF-8 in a name or token instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvoran

namespace kelvoran::json {

template <>
struct Record<ProfileFileDto> {
  static constexpr std::string_view name = "ProfileFileDto";
  static auto fields() {
    return std::tuple(field("directory", &ProfileFileDto::directory), field("name", &ProfileFileDto::name),
                      field("size", &ProfileFileDto::size), field("hash", &ProfileFileDto::hash));
  }
};

template <>
struct Record<ProfileReadInfoDto> {
  static constexpr std::string_view name = "ProfileReadInfoDto";
  static auto fields() {
    using P = ProfileReadInfoDto;
    // Keys are looked up as written, so "releativePath" fills the member of that spelling; files
    // alone goes through defaulted.
    return std::tuple(field("profileName", &P::profileName), field("displayName", &P::displayName),
                      field("minecraftVersion", &P::minecraftVersion), field("clientVersion", &P::clientVersion),
                      field("launchVersion", &P::launchVersion), field("javaPath", &P::javaPath),
                      field("releativePath", &P::releativePath), field("jvmArguments", &P::jvmArguments),
                      field("gameArguments", &P::gameArguments), field("arguments", &P::arguments),
                      field("background", &P::background), defaulted("files", &P::files));
  }
};

}  // namespace kelvoran::json

namespace kelvoran {

namespace {

constexpr std::string_view MANIFEST_PATH = "/api/v1/profiles/info";
// 10,000 files come to about 2 MiB and the largest packs list a few times that: room for
// some 80,000 files, and at most 100,000 records, which all stay within tens of MiB.
constexpr std::uint64_t MANIFEST_MAX_ANSWER_BYTES = 16 * 1024 * 1024;
constexpr std::size_t MANIFEST_MAX_ITEMS = 100'000;
// Paths, hashes and launch arguments: a few KiB in the longest real manifest.
constexpr std::size_t MANIFEST_MAX_STRING_BYTES = 1024 * 1024;
constexpr std::string_view MANIFEST_SEND_FAILED = "Ошибка запроса файлов сборки: {}";
constexpr std::string_view MANIFEST_FORBIDDEN =
    "Сервер отказал в доступе (403). Обновите лаунчер до последней версии или обратитесь в поддержку.";
constexpr std::string_view MANIFEST_SESSION_DEAD =
    "Сессия устарела или недействительна (401). Пожалуйста, войдите в аккаунт заново.";
constexpr std::string_view MANIFEST_UNREADABLE = "Ошибка разбора манифеста файлов: {}";
constexpr std::string_view MANIFEST_EMPTY = "Манифест файлов пуст";
constexpr std::string_view MANIFEST_REJECTED = "Сервер отклонил запрос файлов сборки ({})";

// The HTTP layer's words for a body that arrived whole but does not decode;
// where the JSON reader stopped is deliberately left out.
constexpr std::string_view BODY_DECODE_FAILURE = "error decoding response body";

}  // namespace

std::expected<ApiResponse<ProfileReadInfoDto>, std::string> read_manifest_answer(std::string_view body) {
  return read_api_response<ProfileReadInfoDto>(body);
}

// All arguments are taken by value, so the coroutine frame owns them across the co_await.
Task<std::expected<ProfileReadInfoDto, std::string>> fetch_file_manifest(ApiClient api, std::string profile_name,
                                                                        std::string user_name, std::string user_uuid,
                                                                        std::string access_token, uint32_t ram_mb) {
  using Result = std::expected<ProfileReadInfoDto, std::string>;
  // Body and headers first: the signature's time stamp precedes any wait.
  std::string body = manifest_request_body(profile_name, user_name, user_uuid, access_token, ram_mb);
  HttpHeaders headers = signed_headers(api.device_id);
  // A token that is not a valid header value is left out of the headers rather than failing the
  // call; it still goes in the body.
  if (is_valid_header_value(access_token)) headers.emplace_back("Authorization", access_token);
  api.client.max_body_bytes = MANIFEST_MAX_ANSWER_BYTES;

  // outcome.base_index indexes GATEWAY_BASES and is used below to name the URL in the failure
  // text.
  GatewayOutcome outcome = co_await send_gateway_request(api.client, "POST", std::string(MANIFEST_PATH),
                                                         std::move(headers), std::move(body));
  if (!outcome.result) {
    const std::string url = GATEWAY_BASES[outcome.base_index] + std::string(MANIFEST_PATH);
    co_return Result(std::unexpected(fmt::format(
        fmt::runtime(MANIFEST_SEND_FAILED),
        fmt::format("error sending request for url ({}): {}", url, outcome.result.error().description))));
  }
  const HttpResponse& response = *outcome.result;
  // 403 and 401 get fixed texts before the general success test. The 401 text starts with
  // SESSION_DEAD_PREFIX, which lets a caller tell a dead session from other failures.
  if (response.status == 403) co_return Result(std::unexpected(std::string(MANIFEST_FORBIDDEN)));
  if (response.status == 401)
    co_return Result(std::unexpected(std::string(SESSION_DEAD_PREFIX) + std::string(MANIFEST_SESSION_DEAD)));
  // body_error is looked at only after the status, so a failing status whose body was also cut
  // reports the status.
  if (!response.is_success())
    co_return Result(std::unexpected(fmt::format(fmt::runtime(MANIFEST_REJECTED), status_text(response.status))));

  // A body cut off by a time-out or a dropped connection is a failed request, told with its reason.
  if (response.body_error)
    co_return Result(
        std::unexpected(fmt::format(fmt::runtime(MANIFEST_SEND_FAILED), response.body_error->description)));
  // A fresh budget for this answer: at most MANIFEST_MAX_ITEMS items, strings up to 1 MiB and
  // numbers up to json::MAX_NUMBER_CHARS characters.
  json::ItemBudget items{.limit = MANIFEST_MAX_ITEMS,
                         .max_string_bytes = MANIFEST_MAX_STRING_BYTES,
                         .max_number_chars = json::MAX_NUMBER_CHARS};
  auto envelope = read_api_response<ProfileReadInfoDto>(response, &items);
  // Only a budget overrun shows the reader's own text; any other read failure shows
  // BODY_DECODE_FAILURE.
  if (!envelope)
    co_return Result(std::unexpected(fmt::format(fmt::runtime(MANIFEST_UNREADABLE),
                                                 items.exceeded() ? envelope.error() : BODY_DECODE_FAILURE)));
  // An envelope without data fails here; data with an empty files list passes the check and is
  // returned.
  if (!envelope->data) co_return Result(std::unexpected(std::string(MANIFEST_EMPTY)));
  // Nothing of a manifest that could write outside the game folders is used.
  if (auto checked = check_manifest_files(envelope->data->files); !checked)
    co_return Result(std::unexpected(std::move(checked.error())));
  co_return Result(std::move(*envelope->data));
}

}  // namespace kelvoran
