// Builds real ZIP archives for the tests with libzip.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/portable.hpp"
#include "support/temp_dir.hpp"

namespace kelvoran::test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `data`
  bool raw_name = false; // name bytes stored as they are (no UTF-8 flag)
  std::uint32_t unix_mode = 0;  // stored as the entry's Unix mode when not 0 (e.g. 0100755)
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(utf8_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_int64_t idx;
    zip_flags_t flags = ZIP_FL_OVERWRITE | (e.raw_name ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8);
    if (!e.name.empty() && e.name.back() == '/' && e.data.empty() && !e.symlink) {
      idx = zip_dir_add(z, e.name.c_str(), flags);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, flags);
    }
    if (idx < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(z));
    if (e.symlink)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    else if (e.unix_mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// The same archive with `junk` bytes in front (libzip refuses it; bsdtar reads it).
inline void prepend_junk(const std::filesystem::path& path, std::size_t junk) {
  std::ifstream in(path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::string head(junk, '\0');
  for (std::size_t i = 0; i < junk; ++i) head[i] = static_cast<char>((i * 7919 + 13) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head << body;
}

// Makes every entry of the archive declare `size` bytes of data, in the central
// directory and in its local header, whatever its data really holds.
inline void set_declared_sizes(const std::filesystem::path& path, std::uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  in.close();
  auto u16 = [&](std::size_t at) { return std::size_t(std::uint8_t(b[at])) | std::size_t(std::uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  std::size_t entries = u16(eocd + 10), at = u32(eocd + 16);
  for (std::size_t i = 0; i < entries; ++i) {
    if (u32(at) != 0x02014b50) throw std::runtime_error("bad central directory");
    put32(at + 24, size);
    put32(u32(at + 42) + 22, size);
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << b;
}

// Every file-system object below `root`, relative, sorted.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(std::filesystem::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelvoran::test
