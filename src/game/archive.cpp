#include "game/archive.hpp"

#include "platform/file_copy.hpp"
#include "platform/file_ops.hpp"
#include "platform/process.hpp"
#include "platform/unpack_tools.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

constexpr const char* ENTRY_OUTSIDE_TEXT = "Архив отклонён: элемент «{}» указывает за пределы папки распаковки";
constexpr const char* ENTRY_LINK_TEXT = "Архив отклонён: элемент «{}» является символической ссылкой";
constexpr const char* TREE_LINK_TEXT = "Архив отклонён: «{}» после распаковки не является обычным файлом или папкой";
constexpr const char* TOOL_START_TEXT = "Не удалось запустить {}: {}";
constexpr const char* TOOL_EXIT_TEXT = "{} завершился с кодом {}";

// Big enough that a 1.78 GB archive is not written in tiny pieces, fixed so
// that memory does not grow with the archive.
constexpr std::size_t COPY_BUFFER_SIZE = 256 * 1024;

std::string path_text(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string errno_text() { return std::strerror(errno); }

bool is_drive_prefix(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_open_error(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

bool is_symlink_entry(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & 0170000u) == 0120000u;
}

// Extraction with the refusal told apart from other failures.
std::expected<void, UnpackFailure> extract_zip(const fs::path& archive, const fs::path& target) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(path_text(archive).c_str(), ZIP_RDONLY, &code));
  if (!z) return std::unexpected(UnpackFailure{zip_open_error(code)});

  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<EntryCheck> checks;
  checks.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  // Every name is checked before the first byte is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(z.get(), index, ZIP_FL_ENC_GUESS);
    if (!name) return std::unexpected(UnpackFailure{zip_strerror(z.get())});
    auto check = check_entry_name(name);
    if (auto* bad = std::get_if<EntryUnsafe>(&check)) return std::unexpected(UnpackFailure{bad->reason, true});
    if (is_symlink_entry(z.get(), index))
      return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(ENTRY_LINK_TEXT), name), true});
    checks.push_back(std::move(check));
  }

  std::vector<char> buffer(COPY_BUFFER_SIZE);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(z.get(), index, 0));
    if (!entry) return std::unexpected(UnpackFailure{zip_strerror(z.get())});
    const auto* path = std::get_if<EntryPath>(&checks[static_cast<std::size_t>(i)]);
    if (!path) continue;
    fs::path out = target / path->relative;
    std::error_code ec;
    if (path->is_folder) {
      fs::create_directories(out, ec);
      if (ec) return std::unexpected(UnpackFailure{ec.message()});
      continue;
    }
    fs::create_directories(out.parent_path(), ec);
    if (ec) return std::unexpected(UnpackFailure{ec.message()});
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected(UnpackFailure{fmt::format("{}: {}", path_text(out), errno_text())});
    for (;;) {
      zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(UnpackFailure{zip_file_strerror(entry.get())});
      if (n == 0) break;
      file.write(buffer.data(), static_cast<std::streamsize>(n));
      if (!file) return std::unexpected(UnpackFailure{fmt::format("{}: {}", path_text(out), errno_text())});
    }
    file.close();
    if (!file) return std::unexpected(UnpackFailure{fmt::format("{}: {}", path_text(out), errno_text())});
  }
  return {};
}

void clear_folder(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::expected<void, std::string> fresh_folder(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return std::unexpected(ec.message());
  fs::create_directories(p, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

EntryCheck check_entry_name(std::string_view name) {
  if (name.empty()) return EntrySkipped{};
  auto unsafe = [&] { return EntryUnsafe{fmt::format(fmt::runtime(ENTRY_OUTSIDE_TEXT), name)}; };
  if (name.front() == '/' || name.front() == '\\') return unsafe();
  EntryPath result;
  result.is_folder = name.back() == '/' || name.back() == '\\';
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return unsafe();
    if (is_drive_prefix(part)) return unsafe();
    if (!part.empty() && part != ".") result.relative /= fs::path(std::u8string(part.begin(), part.end()));
    start = end + 1;
  }
  if (result.relative.empty()) return EntrySkipped{};
  return result;
}

std::expected<void, std::string> extract_zip_archive(const fs::path& archive, const fs::path& target) {
  auto r = extract_zip(archive, target);
  if (!r) return std::unexpected(std::move(r.error().text));
  return {};
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(destination), ec.message()));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(source), ec.message()));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    // Junctions count as links here, not as folders to descend into.
    auto kind = platform::entry_kind_no_follow(entry.path());
    if (!kind) return std::unexpected(fmt::format("{}: {}", path_text(entry.path()), kind.error().message()));
    fs::path to = destination / entry.path().filename();
    if (*kind == platform::EntryKind::Directory) {
      if (auto r = copy_dir_recursive(entry.path(), to); !r) return r;
    } else if (auto r = platform::copy_file_with_attributes(entry.path(), to); !r) {
      return std::unexpected(fmt::format("{}: {}", path_text(entry.path()), r.error()));
    }
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(source), ec.message()));
  return {};
}

std::expected<void, UnpackFailure> unpack_with_tool(const platform::UnpackTool& tool) {
  if (tool.list) {
    auto listed = platform::run_capture(*tool.list);
    if (!listed) return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_START_TEXT), tool.label, listed.error())});
    if (listed->exit_code != 0)
      return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_EXIT_TEXT), tool.label, listed->exit_code)});
    std::string_view rest = listed->out;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (auto check = check_entry_name(line); auto* bad = std::get_if<EntryUnsafe>(&check))
        return std::unexpected(UnpackFailure{bad->reason, true});
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  auto run = platform::run_capture(tool.extract);
  if (!run) return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_START_TEXT), tool.label, run.error())});
  if (run->exit_code != 0)
    return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_EXIT_TEXT), tool.label, run->exit_code)});
  return {};
}

std::expected<void, std::string> verify_unpacked_tree(const fs::path& root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(root), ec.message()));
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("{}: {}", path_text(root), ec.message()));
    auto kind = platform::entry_kind_no_follow(it->path());
    if (!kind) return std::unexpected(fmt::format("{}: {}", path_text(it->path()), kind.error().message()));
    auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path_text(it->path()), ec.message()));
    bool plain = *kind == platform::EntryKind::Directory ||
                 (*kind == platform::EntryKind::Other && fs::is_regular_file(status));
    if (!plain)
      return std::unexpected(
          fmt::format(fmt::runtime(TREE_LINK_TEXT), path_text(fs::relative(it->path(), root, ec))));
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(root), ec.message()));
  return {};
}

std::expected<void, std::string> move_tree_into(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(target), ec.message()));
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(staging), ec.message()));
  for (const auto& from : entries) {
    fs::path to = target / from.filename();
    auto from_status = fs::symlink_status(from, ec);
    auto to_status = fs::symlink_status(to, ec);
    ec.clear();
    if (fs::is_directory(from_status) && fs::is_directory(to_status)) {
      if (auto r = move_tree_into(from, to); !r) return r;
      continue;
    }
    if (fs::exists(to_status)) {
      fs::remove_all(to, ec);
      if (ec) return std::unexpected(fmt::format("{}: {}", path_text(to), ec.message()));
    }
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path_text(to), ec.message()));
  }
  fs::remove(staging, ec);
  return {};
}

std::expected<UnpackMethod, UnpackFailure> unpack_archive(const fs::path& archive, const fs::path& target,
                                                          const fs::path& staging) {
  auto attempt = [&](UnpackMethod method) -> std::expected<void, UnpackFailure> {
    if (auto f = fresh_folder(staging); !f) return std::unexpected(UnpackFailure{f.error()});
    std::expected<void, UnpackFailure> r;
    switch (method) {
      case UnpackMethod::BuiltIn: r = extract_zip(archive, staging); break;
      case UnpackMethod::Tar: r = unpack_with_tool(platform::tar_unpack_tool(archive, staging)); break;
      case UnpackMethod::Shell: r = unpack_with_tool(platform::shell_unpack_tool(archive, staging)); break;
    }
    if (!r) return r;
    if (auto v = verify_unpacked_tree(staging); !v) return std::unexpected(UnpackFailure{v.error(), true});
    return {};
  };

  UnpackFailure last;
  for (auto method : {UnpackMethod::BuiltIn, UnpackMethod::Tar, UnpackMethod::Shell}) {
    auto r = attempt(method);
    if (r) {
      if (auto moved = move_tree_into(staging, target); !moved) {
        clear_folder(staging);
        return std::unexpected(UnpackFailure{moved.error()});
      }
      return method;
    }
    last = std::move(r.error());
    if (last.unsafe) break;
  }
  clear_folder(staging);
  return std::unexpected(std::move(last));
}

}  // namespace kelvoran
