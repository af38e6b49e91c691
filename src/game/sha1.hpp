// SHA-1 of game files: the digest engine, the file hasher, placing manifest
// paths under the game-data root, and the data-parallel passes over many files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvoran {

// One running SHA-1 digest. A default-constructed value is a fresh state.
struct Sha1 {
  std::array<std::uint32_t, 5> state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::array<std::uint8_t, 64> block{};
  std::size_t buffered = 0;
  std::uint64_t length = 0;

  static Sha1 fresh() { return Sha1{}; }

  void update(const void* data, std::size_t size);
  void update(std::span<const std::byte> bytes) { update(bytes.data(), bytes.size()); }
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

  // The block function over one 64-byte block.
  void compress(const std::uint8_t* block64);

  // Digest of everything fed, as 40 lowercase hexadecimal characters. The
  // state is consumed: feed nothing more afterwards.
  std::string finalize_hex();
};

// Which implementation of the block function runs.
enum class Sha1Path { Portable, ShaNi };

// Whether this processor has the x86 SHA instructions (and SSE4.1).
bool sha1_sha_ni_available();
// The path chosen at start-up (SHA-NI when available).
Sha1Path sha1_active_path();
// Forces one path for the whole process (tests and benchmarks); false when the
// processor cannot run it.
bool sha1_force_path(Sha1Path path);

// Block functions over `blocks` consecutive 64-byte blocks.
void sha1_compress_portable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
void sha1_compress_sha_ni(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);

// SHA-1 hex of the whole file, or the error that opening or reading it gave.
std::expected<std::string, std::error_code> sha1_file_hex(const std::filesystem::path& path);

// A computed hash matches an expected one when both have the same length and
// are equal with ASCII case ignored.
bool sha1_hex_matches(std::string_view computed, std::string_view expected);

// Hashes files[i] for i in [0, count) on the data-parallel pool; result i is the
// hash of path_of(i), or nothing when it could not be hashed.
std::vector<std::optional<std::string>> hash_files_parallel(
    std::size_t count, const std::function<const std::filesystem::path&(std::size_t)>& path_of);

// One file for hash_listed_files, with data of the caller's.
template <class Data>
struct HashEntry {
  std::filesystem::path path;
  Data data;
};

template <class Data>
struct HashedEntry {
  Data data;
  std::optional<std::string> sha1;  // nothing when the file could not be hashed
};

// Hashes every entry in parallel; one result per entry, in the order of the entries.
template <class Data>
std::vector<HashedEntry<Data>> hash_listed_files(const std::vector<HashEntry<Data>>& entries) {
  auto hashes = hash_files_parallel(entries.size(), [&](std::size_t i) -> const std::filesystem::path& {
    return entries[i].path;
  });
  std::vector<HashedEntry<Data>> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) out.push_back({entries[i].data, std::move(hashes[i])});
  return out;
}

// One file for find_mismatched_files: where it is, the SHA-1 hex it must have,
// and data of the caller's.
template <class Data>
struct ExpectedFile {
  std::filesystem::path path;
  std::string sha1;
  Data data;
};

template <class Data>
struct MismatchedFile {
  std::filesystem::path path;
  Data data;
};

// Every entry whose file is missing, unreadable or has another hash, in input order.
template <class Data>
std::vector<MismatchedFile<Data>> find_mismatched_files(std::vector<ExpectedFile<Data>> entries) {
  auto hashes = hash_files_parallel(entries.size(), [&](std::size_t i) -> const std::filesystem::path& {
    return entries[i].path;
  });
  std::vector<MismatchedFile<Data>> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (hashes[i] && sha1_hex_matches(*hashes[i], entries[i].sha1)) continue;
    out.push_back({std::move(entries[i].path), std::move(entries[i].data)});
  }
  return out;
}

}  // namespace kelvoran
