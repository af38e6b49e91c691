#include "game/base_package.hpp"

#include "game/archive.hpp"
#include "game/downloader.hpp"
#include "game/java_lookup.hpp"
#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "platform/error_text.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "util/utf8_lossy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view MARKER_CONTENT = "installed";
constexpr std::string_view ARCHIVE_PATH_TEMPLATE = "{}/storage/packages/base-{}-{}.zip";

constexpr const char* CREATE_ROOT_FAILED_TEXT = "Не удалось создать папку игры: {}";
constexpr const char* LOCAL_COPY_STATUS = "Синхронизация базовых файлов игры из локального хранилища...";
constexpr const char* ADDRESS_STATUS = "Загрузка базового пакета игры (1.78 ГБ)...";
constexpr const char* CREATE_TMP_FAILED_TEXT = "Не удалось создать временный файл: {}";
constexpr const char* BODY_FAILED_TEXT = "Ошибка загрузки пакета: {}";
constexpr const char* TOO_SLOW_TEXT =
    "Базовый пакет игры загружается слишком медленно. Проверьте подключение к интернету и повторите попытку.";
constexpr const char* USER_CANCELLED_TEXT = "Загрузка отменена пользователем";
constexpr const char* WRITE_FAILED_TEXT = "Ошибка записи пакета: {}";
constexpr const char* DOWNLOAD_STATUS = "Скачивание базового пакета игры...";
constexpr const char* SHORT_BODY_TEXT =
    "Загрузка базового пакета прервана (получено {:.1f} МБ из {:.1f} МБ). Повторите попытку.";
constexpr const char* UNPACK_STATUS = "Распаковка базовых файлов и Java 21...";
constexpr const char* UNPACK_FAILED_TEXT = "Не удалось распаковать базовый пакет игры.";
constexpr const char* ALL_ADDRESSES_FAILED_TEXT = "Не удалось загрузить базовый пакет игры с серверов Kelvoran.";

constexpr std::string_view BASE_FOLDERS[] = {"shared data", "game data"};

// Received bytes not yet on disk; beyond this the HTTP engine waits for room.
constexpr std::size_t WRITE_BEHIND_LIMIT = 32u << 20;
// The progress card shows no more than this: a report per chunk would only be
// dropped by the full event channel.
constexpr std::chrono::milliseconds REPORT_INTERVAL{100};

SyncProgress report(std::string status, std::uint64_t files_done, std::uint64_t bytes_total,
                    std::uint64_t bytes_done, double speed, float percent) {
  SyncProgress p;
  p.status = std::move(status);
  p.files_total = 1;
  p.files_done = files_done;
  p.bytes_total = bytes_total;
  p.bytes_done = bytes_done;
  p.speed_mb_per_s = speed;
  p.percent = percent;
  return p;
}

float chunk_percent(std::uint64_t count, std::uint64_t expected) {
  if (expected == 0) return 50.0f;
  return std::min(static_cast<float>(count) / static_cast<float>(expected) * 100.0f, 99.0f);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Every entry below `dir` (all depths, links not followed); nothing when any
// part of the tree cannot be read.
std::optional<bool> tree_has_javaw(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  bool found = false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    // Lossy: a Windows name with an unpaired surrogate is no "javaw.exe", and must not throw.
    if (is_javaw_exe(path_to_utf8_lossy(it->path().filename()))) found = true;
    auto kind = platform::entry_kind_no_follow(it->path());
    if (!kind) return std::nullopt;
    if (*kind == platform::EntryKind::Directory) {
      auto below = tree_has_javaw(it->path());
      if (!below) return std::nullopt;
      found = found || *below;
    }
  }
  if (ec) return std::nullopt;
  return found;
}

// The local store's folders are copied beside the root first and moved into
// place only when every copy succeeded, so a broken copy never looks installed.
bool copy_from_local_store(const fs::path& store, const fs::path& root) {
  fs::path staging = root / BASE_PACKAGE_STAGING;
  remove_quietly(staging);
  std::vector<std::string_view> copied;
  for (auto name : BASE_FOLDERS) {
    std::error_code ec;
    if (!fs::exists(store / name, ec) || fs::exists(fs::symlink_status(root / name, ec))) continue;
    if (!copy_dir_recursive(store / name, staging / name)) {
      remove_quietly(staging);
      return false;
    }
    copied.push_back(name);
  }
  bool ok = true;
  for (auto name : copied) {
    std::error_code ec;
    fs::rename(staging / name, root / name, ec);
    if (ec) ok = false;
  }
  remove_quietly(staging);
  return ok;
}

// Writes the archive to the temporary file on a thread of its own: the HTTP
// engine's one thread, which every transfer shares, only copies each chunk in
// here, so a slow disk does not hold up other requests (a server status with a
// few seconds' time-out). Memory is bounded by WRITE_BEHIND_LIMIT.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(fs::path path) : thread_([this, path = std::move(path)] { run(path); }) {}
  ~ArchiveWriter() { finish(true); }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Queues a copy of the chunk; false once the file failed (the transfer stops).
  bool push(std::span<const char> chunk) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queued_ < WRITE_BEHIND_LIMIT || failed(); });
    if (failed()) return false;
    queue_.emplace_back(chunk.begin(), chunk.end());
    queued_ += chunk.size();
    work_.notify_one();
    return true;
  }

  // Waits until everything queued is written (or, with `discard`, drops what
  // waits) and the file is closed. Blocking.
  void finish(bool discard) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (discard) {
        queue_.clear();
        queued_ = 0;
      }
      work_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  // After finish: why the file could not be created or written, if it could not.
  const std::optional<std::string>& create_error() const { return create_error_; }
  const std::optional<std::string>& write_error() const { return write_error_; }

 private:
  bool failed() const { return create_error_ || write_error_; }

  void run(const fs::path& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
      std::lock_guard lock(mutex_);
      create_error_ = std::strerror(errno);
      room_.notify_all();
      return;
    }
    for (;;) {
      std::vector<char> chunk;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) break;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      std::lock_guard lock(mutex_);
      queued_ -= std::min(queued_, chunk.size());
      if (!file) {
        write_error_ = std::strerror(errno);
        room_.notify_all();
        return;
      }
      room_.notify_all();
    }
    file.close();
    if (!file) {
      std::lock_guard lock(mutex_);
      write_error_ = std::strerror(errno);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::vector<char>> queue_;
  std::size_t queued_ = 0;
  bool closing_ = false;
  std::optional<std::string> create_error_, write_error_;
  std::thread thread_;
};

struct DownloadState {
  fs::path tmp;
  const std::atomic<bool>* cancel = nullptr;
  ProgressFn progress;
  std::unique_ptr<ArchiveWriter> writer;  // from the response head of a 2xx answer
  bool user_cancelled = false;
  std::uint64_t expected = 0;
  std::uint64_t count = 0;
  std::uint64_t reported = 0;  // the count of the last report
  std::chrono::steady_clock::time_point start, last_report;

  void report_count(std::chrono::steady_clock::time_point now) {
    reported = count;
    last_report = now;
    double elapsed = std::chrono::duration<double>(now - start).count();
    double speed = static_cast<double>(count) / 1048576.0 / std::max(elapsed, 0.001);
    if (progress) progress(report(DOWNLOAD_STATUS, 0, expected, count, speed, chunk_percent(count, expected)));
  }
};

enum class AddressOutcome { NextAddress, Downloaded };

// One address: the archive streamed into the temporary file. A failure after
// the response head ends the whole installation.
Task<std::expected<AddressOutcome, std::string>> download_from(const std::string& url, const HttpClient& client,
                                                              const std::shared_ptr<DownloadState>& state) {
  state->writer.reset();
  HttpRequest request;
  request.url = url;
  request.cancel = state->cancel;
  // A server that stops sending mid-body, or sends a trickle, must not freeze the progress for ever.
  limit_file_store_transfer(request);
  request.on_head = [state](const HttpHead& head) {
    if (!head.is_success()) return false;
    state->expected = head.content_length.value_or(BASE_PACKAGE_DEFAULT_SIZE);
    state->writer = std::make_unique<ArchiveWriter>(state->tmp);
    state->count = state->reported = 0;
    state->start = std::chrono::steady_clock::now();
    state->last_report = state->start - REPORT_INTERVAL;  // the first chunk is shown at once
    return true;
  };
  request.on_body = [state](std::span<const char> chunk) {
    if (state->cancel && state->cancel->load()) {
      state->user_cancelled = true;
      return false;
    }
    if (!state->writer || !state->writer->push(chunk)) return false;
    state->count += chunk.size();
    auto now = std::chrono::steady_clock::now();
    if (now - state->last_report >= REPORT_INTERVAL || state->count >= state->expected) state->report_count(now);
    return true;
  };

  HttpResult result = co_await client.send(std::move(request));
  bool cancelled = state->user_cancelled ||
                   (result && result->body_error && result->body_error->kind == HttpFailureKind::Cancelled &&
                    state->cancel && state->cancel->load());
  std::function<int()> close_file = [state, discard = cancelled || !result || !result->is_success()] {
    if (state->writer) state->writer->finish(discard);
    return 0;
  };
  co_await run_blocking(std::move(close_file));
  if (!result || !result->is_success() || !state->writer) {
    // No response or a refusing address: nothing reported, the next one is tried.
    co_return AddressOutcome::NextAddress;
  }
  if (state->writer->create_error())
    co_return std::unexpected(fmt::format(fmt::runtime(CREATE_TMP_FAILED_TEXT), *state->writer->create_error()));
  if (cancelled) {
    std::error_code ec;
    fs::remove(state->tmp, ec);
    co_return std::unexpected(std::string(USER_CANCELLED_TEXT));
  }
  if (state->writer->write_error())
    co_return std::unexpected(fmt::format(fmt::runtime(WRITE_FAILED_TEXT), *state->writer->write_error()));
  if (result->body_error && result->body_error->below_rate_floor)
    co_return std::unexpected(std::string(TOO_SLOW_TEXT));
  if (result->body_error)
    co_return std::unexpected(fmt::format(fmt::runtime(BODY_FAILED_TEXT), result->body_error->description));
  if (state->reported != state->count) state->report_count(std::chrono::steady_clock::now());
  // A body shorter than announced (or, with no length given, than the known
  // package size) is never unpacked.
  if (state->count < state->expected) {
    std::error_code ec;
    fs::remove(state->tmp, ec);
    co_return std::unexpected(fmt::format(fmt::runtime(SHORT_BODY_TEXT), static_cast<double>(state->count) / 1048576.0,
                                          static_cast<double>(state->expected) / 1048576.0));
  }
  co_return AddressOutcome::Downloaded;
}

}  // namespace

std::expected<void, std::string> write_base_package_marker(const fs::path& marker) {
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out.write(MARKER_CONTENT.data(), static_cast<std::streamsize>(MARKER_CONTENT.size()));
  out.close();
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

bool base_package_installed(const fs::path& root) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(root / BASE_PACKAGE_MARKER, ec))) return true;
  fs::path runtime = root / "shared data" / "runtime";
  if (!fs::exists(runtime, ec)) return false;
  auto found = tree_has_javaw(runtime);
  if (!found || !*found) return false;
  (void)write_base_package_marker(root / BASE_PACKAGE_MARKER);
  return true;
}

std::vector<std::string> base_package_urls(const NetConfig& config, bool use_eu_mirror, std::string_view profile_name) {
  std::string pack = encode_path_segment(profile_name);
  const auto& first = config.site_bases[use_eu_mirror ? 1 : 0];
  const auto& second = config.site_bases[use_eu_mirror ? 0 : 1];
  std::vector<std::string> urls;
  for (const auto* base : {&config.storage_site_base, &first, &second})
    urls.push_back(fmt::format(fmt::runtime(ARCHIVE_PATH_TEMPLATE), *base, pack, BASE_PACKAGE_PLATFORM));
  return urls;
}

Task<std::expected<void, std::string>> ensure_base_package(BasePackageJob job, HttpClient client, ProgressFn progress,
                                                            const std::atomic<bool>& cancel) {
  const fs::path& root = job.game_data_root;
  auto send = [&](const SyncProgress& p) {
    if (progress) progress(p);
  };
  if (base_package_installed(root)) co_return std::expected<void, std::string>{};

  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) co_return std::unexpected(fmt::format(fmt::runtime(CREATE_ROOT_FAILED_TEXT), platform::error_text(ec)));

  if (job.local_store_dir && *job.local_store_dir != root && base_package_installed(*job.local_store_dir)) {
    send(report(LOCAL_COPY_STATUS, 0, 100, 50, 0.0, 50.0f));
    if (copy_from_local_store(*job.local_store_dir, root)) {
      (void)write_base_package_marker(root / BASE_PACKAGE_MARKER);
      if (base_package_installed(root)) co_return std::expected<void, std::string>{};
    }
  }

  auto state = std::make_shared<DownloadState>();
  state->tmp = root / BASE_PACKAGE_TMP;
  state->cancel = &cancel;
  state->progress = progress;
  for (const auto& url : job.archive_urls) {
    if (cancel.load()) co_return std::unexpected(std::string(BASE_PACKAGE_CANCELLED));
    send(report(ADDRESS_STATUS, 0, BASE_PACKAGE_DEFAULT_SIZE, 0, 0.0, 0.0f));
    auto outcome = co_await download_from(url, client, state);
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    if (*outcome == AddressOutcome::NextAddress) continue;

    send(report(UNPACK_STATUS, 1, state->expected, state->expected, 0.0, 99.5f));
    fs::path runtime = root / "shared data" / "runtime";
    bool runtime_existed = fs::exists(runtime, ec);
    // A named job: GCC 12 destroys a capturing lambda temporary in a co_await twice.
    auto unpack_job = [tmp = state->tmp, root]() -> std::expected<UnpackMethod, UnpackFailure> {
      try {
        return unpack_archive(tmp, root, root / BASE_PACKAGE_STAGING);
      } catch (const std::exception& e) {
        return std::unexpected(UnpackFailure{e.what()});
      }
    };
    auto unpacked = co_await run_blocking(std::move(unpack_job));
    fs::remove(state->tmp, ec);
    if (!unpacked) {
      // A move that stopped half-way must not leave a runtime that looks installed.
      if (!runtime_existed) remove_quietly(runtime);
      if (unpacked.error().decisive)
        co_return std::unexpected(fmt::format("{} {}", UNPACK_FAILED_TEXT, unpacked.error().text));
      co_return std::unexpected(std::string(UNPACK_FAILED_TEXT));
    }
    (void)write_base_package_marker(root / BASE_PACKAGE_MARKER);
    co_return std::expected<void, std::string>{};
  }
  co_return std::unexpected(std::string(ALL_ADDRESSES_FAILED_TEXT));
}

std::optional<fs::path> local_store_dir() {
  using platform::KnownFolder;
  auto profile = platform::known_folder(KnownFolder::Profile);
  auto roaming = platform::known_folder(KnownFolder::RoamingAppData);
  auto local = platform::known_folder(KnownFolder::LocalAppData);
  if (!profile || !roaming || !local) return std::nullopt;
  return *roaming / "Kelvoran";
}

Task<std::expected<void, std::string>> ensure_base_package(fs::path game_data_root, std::string profile_name,
                                                            FileStoreClient store, EventSender tx,
                                                            const std::atomic<bool>& cancel) {
  if (base_package_installed(game_data_root)) co_return std::expected<void, std::string>{};
  co_await select_gateway();
  BasePackageJob job;
  job.game_data_root = std::move(game_data_root);
  job.local_store_dir = local_store_dir();
  job.archive_urls = base_package_urls(*net_config(), USE_EU_MIRROR.load(std::memory_order_relaxed), profile_name);
  ProgressFn progress = [tx](const SyncProgress& p) { send_progress(tx, p); };
  co_return co_await ensure_base_package(std::move(job), store.client, std::move(progress), cancel);
}

}  // namespace kelvoran
