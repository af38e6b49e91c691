/*
 * Implements the launcher's self-update. check_for_update asks the selected gateway for the
 * release list, reads it with read_launcher_versions and compares versions through newer_release,
 * parse_version_parts and compare_versions. It sends UpdateAvailable only when this platform's
 * build is newer. install_update sends a start status, then install finds the executable, derives
 * the sibling paths with update_paths, and fetches the build (plus a detached signature when the
 * platform uses one) through fetch_whole. On a blocking thread, replace_executable then writes,
 * verifies and swaps the files. Success hands the executable path to host.restart; failure sends
 * an Error followed by a stopped UpdateStatus.
 */
#include "game/updater.hpp"

#include "game/downloader.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/net_config.hpp"
#include "platform/error_text.hpp"
#include "platform/folders.hpp"
#include "platform/file_ops.hpp"
#include "platform/process.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

namespace kelvoran {

namespace fs = std::filesystem;

namespace {

// Both are fmt patterns filled by text(); FILE_URL's second argument is the path-encoded guid,
// optionally with SIGNATURE_SUFFIX appended before encoding.
constexpr std::string_view RELEASES_URL = "{}/api/v1/launcher";
constexpr std::string_view FILE_URL = "{}/api/v1/file/{}";
constexpr std::string_view SIGNATURE_SUFFIX = ".sig";
constexpr std::string_view NEW_SUFFIX = ".new";
constexpr std::string_view OLD_EXTENSION = "exe.old";
// The release list names a handful of builds.
constexpr std::uint64_t RELEASE_LIST_MAX_BYTES = 256 * 1024;

constexpr std::string_view TEXT_STARTED = "Загрузка обновления…";
constexpr std::string_view TEXT_FAILED = "Ошибка обновления: {}";
constexpr std::string_view TEXT_NO_PATH = "Не удалось определить путь лаунчера: {}";
constexpr std::string_view TEXT_PATH_UNKNOWN = "система не сообщила путь исполняемого файла";
constexpr std::string_view TEXT_NO_FOLDER = "Не удалось определить папку лаунчера";
constexpr std::string_view TEXT_REQUEST_FAILED = "Ошибка загрузки файла обновления: {}";
constexpr std::string_view TEXT_BAD_STATUS = "Сервер вернул статус {} при скачивании обновления";
constexpr std::string_view TEXT_BODY_FAILED = "Ошибка чтения данных обновления: {}";
constexpr std::string_view TEXT_BAD_BODY = "Сервер отдал некорректный файл обновления ({} байт). Обновление пропущено.";
constexpr std::string_view TEXT_SIGNATURE_FETCH = "Не удалось загрузить подпись файла обновления: {}";
constexpr std::string_view TEXT_SIGNATURE_REFUSED = "Файл обновления отклонён проверкой подписи: {}";
constexpr std::string_view TEXT_CREATE_FAILED = "Не удалось создать временный файл обновления: {}";
constexpr std::string_view TEXT_WRITE_FAILED = "Ошибка записи файла обновления: {}";
constexpr std::string_view TEXT_RENAME_OLD = "Не удалось переименовать текущий файл: {}";
constexpr std::string_view TEXT_RENAME_NEW = "Не удалось установить новый файл лаунчера: {}";

template <class... Args>
std::string text(std::string_view format, Args&&... args) {
  // fmt::runtime skips the compile-time format check, so a placeholder count that differs from the
  // arguments throws fmt::format_error at run time.
  return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

std::string without_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// One piece of a version: a decimal, optionally "+"-signed, within 32 bits.
std::optional<std::uint32_t> version_piece(std::string_view piece) {
  // Example: " +12 " trims to "+12", drops the sign and yields 12. "1a" fails the digit loop.
  // "4294967296" passes it, but from_chars reports out of range, so it gives nullopt.
  piece = trim_unicode_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Reads errno at the moment of the call, so it must come straight after the failing operation.
std::string last_errno_text() { return platform::error_text(std::error_code(errno, std::generic_category())); }

// Writes the whole body to `path`, truncating what was there.
std::expected<void, std::string> write_body(const fs::path& path, const std::string& body) {
  // Cleared first so that a stream failure which sets no errno reports code 0 rather than some
  // older error.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(text(TEXT_CREATE_FAILED, last_errno_text()));
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  // Flushing before the check surfaces buffered write errors; close is checked again because it
  // can fail on its own.
  out.flush();
  if (!out) return std::unexpected(text(TEXT_WRITE_FAILED, last_errno_text()));
  out.close();
  if (!out) return std::unexpected(text(TEXT_WRITE_FAILED, last_errno_text()));
  return {};
}

// The message of each way a file-store GET can fail.
struct FetchTexts {
  // Each text is a format string with exactly one placeholder, filled with the failure's
  // description or the status text.
  std::string_view no_response;
  std::string_view bad_status;
  std::string_view broken_body;
};
constexpr FetchTexts BUILD_TEXTS{TEXT_REQUEST_FAILED, TEXT_BAD_STATUS, TEXT_BODY_FAILED};
constexpr FetchTexts SIGNATURE_TEXTS{TEXT_SIGNATURE_FETCH, TEXT_SIGNATURE_FETCH, TEXT_SIGNATURE_FETCH};

// GET of one file-store entry, read whole into memory, with the default client.
Task<std::expected<std::string, std::string>> fetch_whole(std::string url, std::uint64_t max_bytes,
                                                          FetchTexts texts) {
  HttpRequest request;
  request.url = std::move(url);
  request.max_body_bytes = max_bytes;
  // A store that stops sending, or sends a trickle, must not hold the update for ever.
  request.stall_timeout = file_store_stall_timeout();
  const auto config = net_config();
  request.min_average_rate = config->update_min_average_rate;
  request.rate_grace = config->update_rate_grace;
  HttpClient client;
  HttpResult result = co_await client.send(std::move(request));
  // Checked in order: no response, non-success status, then a broken body. The body is returned
  // only when all three pass.
  if (!result) co_return std::unexpected(text(texts.no_response, result.error().description));
  if (!result->is_success()) co_return std::unexpected(text(texts.bad_status, status_text(result->status)));
  if (result->body_error) co_return std::unexpected(text(texts.broken_body, result->body_error->description));
  co_return std::move(result->body);
}

// Writes the new build beside the executable, checks its signature and swaps
// the two; the error is the failed step's text.
std::expected<void, std::string> replace_executable(const UpdatePaths& paths, const std::string& body,
                                                    const std::string& signature, const UpdateHost& host) {
  // The steps run in a fixed order: write, copy permissions, verify, then rename. A failure before
  // the renames leaves the running executable untouched.
  if (auto written = write_body(paths.fresh, body); !written) return std::unexpected(std::move(written.error()));
  std::error_code ec;
  // The new build runs the way the old one did (on POSIX: executable bits).
  fs::permissions(paths.fresh, fs::status(paths.exe, ec).permissions(), ec);

  // Nothing is renamed or started before the signature holds.
  auto sig_bytes = std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size());
  // A refused file is removed, so no unverified ".new" stays beside the executable.
  if (auto verified = platform::verify_update_file(paths.fresh, sig_bytes, host.trust); !verified) {
    fs::remove(paths.fresh, ec);
    return std::unexpected(text(TEXT_SIGNATURE_REFUSED, verified.error()));
  }

  // Any leftover old build is removed first; a failure here is ignored through ec.
  if (fs::exists(paths.old, ec)) fs::remove(paths.old, ec);
  // If this rename fails, the executable is still in place and the verified fresh file remains on
  // disk.
  if (auto e = host.rename(paths.exe, paths.old)) return std::unexpected(text(TEXT_RENAME_OLD, platform::error_text(e)));
  // The undo's own result is discarded; the reported error is always the second rename's.
  if (auto e = host.rename(paths.fresh, paths.exe)) {
    (void)host.rename(paths.old, paths.exe);
    return std::unexpected(text(TEXT_RENAME_NEW, platform::error_text(e)));
  }
  return {};
}

// Steps up to the restart; the error is the failed step's text.
Task<std::expected<fs::path, std::string>> install(std::string gateway_base, PlatformBuildDto release,
                                                     const UpdateHost& host) {
  // An empty executable callback counts the same as a system that cannot tell the path.
  auto exe = host.executable ? host.executable() : std::nullopt;
  if (!exe) co_return std::unexpected(text(TEXT_NO_PATH, TEXT_PATH_UNKNOWN));
  // fresh and old are placed beside the executable, so a path without a folder cannot be updated.
  if (!exe->has_parent_path()) co_return std::unexpected(std::string(TEXT_NO_FOLDER));
  const UpdatePaths paths = update_paths(*exe);

  const std::string base = without_trailing_slashes(std::move(gateway_base));
  // Named locals: GCC 12 may destroy temporaries of a co_await expression twice.
  std::string build_url = text(FILE_URL, base, encode_path_segment(release.guid));
  auto body = co_await fetch_whole(std::move(build_url), MAX_UPDATE_SIZE, BUILD_TEXTS);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // The body is rejected unless it has at least MIN_UPDATE_SIZE bytes and begins with "MZ"; the
  // message carries the received size.
  if (body->size() < MIN_UPDATE_SIZE || !body->starts_with("MZ"))
    co_return std::unexpected(text(TEXT_BAD_BODY, body->size()));

  std::string signature;
  // The signature body is capped at 4096 bytes. On platforms without a detached signature it stays
  // empty and verification gets an empty span.
  if (platform::update_signature_is_detached()) {
    std::string signature_url = text(FILE_URL, base, encode_path_segment(release.guid + std::string(SIGNATURE_SUFFIX)));
    auto fetched = co_await fetch_whole(std::move(signature_url), 4096, SIGNATURE_TEXTS);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    signature = std::move(*fetched);
  }

  // Disk work of tens of megabytes: off the network workers.
  auto file_steps = [&paths, &body, &signature, &host]() { return replace_executable(paths, *body, signature, host); };
  auto replaced = co_await run_blocking(std::move(file_steps));
  if (!replaced) co_return std::unexpected(std::move(replaced.error()));
  co_return paths.exe;
}

}  // namespace

std::expected<LauncherVersionResponse, std::string> read_launcher_versions(std::string_view body) {
  return json::read_bytes<LauncherVersionResponse>(body);
}

// Example: "2026.12.3" gives [2026, 12, 3]; "1..x.2" splits into "1", "", "x", "2" and gives [1,
// 2]. Text without dots is one piece.
std::vector<std::uint32_t> parse_version_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (;;) {
    auto dot = text.find('.');
    if (auto v = version_piece(text.substr(0, dot))) parts.push_back(*v);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  // The vectors compare lexicographically: "1.10" is greater than "1.9", and "1.2" is less than
  // "1.2.0". Texts that parse to the same numbers are equal, as with "1.2" and "1.x.2".
  return parse_version_parts(a) <=> parse_version_parts(b);
}

std::optional<PlatformBuildDto> newer_release(const LauncherVersionResponse& list, std::string_view current) {
  auto it = list.data.find(std::string(LAUNCHER_PLATFORM));
  if (it == list.data.end()) return std::nullopt;
  // An equal or older version offers nothing, as does a list without LAUNCHER_PLATFORM.
  if (compare_versions(it->second.version, current) != std::strong_ordering::greater) return std::nullopt;
  return it->second;
}

Task<void> check_for_update(EventSender tx) {
  co_await select_gateway();
  // select_gateway must finish first, since mirror_index names the base it chose.
  const std::string base = without_trailing_slashes(GATEWAY_BASES[mirror_index()]);
  // No launcher User-Agent, but the gateway client's time-out: a gateway that accepts the
  // connection and never answers must not keep the check waiting for ever.
  HttpClient client;
  client.total_timeout = net_config()->api_total_timeout;
  client.max_body_bytes = RELEASE_LIST_MAX_BYTES;
  std::string url = text(RELEASES_URL, base);
  HttpResult result = co_await client.get(std::move(url));
  // Transport failures, bad statuses, broken bodies and unreadable lists all end the check without
  // any event.
  if (!result || !result->is_success() || result->body_error) co_return;
  auto list = read_launcher_versions(result->body);
  if (!list) co_return;
  auto offer = newer_release(*list);
  if (!offer) co_return;
  AppEvent event{event::UpdateAvailable{std::move(*offer)}};
  co_await tx.send(std::move(event));
}

// Example: "C:/app/launcher.exe" gives fresh "C:/app/launcher.exe.new" and old
// "C:/app/launcher.exe.old".
UpdatePaths update_paths(const fs::path& exe) {
  UpdatePaths p;
  p.exe = exe;
  p.fresh = exe;
  p.fresh += NEW_SUFFIX;  // ASCII: the same on every system
  p.old = exe;
  p.old.replace_extension(OLD_EXTENSION);
  return p;
}

UpdateHost running_launcher() {
  UpdateHost host;
  host.executable = [] { return platform::executable_path(); };
  host.trust = platform::launcher_update_trust();
  host.rename = platform::rename_replace;
  // A start failure is ignored and the process exits anyway. std::_Exit ends it immediately,
  // without destructors, atexit handlers or stream flushing.
  host.restart = [](const fs::path& exe) {
    platform::ProcessSpec spec;
    spec.program = exe;
    spec.output = platform::ChildOutput::Inherit;
    (void)platform::start_process(spec);
    std::_Exit(0);
  };
  return host;
}

Task<void> install_update(std::string gateway_base, PlatformBuildDto release, EventSender tx, UpdateHost host) {
  AppEvent started{event::UpdateStatus{std::string(TEXT_STARTED)}};
  co_await tx.send(std::move(started));

  // host is passed by reference; it lives in this coroutine's frame for the whole install.
  auto installed = co_await install(std::move(gateway_base), std::move(release), host);
  if (installed) {
    // With the real host this never returns; the co_return is reached only with a test host.
    // Success sends no event beyond the start status.
    host.restart(*installed);
    co_return;
  }
  AppEvent failed{event::Error{text(TEXT_FAILED, installed.error()), ErrorSource::Update}};
  co_await tx.send(std::move(failed));
  // An empty text with running false tells the UI that the update has stopped.
  AppEvent ended{event::UpdateStatus{std::string(), false}};
  co_await tx.send(std::move(ended));
}

}  // namespace kelvoran
