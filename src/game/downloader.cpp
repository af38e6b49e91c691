/*
 * Downloads manifest files from the file store into ".part" files, proves each by size and SHA-1,
 * and renames it over its target. fetch_verified runs one transfer through a shared Transfer that
 * the HTTP callbacks feed chunk by chunk. download_to_file and fetch_optional_mod turn its
 * FetchFailure kinds into player texts and promote the part. download_manifest_files spawns up to
 * MAX_PARALLEL_DOWNLOADS batch_worker coroutines that take indices from one atomic counter, keep
 * failures by index and signal a WorkerJoin. make_downloads_durable is meant to follow it and
 * flush the promoted files, while the shared DownloadBatch holds the progress counters and the
 * cancel flag.
 */
#include "game/downloader.hpp"

#include "game/mods_folder.hpp"
#include "game/paths.hpp"
#include "game/sha1.hpp"
#include "net/http.hpp"
#include "net/manifest.hpp"
#include "net/net_config.hpp"
#include "platform/batch_flush.hpp"
#include "platform/error_text.hpp"
#include "platform/file_ops.hpp"
#include "util/utf8_lossy.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace kelvoran {

namespace fs = std::filesystem;

namespace {

// Player-facing texts; the ones with "{}" are filled positionally through text(), so the order of
// arguments at each call must match the placeholders.
constexpr std::string_view TEXT_CANCELLED = "Загрузка отменена";
constexpr std::string_view TEXT_CANCELLED_BY_USER = "Загрузка отменена пользователем";
constexpr std::string_view TEXT_TASK_FAILED = "Задача загрузки завершилась с ошибкой: {}";
constexpr std::string_view TEXT_REQUEST_FAILED = "Ошибка загрузки {}: {}";
constexpr std::string_view TEXT_BAD_STATUS = "Сервер вернул статус {} для файла {}";
constexpr std::string_view TEXT_STREAM_FAILED = "Ошибка чтения потока {}: {}";
constexpr std::string_view TEXT_TOO_SLOW =
    "Файл {} загружается слишком медленно. Проверьте подключение к интернету и повторите попытку.";
constexpr std::string_view TEXT_CREATE_FILE_FAILED = "Не удалось создать файл {}: {}";
constexpr std::string_view TEXT_WRITE_FAILED = "Ошибка записи файла {}: {}";
constexpr std::string_view TEXT_CORRUPT = "Файл {} повреждён при загрузке";
constexpr std::string_view TEXT_SAVE_FAILED = "Не удалось сохранить файл {}: {}";
constexpr std::string_view TEXT_FOLDER_FAILED = "Не удалось создать папку {}: {}";
constexpr std::string_view TEXT_BAD_PATH = "Недопустимый путь файла \"{}\": {}";

constexpr std::string_view DISABLED_SUFFIX = ".disabled";
// A synchronisation may be fetching the same file through "<name>.part" at
// the same time; the single optional-mod download keeps to its own name.
constexpr std::string_view OPTIONAL_PART_SUFFIX = ".mod-download.part";

// Kept in milliseconds as a plain atomic so the setter and getter need no lock; relaxed order is
// enough because no other data is published with it.
std::atomic<int64_t> g_stall_timeout_ms{30'000};

template <class... Args>
std::string text(std::string_view format, Args&&... args) {
  // fmt::runtime is needed because the formats are string_view constants rather than compile-time
  // literals, so a placeholder mismatch only shows when the text is formatted.
  return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

// Paths in messages. Lossy: on Windows u8string() throws on a name that is not valid UTF-16.
std::string path_text(const fs::path& p) { return path_to_utf8_lossy(p); }

// Appends rather than replacing the extension: "mods/a.jar" with ".part" gives "mods/a.jar.part".
// The suffix goes through u8string so it is read as UTF-8 whatever the native narrow encoding is.
fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += fs::path(std::u8string(suffix.begin(), suffix.end()));
  return out;
}

std::string_view strip_leading_separators(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  return s;
}

// Kinds are kept apart so each caller can pick its own text and its own target path for the
// message.
enum class FetchFail { Cancelled, Request, Status, Stream, TooSlow, CreateFile, Write, Corrupt };

struct FetchFailure {
  FetchFail kind;
  std::string detail;  // the transport or I/O description
  // Set only for Status, where it carries the HTTP status code.
  int status = 0;
};

// State of one transfer; the engine thread owns it while the request runs.
struct Transfer {
  // Fields above out are set once before the request is sent; the ones below are filled by the
  // callbacks and read after send returns.
  fs::path part;
  uint64_t expected_size = 0;
  const std::atomic<bool>* cancel = nullptr;

  std::ofstream out;
  Sha1 sha;
  uint64_t received = 0;
  bool opened = false;
  bool wrong_size = false;
  bool cancelled = false;
  // Kept apart from write_error so the caller can tell "could not create" from "could not write".
  std::optional<std::error_code> open_error;
  std::optional<std::error_code> write_error;

  // errno is cleared first so a stale value from earlier work is not reported; EIO stands in when
  // the stream sets none. Truncation discards a leftover ".part" from an earlier attempt.
  bool open() {
    errno = 0;
    out.open(part, std::ios::binary | std::ios::trunc);
    if (!out) {
      open_error = std::error_code(errno ? errno : EIO, std::generic_category());
      return false;
    }
    opened = true;
    return true;
  }

  // Returning false aborts the body stream; the flag that explains why is read later by
  // fetch_verified.
  bool take(std::span<const char> chunk) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      cancelled = true;
      return false;
    }
    // A body longer than the manifest says is refused before it fills the disk.
    if (chunk.size() > expected_size - received) {
      wrong_size = true;
      return false;
    }
    // Opens lazily here in case the head callback did not open the file.
    if (!opened && !open()) return false;
    // Hashing as the bytes arrive means the file never has to be read back to prove it.
    sha.update(chunk.data(), chunk.size());
    errno = 0;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) {
      write_error = std::error_code(errno ? errno : EIO, std::generic_category());
      return false;
    }
    received += chunk.size();
    return true;
  }
};

// Errors are swallowed because this only cleans up after a failure that is already being reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// GETs `hash` from the store into `part` and proves it: exactly `size` bytes
// whose SHA-1 is `hash`. On any failure `part` is removed.
Task<std::expected<void, FetchFailure>> fetch_verified(FileStoreClient store, std::string hash, uint64_t size,
                                                       fs::path part, const std::atomic<bool>* cancel) {
  // Shared so the head and body callbacks and this coroutine hold the same state, whichever of
  // them is destroyed last.
  auto t = std::make_shared<Transfer>();
  t->part = part;
  t->expected_size = size;
  t->cancel = cancel;

  HttpRequest request;
  request.method = "GET";
  request.url = fmt::format("{}/api/v1/file/{}", store.base, encode_path_segment(hash));
  limit_file_store_transfer(request);
  request.cancel = cancel;
  // Opening at the head means a successful empty body still leaves a file. A Content-Length that
  // differs from the manifest ends the transfer before any byte is written.
  request.on_head = [t](const HttpHead& head) {
    if (!head.is_success()) return false;
    if (head.content_length && *head.content_length != t->expected_size) {
      t->wrong_size = true;
      return false;
    }
    return t->open();
  };
  request.on_body = [t](std::span<const char> chunk) { return t->take(chunk); };

  HttpResult result = co_await store.client.send(std::move(request));

  // Closing first lets the part be removed while nothing holds it open; every failure path leaves
  // no ".part" behind.
  auto fail = [&](FetchFail kind, std::string detail = {}, int status = 0) {
    if (t->out.is_open()) t->out.close();
    remove_quietly(part);
    return std::unexpected(FetchFailure{kind, std::move(detail), status});
  };
  // A Cancelled transport failure counts as the player's cancel only when the flag is actually
  // set; otherwise it falls through to TooSlow or Request.
  const bool user_cancel = cancel && cancel->load(std::memory_order_relaxed);

  if (!result) {
    if (result.error().kind == HttpFailureKind::Cancelled && user_cancel) co_return fail(FetchFail::Cancelled);
    if (result.error().below_rate_floor) co_return fail(FetchFail::TooSlow);
    co_return fail(FetchFail::Request, result.error().description);
  }
  const HttpResponse& response = *result;
  // The order of these checks decides which cause is reported when several apply: a bad status
  // outranks I/O errors, which outrank a size mismatch, then cancel, then stream errors.
  if (!response.is_success()) co_return fail(FetchFail::Status, {}, response.status);
  if (t->open_error) co_return fail(FetchFail::CreateFile, t->open_error->message());
  if (t->write_error) co_return fail(FetchFail::Write, t->write_error->message());
  if (t->wrong_size) co_return fail(FetchFail::Corrupt);
  if (t->cancelled || (response.body_error && response.body_error->kind == HttpFailureKind::Cancelled && user_cancel))
    co_return fail(FetchFail::Cancelled);
  if (response.body_error && response.body_error->below_rate_floor) co_return fail(FetchFail::TooSlow);
  if (response.body_error) co_return fail(FetchFail::Stream, response.body_error->description);
  // Covers a response whose head callback did not open the file, so the target still ends up
  // created.
  if (!t->opened && !t->open()) co_return fail(FetchFail::CreateFile, t->open_error->message());

  // The close flushes buffered bytes, so a full disk can first show here rather than in take().
  errno = 0;
  t->out.close();
  if (t->out.fail())
    co_return fail(FetchFail::Write, platform::error_text(std::error_code(errno ? errno : EIO, std::generic_category())));
  // received != size catches a body that ended short even when the server gave no Content-Length.
  if (t->received != size || !sha1_hex_matches(t->sha.finalize_hex(), hash)) co_return fail(FetchFail::Corrupt);
  co_return std::expected<void, FetchFailure>{};
}

// Moves a proved ".part" over its target, replacing an older file. A batch
// moves without a flush and makes its files durable together at its end; a
// single file is flushed before its move.
enum class Flush { WithBatch, Now };

// replace_durably is used for Flush::Now, rename_replace for Flush::WithBatch. On failure the part
// is removed and the error returned; nullopt means the target now holds the new file.
std::optional<std::error_code> promote(const fs::path& part, const fs::path& target, Flush flush) {
  const std::error_code ec =
      flush == Flush::Now ? platform::replace_durably(part, target) : platform::rename_replace(part, target);
  if (!ec) return std::nullopt;
  remove_quietly(part);
  return ec;
}

void report_file_done(DownloadBatch& batch, const ProfileFileDto& entry, const std::string& name) {
  // fetch_add returns the old value, so adding entry.size again gives this file's own view of the
  // running total even when other workers report concurrently.
  const uint64_t bytes = batch.bytes_done.fetch_add(entry.size) + entry.size;
  const uint64_t files = batch.files_done.fetch_add(1) + 1;
  // The elapsed time is floored at 1 ms so the speed never divides by zero right after the batch
  // starts.
  const double elapsed =
      std::max(0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - batch.started).count());
  float fraction = 0.0f;
  // Progress goes by bytes, or by file count when every size is zero: 50 of 200 bytes gives 25
  // percent.
  if (batch.bytes_total != 0)
    fraction = static_cast<float>(static_cast<double>(bytes) / static_cast<double>(batch.bytes_total));
  else if (batch.files_total != 0)
    fraction = static_cast<float>(static_cast<double>(files) / static_cast<double>(batch.files_total));
  SyncProgress progress;
  progress.status = name;
  progress.files_total = batch.files_total;
  progress.files_done = files;
  progress.bytes_total = batch.bytes_total;
  progress.bytes_done = bytes;
  progress.speed_mb_per_s = static_cast<double>(bytes) / 1024.0 / 1024.0 / elapsed;
  // Capped at 99.9 so no per-file report ever reads as complete.
  progress.percent = std::min(fraction * 100.0f, 99.9f);
  progress.finished = false;
  send_progress(batch.events, std::move(progress));
}

// Lets one task wait until a known number of spawned workers have finished.
class WorkerJoin {
 public:
  explicit WorkerJoin(std::size_t workers) : remaining_(workers) {}

  // The waiter is taken under the lock but run outside it, so resuming never happens while the
  // mutex is held.
  void done() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (--remaining_ == 0) wake = std::move(waiter_);
    }
    if (wake) wake();
  }

  // Asio handlers are move-only, while std::function needs a copyable callable, hence the
  // shared_ptr wrapper. Resuming is posted to the handler's own executor so the waiting coroutine
  // does not run inside the last worker's done().
  Task<void> wait() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          auto ex = asio::get_associated_executor(handler);
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto resume = [ex, shared] { asio::post(ex, [shared] { std::move (*shared)(); }); };
          std::unique_lock lock(mutex_);
          // If every worker already finished before wait() was called, it resumes at once instead
          // of storing a waiter that nobody would call.
          if (remaining_ == 0) {
            lock.unlock();
            resume();
            return;
          }
          waiter_ = resume;
        },
        asio::use_awaitable);
  }

 private:
  std::mutex mutex_;
  std::size_t remaining_;
  std::function<void()> waiter_;
};

struct BatchRun {
  std::vector<ProfileFileDto> files;
  fs::path data_root;
  FileStoreClient store;
  std::shared_ptr<DownloadBatch> batch;
  // Index of the next unclaimed entry; fetch_add gives each entry to exactly one worker.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // Kept per index rather than as one shared string, so the first failure in list order can be
  // chosen afterwards without locking.
  std::vector<std::optional<std::string>> errors;  // slot i written only by the worker that took entry i
  WorkerJoin join;

  BatchRun(std::size_t workers) : join(workers) {}
};

// Every path out of the loop reaches join.done(), which the batch's wait depends on. An exception
// from download_to_file is turned into text so that it cannot skip done().
Task<void> batch_worker(std::shared_ptr<BatchRun> run) {
  for (;;) {
    if (run->stop.load()) break;
    if (run->batch->cancel && run->batch->cancel->load()) {
      run->stop = true;
      break;
    }
    // An index past the end ends the worker; the counter may overshoot by up to the number of
    // workers, which is harmless.
    const std::size_t i = run->next.fetch_add(1);
    if (i >= run->files.size()) break;
    std::expected<void, std::string> outcome;
    try {
      outcome = co_await download_to_file(run->files[i], run->data_root, run->store, run->batch);
    } catch (const std::exception& e) {
      outcome = std::unexpected(text(TEXT_TASK_FAILED, e.what()));
    }
    if (!outcome) {
      run->errors[i] = std::move(outcome.error());
      // Stops the other workers from taking new entries; transfers they already started still run
      // to their end.
      run->stop = true;
    }
  }
  run->join.done();
}

}  // namespace

std::chrono::milliseconds file_store_stall_timeout() {
  return std::chrono::milliseconds(g_stall_timeout_ms.load(std::memory_order_relaxed));
}

void set_file_store_stall_timeout(std::chrono::milliseconds timeout) {
  g_stall_timeout_ms.store(timeout.count(), std::memory_order_relaxed);
}

// Reads the configuration once, so all rate limits on this request come from the same snapshot.
void limit_file_store_transfer(HttpRequest& request) {
  request.stall_timeout = file_store_stall_timeout();
  const auto config = net_config();
  request.min_average_rate = config->file_store_min_average_rate;
  request.rate_grace = config->file_store_rate_grace;
  request.rate_window = config->file_store_rate_window;
}

Task<std::expected<void, std::string>> download_to_file(ProfileFileDto entry, fs::path data_root, FileStoreClient store,
                                                        std::shared_ptr<DownloadBatch> batch) {
  const std::string name = manifest_display_name(entry);
  if (batch->cancel && batch->cancel->load()) co_return std::unexpected(std::string(TEXT_CANCELLED));
  if (auto problem = manifest_path_problem(entry.directory))
    co_return std::unexpected(text(TEXT_BAD_PATH, printable_path_text(entry.directory), *problem));

  const fs::path target = join_relative_path(data_root, entry.directory);
  std::error_code ignored;
  // A failure here is not reported on its own; it shows up as CreateFile when the part cannot be
  // opened.
  fs::create_directories(target.parent_path(), ignored);  // a failure shows when the file is created
  const fs::path part = with_suffix(target, ".part");

  auto fetched = co_await fetch_verified(store, entry.hash, entry.size, part, batch->cancel.get());
  if (!fetched) {
    const FetchFailure& f = fetched.error();
    switch (f.kind) {
      case FetchFail::Cancelled: co_return std::unexpected(std::string(TEXT_CANCELLED));
      case FetchFail::Request: co_return std::unexpected(text(TEXT_REQUEST_FAILED, name, f.detail));
      case FetchFail::Status: co_return std::unexpected(text(TEXT_BAD_STATUS, status_text(f.status), name));
      case FetchFail::Stream: co_return std::unexpected(text(TEXT_STREAM_FAILED, name, f.detail));
      case FetchFail::TooSlow: co_return std::unexpected(text(TEXT_TOO_SLOW, name));
      // The player knows the file by its own name, not by the ".part" it is written through.
      case FetchFail::CreateFile: co_return std::unexpected(text(TEXT_CREATE_FILE_FAILED, path_text(target), f.detail));
      case FetchFail::Write: co_return std::unexpected(text(TEXT_WRITE_FAILED, path_text(target), f.detail));
      case FetchFail::Corrupt: co_return std::unexpected(text(TEXT_CORRUPT, name));
    }
  }
  // Promoted without a flush; durability comes later from make_downloads_durable.
  if (auto ec = promote(part, target, Flush::WithBatch))
    co_return std::unexpected(text(TEXT_SAVE_FAILED, path_text(target), ec->message()));
  // Reported only after the rename, so files_done counts files that stand under their final names,
  // which download_manifest_files relies on.
  report_file_done(*batch, entry, name);
  co_return std::expected<void, std::string>{};
}

Task<std::expected<void, std::string>> download_manifest_files(std::vector<ProfileFileDto> files, fs::path data_root,
                                                               FileStoreClient store,
                                                               std::shared_ptr<std::atomic<bool>> cancel,
                                                               EventSender events) {
  if (files.empty()) co_return std::expected<void, std::string>{};
  // Never more workers than files, so none starts with nothing to take.
  const std::size_t workers = std::min(files.size(), MAX_PARALLEL_DOWNLOADS);
  auto run = std::make_shared<BatchRun>(workers);
  run->batch = std::make_shared<DownloadBatch>(cancel, std::move(events));
  for (const auto& f : files) {
    // Saturating sum: when adding a size would wrap, the total stays at UINT64_MAX.
    const uint64_t sum = run->batch->bytes_total + f.size;
    run->batch->bytes_total = sum < run->batch->bytes_total ? UINT64_MAX : sum;
  }
  run->batch->files_total = files.size();
  run->errors.resize(files.size());
  run->files = std::move(files);
  run->data_root = std::move(data_root);
  run->store = std::move(store);

  auto ex = co_await asio::this_coro::executor;
  for (std::size_t w = 0; w < workers; ++w)
    asio::co_spawn(ex, batch_worker(run), [](std::exception_ptr e) {
      // Exceptions are caught inside batch_worker, so anything reaching here escaped that handling
      // and is escalated.
      if (e) panic_from_exception(e);
    });
  // Waits for every worker, so no transfer of this batch is still running when the result is
  // chosen.
  co_await run->join.wait();

  // Success is judged by files fully promoted, not by the absence of recorded errors.
  const bool all_done = run->batch->files_done.load() == run->files.size();
  if (all_done) co_return std::expected<void, std::string>{};
  // A set cancel flag wins over any recorded error; otherwise the lowest index with an error
  // decides. The cancel text is the fallback when neither explains an unfinished batch.
  if (cancel && cancel->load()) co_return std::unexpected(std::string(TEXT_CANCELLED_BY_USER));
  for (auto& e : run->errors)
    if (e) co_return std::unexpected(std::move(*e));
  co_return std::unexpected(std::string(TEXT_CANCELLED_BY_USER));
}

Task<DurableFiles> make_downloads_durable(std::vector<ProfileFileDto> files, fs::path data_root,
                                          std::shared_ptr<std::atomic<bool>> cancel) {
  // The lambda owns copies of its inputs because it runs on the blocking pool after this frame has
  // moved on.
  std::function<DurableFiles()> flush = [files = std::move(files), root = std::move(data_root), cancel] {
    std::vector<fs::path> targets;
    std::vector<std::size_t> entry_of;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Entries with an invalid path get no target, so they can never be confirmed; entry_of maps
      // each target back to its manifest index.
      if (manifest_path_problem(files[i].directory)) continue;
      targets.push_back(join_relative_path(root, files[i].directory));
      entry_of.push_back(i);
    }
    const auto outcome = platform::flush_batch(targets, cancel.get());
    DurableFiles out;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      // outcome is read in step with targets, one error code per target.
      const std::error_code& ec = outcome[t];
      if (!ec) {
        out.files.push_back(files[entry_of[t]]);
      } else if (!out.error) {
        out.error = ec == std::errc::operation_canceled
                        ? std::string(TEXT_CANCELLED_BY_USER)
                        : text(TEXT_SAVE_FAILED, path_text(targets[t]), platform::error_text(ec));
      }
    }
    return out;
  };
  DurableFiles out = co_await run_blocking(std::move(flush));
  co_return out;
}

namespace {

// The optional-mod store client is built from the gateway base for this single call, rather than
// taking a shared batch client.
Task<std::expected<void, std::string>> fetch_optional_mod(const OptionalModDownload& record, std::string gateway_base,
                                                          fs::path data_root) {
  ProfileFileDto as_entry{record.directory, record.name, record.size, record.hash};
  const std::string name = manifest_display_name(as_entry);
  FileStoreClient store = make_api_client(gateway_base);

  // Leading separators and a ".disabled" ending are stripped, so a record naming either form maps
  // to the same plain path.
  std::string_view relative = strip_leading_separators(record.directory);
  if (relative.ends_with(DISABLED_SUFFIX)) relative.remove_suffix(DISABLED_SUFFIX.size());
  if (auto problem = manifest_path_problem(relative))
    co_return std::unexpected(text(TEXT_BAD_PATH, printable_path_text(record.directory), *problem));

  const fs::path plain = join_relative_path(data_root, relative);
  const fs::path disabled = with_suffix(plain, DISABLED_SUFFIX);
  // target is where the mod goes in its wanted state; other is its name in the opposite state.
  const fs::path& target = record.enabled ? plain : disabled;
  const fs::path& other = record.enabled ? disabled : plain;

  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // Unlike the batch path, a folder failure is reported here with its own text.
  if (ec) co_return std::unexpected(text(TEXT_FOLDER_FAILED, path_text(target.parent_path()), platform::error_text(ec)));

  const fs::path part = with_suffix(target, OPTIONAL_PART_SUFFIX);
  // nullptr means this download has no cancel flag to honour.
  auto fetched = co_await fetch_verified(store, record.hash, record.size, part, nullptr);
  if (!fetched) {
    const FetchFailure& f = fetched.error();
    switch (f.kind) {
      case FetchFail::Cancelled:
      case FetchFail::Request: co_return std::unexpected(text(TEXT_REQUEST_FAILED, name, f.detail));
      case FetchFail::Status: co_return std::unexpected(text(TEXT_BAD_STATUS, status_text(f.status), name));
      case FetchFail::Stream: co_return std::unexpected(text(TEXT_STREAM_FAILED, name, f.detail));
      case FetchFail::TooSlow: co_return std::unexpected(text(TEXT_TOO_SLOW, name));
      case FetchFail::CreateFile:
      case FetchFail::Write: co_return std::unexpected(text(TEXT_WRITE_FAILED, path_text(part), f.detail));
      case FetchFail::Corrupt: co_return std::unexpected(text(TEXT_CORRUPT, name));
    }
  }
  // Flushed now because no batch flush follows a single optional mod.
  if (auto err = promote(part, target, Flush::Now))
    co_return std::unexpected(text(TEXT_SAVE_FAILED, path_text(target), err->message()));
  remove_quietly(other);  // the mod exists under one name only
  co_return std::expected<void, std::string>{};
}

}  // namespace

Task<void> download_file_task(OptionalModDownload record, std::string gateway_base, fs::path data_root,
                              std::string pack_name, EventSender events) {
  // The key is computed before the record is handed to fetch_optional_mod, so it names the same
  // entry whatever the outcome.
  ProfileFileDto as_entry{record.directory, record.name, record.size, record.hash};
  std::string key = optional_mod_key(as_entry);
  auto outcome = co_await fetch_optional_mod(record, std::move(gateway_base), std::move(data_root));
  std::optional<std::string> error;
  // An empty error in the event means the download succeeded.
  if (!outcome) error = std::move(outcome.error());
  // Built apart: GCC 12 mishandles aggregate temporaries inside co_await.
  AppEvent event = event::FileDownloaded{std::move(pack_name), std::move(key), std::move(error)};
  co_await events.send(std::move(event));
}

}  // namespace kelvoran
