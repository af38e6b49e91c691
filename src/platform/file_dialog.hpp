// The system's modal dialogs for choosing one existing file or one folder. The
// call blocks until the dialog closes. On Windows it is the shell's own dialog;
// elsewhere zenity, else kdialog, started with an argument vector (never through
// a shell); with neither present the dialog is unavailable and says so.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::platform {

inline constexpr std::string_view FILE_DIALOG_UNAVAILABLE_TEXT =
    "Окно выбора файла недоступно: установите zenity или kdialog";
inline constexpr std::string_view FILE_DIALOG_FAILED_TEXT = "Не удалось открыть окно выбора файла: {}";

// One entry of the dialog's file-type list.
struct FileFilter {
  std::string name;                     // shown to the player, e.g. "PNG"
  std::vector<std::string> extensions;  // without the dot, e.g. {"png"}; empty: every file
};

struct OpenFileRequest {
  std::string title;                    // empty: the system's own title
  std::vector<FileFilter> filters;      // empty: every file
  std::filesystem::path start_folder;   // empty: the system's choice
};

struct PickFolderRequest {
  std::string title;
  std::filesystem::path start_folder;
};

enum class DialogFailure {
  Unavailable,  // no dialog on this system
  Failed,       // the dialog could not be shown or broke off
};

struct DialogError {
  DialogFailure kind = DialogFailure::Failed;
  std::string text;  // for the player, Russian
};

// A chosen path, nothing when the player cancelled, or why there was no dialog.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, DialogError>;

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual DialogAnswer open_file(const OpenFileRequest& request) = 0;
  virtual DialogAnswer pick_folder(const PickFolderRequest& request) = 0;
};

class SystemFileDialog final : public FileDialog {
 public:
  DialogAnswer open_file(const OpenFileRequest& request) override;
  DialogAnswer pick_folder(const PickFolderRequest& request) override;

  // The native window the dialog stays in front of (an HWND on Windows; unused elsewhere).
  void* owner = nullptr;
};

// The dialog the launcher uses (a SystemFileDialog).
SystemFileDialog& system_file_dialog();

}  // namespace kelvoran::platform
