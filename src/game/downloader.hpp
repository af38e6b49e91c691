// Downloads from the gateway's file store: the files of a synchronisation, at
// most MAX_PARALLEL_DOWNLOADS at once, and single optional mods. Every body is
// streamed into a ".part" file beside its target, checked against the
// manifest's size and SHA-1, and only then renamed to its final name. The
// files of a synchronisation are made durable together when the batch is
// done (make_downloads_durable), a single optional mod before its rename.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/sync_records.hpp"
#include "net/api_client.hpp"
#include "net/http.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {

inline constexpr std::size_t MAX_PARALLEL_DOWNLOADS = 8;

// A transfer that receives nothing for this long is given up, so a silent
// store can never hold a synchronisation for ever. Tests shorten it.
std::chrono::milliseconds file_store_stall_timeout();
void set_file_store_stall_timeout(std::chrono::milliseconds timeout);

// Gives a request to the file store (or the site's base package) the stall limit above and
// the configuration's floor on its average rate, so a trickle cannot hold it for ever either.
void limit_file_store_transfer(HttpRequest& request);

// A queued download of one server optional mod, stored switched on
// (`enabled`) or with ".disabled" appended.
struct OptionalModDownload {
  std::string directory;
  std::string name;
  std::string hash;
  uint64_t size = 0;
  bool enabled = true;
};

// What the files of one batch share: totals, counters, start instant, cancel.
struct DownloadBatch {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::shared_ptr<std::atomic<bool>> cancel;
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<uint64_t> files_done{0};
  uint64_t bytes_total = 0;
  uint64_t files_total = 0;
  EventSender events;

  DownloadBatch(std::shared_ptr<std::atomic<bool>> cancel_flag, EventSender sender)
      : cancel(std::move(cancel_flag)), events(std::move(sender)) {}
};

// Fetches one manifest file to join_relative_path(data_root, directory) and
// reports the batch's progress when it is done. Honours the cancel flag before
// and during the transfer. Failure: the Russian text for the player.
Task<std::expected<void, std::string>> download_to_file(ProfileFileDto entry, std::filesystem::path data_root,
                                                        FileStoreClient store, std::shared_ptr<DownloadBatch> batch);

// The download phase of a synchronisation: every entry in list order, at most
// MAX_PARALLEL_DOWNLOADS at once on the store's client. Stops starting new
// files at the first failure or a cancel; waits for the running ones before it
// returns, so no transfer of this batch outlives it. The first failure in list
// order decides the text. The files stand under their names but are not yet
// durable.
Task<std::expected<void, std::string>> download_manifest_files(std::vector<ProfileFileDto> files,
                                                               std::filesystem::path data_root, FileStoreClient store,
                                                               std::shared_ptr<std::atomic<bool>> cancel,
                                                               EventSender events);

// The files of a batch that the final flush confirmed on the disk (in list
// order), and the text for the player when one could not be confirmed.
struct DurableFiles {
  std::vector<ProfileFileDto> files;
  std::optional<std::string> error;
};

// After download_manifest_files: makes the batch's files and their names
// durable together, on the blocking pool. Only what this confirms may be
// vouched for (a validation-cache entry); the rest is hashed again next time.
// A cancel during the flush confirms nothing and gives the cancel text.
Task<DurableFiles> make_downloads_durable(std::vector<ProfileFileDto> files, std::filesystem::path data_root,
                                          std::shared_ptr<std::atomic<bool>> cancel);

// Downloads one optional mod into the pack's folder under its switched-on or
// switched-off name and always ends with AppEvent::FileDownloaded.
Task<void> download_file_task(OptionalModDownload record, std::string gateway_base, std::filesystem::path data_root,
                              std::string pack_name, EventSender events);

}  // namespace kelvoran
