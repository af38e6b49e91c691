#include "game/sync.hpp"

#include "core/project_dirs.hpp"
#include "core/sync_records.hpp"
#include "game/base_package.hpp"
#include "game/classify.hpp"
#include "game/downloader.hpp"
#include "game/paths.hpp"
#include "game/sha1.hpp"
#include "game/validation_cache.hpp"
#include "net/api_client.hpp"
#include "net/gateway.hpp"
#include "net/manifest.hpp"
#include "net/net_config.hpp"

#include <cctype>
#include <functional>
#include <utility>

// GCC 12 destroys some temporaries of a co_await expression twice (lambdas,
// aggregates, converted arguments): every awaited call here takes named locals.

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

SyncProgress step_report(std::string_view status, float percent) {
  SyncProgress p;
  p.status = std::string(status);
  p.percent = percent;
  return p;
}

bool cancelled(const SyncRequest& r) { return r.cancel && r.cancel->load(); }

AppEvent error_event(std::string text) {
  AppEvent e = event::Error{std::move(text), ErrorSource::Sync};
  return e;
}

std::vector<ProfileFileDto> check_files(const fs::path& root, const std::vector<ProfileFileDto>& files,
                                        ValidationCache& cache) {
  cache = load_validation_cache(root, local_store_dir());
  return classify_manifest_files(root, files, cache);
}

std::string_view without_leading_separators(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  return s;
}

// Every downloaded file was proved against its SHA-1 before it took its name
// and is durable now: remember it, so that the next run does not read it again.
void remember_downloads(const fs::path& root, const std::vector<ProfileFileDto>& files, ValidationCache& cache) {
  for (const auto& f : files) {
    if (manifest_path_problem(f.directory)) continue;
    fs::path full = join_relative_path(root, f.directory);
    std::error_code ec;
    auto size = fs::file_size(full, ec);
    auto mtime = file_mtime_millis(full);
    if (ec || !mtime || size != f.size) continue;
    std::string hash = f.hash;
    for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    insert_cached_state(cache, without_leading_separators(f.directory), CachedFileState{size, *mtime, hash});
  }
  (void)write_validation_cache(root, cache);
}

// Every step up to the final message; the caller sends what this returns.
Task<AppEvent> run_sync(SyncRequest& req) {
  co_await select_gateway();
  FileStoreClient store = make_api_client(current_gateway_base());

  // Met here, the cancel is the one the base package meets before its first address.
  if (cancelled(req)) co_return error_event(std::string(BASE_PACKAGE_CANCELLED));
  BasePackageJob job{req.data_root, local_store_dir(),
                     base_package_urls(*net_config(), USE_EU_MIRROR.load(std::memory_order_relaxed), req.profile_name)};
  HttpClient archive_client = store.client;
  ProgressFn report = [events = req.events](const SyncProgress& p) { send_progress(events, p); };
  auto base = co_await ensure_base_package(std::move(job), std::move(archive_client), std::move(report), *req.cancel);
  if (!base) co_return error_event(std::move(base.error()));

  send_progress(req.events, step_report(SYNC_STATUS_MANIFEST, 10.0f));
  ApiClient api = device_identity_in(project_dirs());
  std::string profile = req.profile_name, user = req.user_name, uuid = req.user_uuid, token = req.access_token;
  auto info = co_await fetch_file_manifest(std::move(api), std::move(profile), std::move(user), std::move(uuid),
                                           std::move(token), req.options.ram_mb);
  if (!info) {
    if (info.error().starts_with(SESSION_DEAD_PREFIX)) {
      AppEvent dead = event::SessionExpired{std::move(info.error())};
      co_return dead;
    }
    co_return error_event(std::move(info.error()));
  }
  if (cancelled(req)) co_return error_event(std::string(SYNC_CANCELLED));

  send_progress(req.events, step_report(SYNC_STATUS_CHECK, 20.0f));
  // The check reads and hashes files: keep it off the runtime's worker threads.
  auto cache = std::make_shared<ValidationCache>();
  std::function<std::vector<ProfileFileDto>()> check = [root = req.data_root, files = &info->files, cache] {
    return check_files(root, *files, *cache);
  };
  std::vector<ProfileFileDto> to_download = co_await run_blocking(std::move(check));

  if (!to_download.empty()) {
    if (cancelled(req)) co_return error_event(std::string(SYNC_CANCELLED));
    uint64_t bytes_total = 0;
    for (const auto& f : to_download) bytes_total += f.size;
    const uint64_t n = to_download.size();
    std::vector<ProfileFileDto> fetched = to_download;
    fs::path root = req.data_root;
    std::shared_ptr<std::atomic<bool>> cancel = req.cancel;
    EventSender events = req.events;
    auto done = co_await download_manifest_files(std::move(to_download), std::move(root), std::move(store),
                                                 std::move(cancel), std::move(events));
    if (!done) co_return error_event(std::move(done.error()));
    // The cache vouches only for files already on the disk: what the final
    // flush cannot confirm is hashed again by the next run.
    fs::path flush_root = req.data_root;
    std::shared_ptr<std::atomic<bool>> flush_cancel = req.cancel;
    DurableFiles durable = co_await make_downloads_durable(std::move(fetched), std::move(flush_root),
                                                           std::move(flush_cancel));
    std::function<int()> remember = [root = req.data_root, files = std::move(durable.files), cache] {
      remember_downloads(root, files, *cache);
      return 0;
    };
    co_await run_blocking(std::move(remember));
    if (durable.error) co_return error_event(std::move(*durable.error));
    SyncProgress finished;
    finished.status = std::string(SYNC_STATUS_DONE);
    finished.files_total = finished.files_done = n;
    finished.bytes_total = finished.bytes_done = bytes_total;
    finished.percent = 100.0f;
    finished.finished = true;
    send_progress(req.events, std::move(finished));
  }
  // A cancel pressed while the last transfers ran must not start the game.
  if (cancelled(req)) co_return error_event(std::string(SYNC_CANCELLED));

  LaunchPlan plan;
  plan.profile_name = req.profile_name;
  plan.info = std::move(*info);
  plan.options = req.options;
  plan.pack_override = req.pack_override;
  AppEvent ready = event::GameFilesReady{std::move(plan)};
  co_return ready;
}

}  // namespace

Task<void> sync_game_files(SyncRequest request) {
  AppEvent last = co_await run_sync(request);
  // Nothing more is written: a new run may start once the UI has the last message.
  if (request.running) request.running->store(false);
  co_await request.events.send(std::move(last));
}

}  // namespace kelvoran
