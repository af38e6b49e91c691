#include "game/archive.hpp"

#include "platform/error_text.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_ops.hpp"
#include "platform/process.hpp"
#include "platform/unpack_tools.hpp"
#include "platform/zip_open.hpp"
#include "util/utf8_lossy.hpp"
#include "util/windows_names.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

constexpr const char* ENTRY_OUTSIDE_TEXT = "Архив отклонён: элемент «{}» указывает за пределы папки распаковки";
constexpr const char* ENTRY_RESERVED_TEXT =
    "Архив отклонён: имя элемента «{}» недопустимо в Windows (устройство, поток или точка либо пробел в конце)";
constexpr const char* ENTRY_LINK_TEXT = "Архив отклонён: элемент «{}» является символической ссылкой";
constexpr const char* ENTRY_OVERSIZED_TEXT = "Архив отклонён: элемент «{}» содержит больше данных, чем указано в архиве";
constexpr const char* TREE_LINK_TEXT = "Архив отклонён: «{}» после распаковки не является обычным файлом или папкой";
constexpr const char* TREE_UNREADABLE_TEXT = "Архив отклонён: «{}» после распаковки не читается: {}";
constexpr const char* UNREADABLE_TEXT = "«{}» не читается: {}";
constexpr const char* NO_ROOM_TEXT =
    "Недостаточно места на диске: для распаковки нужно {:.1f} МБ, свободно {:.1f} МБ";
constexpr const char* DISK_FULL_TEXT = "Недостаточно места на диске: он заполнился во время распаковки";
constexpr const char* FILE_OVER_FOLDER_TEXT =
    "«{}» уже есть в папке распаковки как папка, а в архиве это файл; ничего не заменено";
constexpr const char* FOLDER_OVER_FILE_TEXT =
    "«{}» уже есть в папке распаковки как файл, а в архиве это папка; ничего не заменено";
constexpr const char* TOOL_START_TEXT = "Не удалось запустить {}: {}";
constexpr const char* TOOL_EXIT_TEXT = "{} завершился с кодом {}";

// Names in messages are cut to this many bytes (head and tail kept): an
// archive name or a deep path can run to kilobytes.
constexpr std::size_t SHOWN_NAME_LIMIT = 240;
// Below this much free space a disk counts as full when a write has failed.
constexpr std::uintmax_t FULL_DISK_SLACK = 1024 * 1024;

// Big enough that a 1.78 GB archive is not written in tiny pieces, fixed so
// that memory does not grow with the archive.
constexpr std::size_t COPY_BUFFER_SIZE = 256 * 1024;
// A file copied onto another disk takes its name only when complete.
constexpr std::string_view COPY_PART_SUFFIX = ".unpack-part";

// Paths in messages. Lossy: on Windows u8string() throws on a name that is not valid UTF-16.
std::string path_text(const fs::path& p) { return path_to_utf8_lossy(p); }

std::string errno_text() { return std::strerror(errno); }

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The name as it appears in a message: a long one keeps its beginning and its
// end (which says what the entry is), cut at character boundaries, with "…" between.
std::string shown_name(std::string_view name) {
  if (name.size() <= SHOWN_NAME_LIMIT) return std::string(name);
  std::size_t head = SHOWN_NAME_LIMIT / 2;
  while (head > 0 && is_continuation_byte(name[head])) --head;
  std::size_t tail = name.size() - SHOWN_NAME_LIMIT / 2;
  while (tail < name.size() && is_continuation_byte(name[tail])) ++tail;
  return fmt::format("{}…{}", name.substr(0, head), name.substr(tail));
}

std::string shown_path(const fs::path& p) { return shown_name(path_text(p)); }

std::string relative_text(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text += '/';
    text += path_to_utf8_lossy(part);
  }
  return shown_name(text);
}

// Free space on the disk that holds `p` (or would hold it: the nearest existing folder above).
std::optional<std::uintmax_t> free_space(const fs::path& p) {
  fs::path probe = p;
  for (;;) {
    std::error_code ec;
    auto info = fs::space(probe, ec);
    if (!ec) return info.available;
    if (!probe.has_relative_path() || probe == probe.parent_path()) return std::nullopt;
    probe = probe.parent_path();
  }
}

bool disk_full(const fs::path& p) {
  auto available = free_space(p);
  return available && *available < FULL_DISK_SLACK;
}

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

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

// The entry's Unix mode, when the archive was made on a Unix system.
std::optional<std::uint32_t> unix_mode(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return std::nullopt;
  if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
  return attributes >> 16;
}

bool is_symlink_entry(zip_t* z, zip_uint64_t index) {
  auto mode = unix_mode(z, index);
  return mode && (*mode & 0170000u) == 0120000u;
}

UnpackFailure decisive(std::string text) { return UnpackFailure{std::move(text), true}; }

// A failed write, told apart when the disk has filled up.
UnpackFailure write_failure(const fs::path& out, const std::string& reason) {
  if (disk_full(out)) return decisive(DISK_FULL_TEXT);
  return UnpackFailure{fmt::format("{}: {}", shown_path(out), reason)};
}

// Extraction with the refusal told apart from other failures.
std::expected<void, UnpackFailure> extract_zip(const fs::path& archive, const fs::path& target) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> z(platform::open_zip_for_reading(archive, code));
  if (!z) return std::unexpected(UnpackFailure{zip_open_error(code)});

  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<EntryCheck> checks;
  std::vector<std::uint64_t> declared;
  checks.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  declared.reserve(checks.capacity());
  std::uintmax_t declared_total = 0;
  // Every name is checked, and the sizes added up, before the first byte is
  // written; an entry without a place inside the target is left out.
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(z.get(), index, ZIP_FL_ENC_GUESS);
    if (!name) return std::unexpected(UnpackFailure{zip_strerror(z.get())});
    auto check = check_entry_name(name);
    if (is_symlink_entry(z.get(), index))
      return std::unexpected(decisive(fmt::format(fmt::runtime(ENTRY_LINK_TEXT), shown_name(name))));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(z.get(), index, 0, &stat) != 0) return std::unexpected(UnpackFailure{zip_strerror(z.get())});
    // An entry without a declared size may yield nothing.
    std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    auto* path = std::get_if<EntryPath>(&check);
    if (path && !path->is_folder) declared_total += std::min<std::uintmax_t>(size, UINTMAX_MAX - declared_total);
    declared.push_back(size);
    checks.push_back(std::move(check));
  }
  if (auto available = free_space(target); available && declared_total > *available)
    return std::unexpected(
        decisive(fmt::format(fmt::runtime(NO_ROOM_TEXT), mib(declared_total), mib(*available))));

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
      if (ec) return std::unexpected(write_failure(out, platform::error_text(ec)));
      continue;
    }
    fs::create_directories(out.parent_path(), ec);
    if (ec) return std::unexpected(write_failure(out, platform::error_text(ec)));
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected(write_failure(out, errno_text()));
    // The declared size bounds what is written: a small header over a huge
    // stream of data must not fill the disk.
    std::uint64_t left = declared[static_cast<std::size_t>(i)];
    for (;;) {
      zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(UnpackFailure{zip_file_strerror(entry.get())});
      if (n == 0) break;
      if (static_cast<std::uint64_t>(n) > left)
        return std::unexpected(
            decisive(fmt::format(fmt::runtime(ENTRY_OVERSIZED_TEXT), relative_text(path->relative))));
      left -= static_cast<std::uint64_t>(n);
      file.write(buffer.data(), static_cast<std::streamsize>(n));
      if (!file) return std::unexpected(write_failure(out, errno_text()));
    }
    file.close();
    if (!file) return std::unexpected(write_failure(out, errno_text()));
    if (auto mode = unix_mode(z.get(), index))
      if (auto err = platform::apply_execute_bits(out, *mode))
        return std::unexpected(UnpackFailure{fmt::format("{}: {}", shown_path(out), platform::error_text(err))});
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
  if (ec) return std::unexpected(platform::error_text(ec));
  fs::create_directories(p, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  return {};
}

// Visits every entry below `root`, a folder before what it holds, links never
// followed; `visit` answers whether to go into a folder. Only the names of the
// folders still to visit are kept, and one listing is open at a time, so a
// deep tree costs neither recursion nor a full path per level.
// A folder or entry that cannot be read is reported with `unreadable_text`
// (its name, then the system's reason).
using WalkVisit = std::function<std::expected<bool, std::string>(
    const fs::path& relative, const fs::path& full, platform::EntryKind kind)>;

std::expected<void, std::string> walk_tree(const fs::path& root, const char* unreadable_text, const WalkVisit& visit) {
  auto unreadable = [&](const fs::path& relative, const std::error_code& ec) {
    return std::unexpected(fmt::format(fmt::runtime(unreadable_text),
                                       relative.empty() ? shown_path(root) : relative_text(relative),
                                       platform::error_text(ec)));
  };
  std::vector<std::vector<fs::path>> pending;  // per open level, its folders not yet visited
  fs::path relative;
  auto list = [&]() -> std::expected<void, std::string> {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(relative.empty() ? root : root / relative, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      fs::path entry = relative / it->path().filename();
      auto kind = platform::entry_kind_no_follow(it->path());
      if (!kind) return unreadable(entry, kind.error());
      auto descend = visit(entry, it->path(), *kind);
      if (!descend) return std::unexpected(std::move(descend.error()));
      if (*descend && *kind == platform::EntryKind::Directory) folders.push_back(it->path().filename());
    }
    if (ec) return unreadable(relative, ec);
    pending.push_back(std::move(folders));
    return {};
  };
  if (auto r = list(); !r) return r;
  while (!pending.empty()) {
    if (pending.back().empty()) {
      pending.pop_back();
      relative = relative.parent_path();
      continue;
    }
    relative /= pending.back().back();
    pending.back().pop_back();
    if (auto r = list(); !r) return r;
  }
  return {};
}

// Moves one staged file or folder to a free place or over a file. Across disks
// (into a linked folder elsewhere) the rename fails and the entry is copied;
// the staged original goes with the staging folder.
std::expected<void, std::string> move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec = platform::rename_replace(from, to);
  if (!ec) return {};
  auto kind = platform::entry_kind_no_follow(from);
  if (kind && *kind == platform::EntryKind::Directory) {
    if (auto r = copy_dir_recursive(from, to); !r) return std::unexpected(shown_name(r.error()));
    return {};
  }
  fs::path part = to;
  part += COPY_PART_SUFFIX;
  if (auto r = platform::copy_file_with_attributes(from, part); !r) {
    fs::remove(part, ec);
    return std::unexpected(fmt::format("{}: {}", shown_path(to), r.error()));
  }
  if (auto err = platform::rename_replace(part, to)) {
    fs::remove(part, ec);
    return std::unexpected(fmt::format("{}: {}", shown_path(to), platform::error_text(err)));
  }
  return {};
}

}  // namespace

EntryCheck check_entry_name(std::string_view name) {
  if (name.empty()) return EntrySkipped{};
  auto outside = [&] {
    return EntryOutside{fmt::format(fmt::runtime(ENTRY_OUTSIDE_TEXT), shown_name(name))};
  };
  if (name.find('\0') != std::string_view::npos) return outside();
  if (name.front() == '/' || name.front() == '\\') return outside();
  // Resolved by the name alone: the target holds no links while it is written
  // (link entries are refused), so "a/../b" is "b" on disk too.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (is_drive_prefix(part)) return outside();
    // On Windows such a name reaches a device or a stream, or another file than
    // the one named: it has no place inside the target either.
    if (is_windows_reserved_name(part))
      return EntryOutside{fmt::format(fmt::runtime(ENTRY_RESERVED_TEXT), shown_name(name))};
    if (part == "..") {
      if (parts.empty()) return outside();
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return EntrySkipped{};
  EntryPath result;
  result.is_folder = name.back() == '/' || name.back() == '\\';
  for (auto part : parts) result.relative /= fs::path(std::u8string(part.begin(), part.end()));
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
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(destination), platform::error_text(ec)));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(source), platform::error_text(ec)));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    // Junctions count as links here, not as folders to descend into.
    auto kind = platform::entry_kind_no_follow(entry.path());
    if (!kind)
      return std::unexpected(fmt::format("{}: {}", path_text(entry.path()), platform::error_text(kind.error())));
    fs::path to = destination / entry.path().filename();
    if (*kind == platform::EntryKind::Directory) {
      if (auto r = copy_dir_recursive(entry.path(), to); !r) return r;
    } else if (auto r = platform::copy_file_with_attributes(entry.path(), to); !r) {
      return std::unexpected(fmt::format("{}: {}", path_text(entry.path()), r.error()));
    }
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(source), platform::error_text(ec)));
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
      if (auto check = check_entry_name(line); auto* bad = std::get_if<EntryOutside>(&check))
        return std::unexpected(decisive(bad->reason));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  auto run = platform::run_capture(tool.extract);
  if (!run) return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_START_TEXT), tool.label, run.error())});
  if (run->exit_code != 0) {
    // The exit code alone hides the commonest cause; the next tool would only fill the disk again.
    if (disk_full(tool.target)) return std::unexpected(decisive(DISK_FULL_TEXT));
    return std::unexpected(UnpackFailure{fmt::format(fmt::runtime(TOOL_EXIT_TEXT), tool.label, run->exit_code)});
  }
  return {};
}

std::expected<void, std::string> verify_unpacked_tree(const fs::path& root) {
  return walk_tree(root, TREE_UNREADABLE_TEXT, [&](const fs::path& relative, const fs::path& full,
                             platform::EntryKind kind) -> std::expected<bool, std::string> {
    if (kind == platform::EntryKind::Directory) return true;
    std::error_code ec;
    auto status = fs::symlink_status(full, ec);
    if (ec)
      return std::unexpected(
          fmt::format(fmt::runtime(TREE_UNREADABLE_TEXT), relative_text(relative), platform::error_text(ec)));
    if (kind == platform::EntryKind::Link || !fs::is_regular_file(status))
      return std::unexpected(fmt::format(fmt::runtime(TREE_LINK_TEXT), relative_text(relative)));
    return false;
  });
}

std::expected<void, std::string> move_tree_into(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", shown_path(target), platform::error_text(ec)));

  // First every clash is looked for, so that a refused tree moves nothing;
  // then each staged entry that has no counterpart in `target` moves whole.
  std::vector<fs::path> moves;
  auto planned = walk_tree(staging, UNREADABLE_TEXT, [&](const fs::path& relative, const fs::path&,
                                        platform::EntryKind kind) -> std::expected<bool, std::string> {
    fs::path to = target / relative;
    std::error_code ec;
    auto followed = fs::status(to, ec);  // a link to a folder counts as the folder
    if (ec && followed.type() != fs::file_type::not_found)
      return std::unexpected(fmt::format("{}: {}", shown_path(to), platform::error_text(ec)));
    bool folder_there = fs::is_directory(followed);
    bool something_there = folder_there || fs::exists(fs::symlink_status(to, ec));
    if (kind == platform::EntryKind::Directory) {
      if (folder_there) return true;
      if (something_there)
        return std::unexpected(fmt::format(fmt::runtime(FOLDER_OVER_FILE_TEXT), relative_text(relative)));
    } else if (folder_there) {
      return std::unexpected(fmt::format(fmt::runtime(FILE_OVER_FOLDER_TEXT), relative_text(relative)));
    }
    moves.push_back(relative);
    return false;
  });
  if (!planned) return planned;

  for (const auto& relative : moves)
    if (auto r = move_entry(staging / relative, target / relative); !r) return r;
  fs::remove_all(staging, ec);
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
    if (auto v = verify_unpacked_tree(staging); !v) return std::unexpected(decisive(std::move(v.error())));
    return {};
  };

  UnpackFailure last;
  for (auto method : {UnpackMethod::BuiltIn, UnpackMethod::Tar, UnpackMethod::Shell}) {
    auto r = attempt(method);
    if (r) {
      if (auto moved = move_tree_into(staging, target); !moved) {
        clear_folder(staging);
        return std::unexpected(decisive(std::move(moved.error())));
      }
      return method;
    }
    last = std::move(r.error());
    if (last.decisive) break;
  }
  clear_folder(staging);
  return std::unexpected(std::move(last));
}

}  // namespace kelvoran
