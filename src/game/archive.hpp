// Archive extraction (built-in ZIP reader, then the system's unpackers) and
// recursive folder copy. Nothing here knows about packs.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvoran {

namespace platform {
struct UnpackTool;
}

// What an archive entry name means once checked.
struct EntryPath {
  std::filesystem::path relative;  // inside the target folder, never empty
  bool is_folder = false;          // the name ended with "/" or "\"
};
struct EntrySkipped {};            // empty name, or nothing left once "." and ".." are resolved
struct EntryOutside {
  std::string reason;              // Russian text naming the entry
};
using EntryCheck = std::variant<EntryPath, EntrySkipped, EntryOutside>;

// Checks one stored entry name: "/" and "\" both separate folders, "." parts
// are dropped and a ".." part takes back the part before it. A name with a NUL,
// a leading separator, a drive prefix ("C:") in any part, a part that Windows
// does not keep as a plain file (is_windows_reserved_name: "nul.txt", "a:s", "x.")
// or a ".." above the top would leave the target: it has no place inside it.
EntryCheck check_entry_name(std::string_view name);

// Unpacks every entry of a ZIP archive into `target`, in directory order.
// An entry whose name would leave `target` (see check_entry_name) is skipped
// and the rest goes on. An archive with an entry that is a symbolic link is
// refused whole before anything is written, and so is one whose declared sizes
// do not fit on the target's disk. An entry that yields more bytes than it
// declares stops the extraction. On POSIX the entries' execute bits are
// applied. Other failures stop at once; files written so far stay.
std::expected<void, std::string> extract_zip_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& target);

// Copies a folder tree; files are copied with attributes and modification
// time, links as the files they point to, existing files are overwritten.
// Stops at the first error and returns it.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination);

enum class UnpackMethod { BuiltIn, Tar, Shell };

struct UnpackFailure {
  std::string text;       // the last method's failure, or the reason below
  // The archive was refused, the disk is too small or full, or the tree could
  // not be placed: no other method may be tried, and the text tells the player why.
  bool decisive = false;
};

// Runs one system unpacker into `target`: lists and checks the names first
// when the tool can list, then extracts; exit code 0 means success. A tool
// cannot be told to leave one entry out, so a listed name that would leave
// `target` refuses the archive.
std::expected<void, UnpackFailure> unpack_with_tool(const platform::UnpackTool& tool);

// Refuses a freshly unpacked tree that holds anything but folders and
// regular files (links, junctions, devices), naming the offending entry by its
// place in the tree. Walks without recursion; memory grows with the number of
// folders still to visit, not with the square of the depth.
std::expected<void, std::string> verify_unpacked_tree(const std::filesystem::path& root);

// Moves everything below `staging` into `target`: folders merge into existing
// ones (a link or junction to a folder counts as that folder), files replace
// files. A file where a folder stands, or a folder where a file stands, fails
// before anything is moved, and nothing of `target` is ever removed. Works
// across disks (a linked folder elsewhere) by copying. `staging` is removed afterwards.
std::expected<void, std::string> move_tree_into(const std::filesystem::path& staging,
                                                const std::filesystem::path& target);

// The three unpacking methods in order (built-in ZIP reader, the tar program,
// the shell's archive command), each into the fresh folder `staging`; the
// first tree that unpacks and passes verify_unpacked_tree is moved into
// `target`. Nothing reaches `target` unless an unpack succeeded. Blocking.
std::expected<UnpackMethod, UnpackFailure> unpack_archive(const std::filesystem::path& archive,
                                                          const std::filesystem::path& target,
                                                          const std::filesystem::path& staging);

}  // namespace kelvoran
