#include "platform/file_dialog.hpp"

#include "platform/process.hpp"

#include <fmt/format.h>

#include <cctype>
#include <system_error>

namespace kelvoran::platform {
namespace {

inline constexpr const char* ZENITY = "zenity";
inline constexpr const char* KDIALOG = "kdialog";
// Both programs answer a cancel (or a closed window) with exit code 1.
inline constexpr int CANCEL_EXIT_CODE = 1;

DialogError failed(std::string_view why) {
  return DialogError{DialogFailure::Failed, fmt::format(fmt::runtime(FILE_DIALOG_FAILED_TEXT), why)};
}

// A start folder as an absolute path: a dialog program never reads it as an option.
std::string absolute_text(const std::filesystem::path& folder) {
  std::error_code ec;
  auto full = std::filesystem::absolute(folder, ec);
  if (ec || !full.is_absolute()) full = std::filesystem::path("./") / folder;
  return full.string();
}

// "png" -> "*.[pP][nN][gG]": GTK's patterns are case-sensitive, file names on Windows drives often are upper case.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The filter syntaxes use "|" as a separator, so a name cannot hold it.
std::string filter_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '|' || c == '\n') c = ' ';
  return out;
}

std::vector<std::string> zenity_arguments(const std::string& title, const std::filesystem::path& start, bool folder,
                                          const std::vector<FileFilter>& filters) {
  std::vector<std::string> args{"--file-selection"};
  if (folder) args.emplace_back("--directory");
  if (!title.empty()) args.push_back("--title=" + title);
  // The trailing separator makes zenity open the folder instead of preselecting it.
  if (!start.empty()) args.push_back("--filename=" + absolute_text(start) + "/");
  for (const auto& f : filters) {
    std::string patterns;
    for (const auto& e : f.extensions) patterns += (patterns.empty() ? "" : " ") + any_case_pattern(e);
    if (patterns.empty()) patterns = "*";
    args.push_back("--file-filter=" + filter_name(f.name) + " | " + patterns);
  }
  return args;
}

std::vector<std::string> kdialog_arguments(const std::string& title, const std::filesystem::path& start, bool folder,
                                           const std::vector<FileFilter>& filters) {
  std::vector<std::string> args;
  if (!title.empty()) args.push_back("--title=" + title);
  args.emplace_back(folder ? "--getexistingdirectory" : "--getopenfilename");
  args.push_back(start.empty() ? std::string(".") : absolute_text(start));
  if (!folder && !filters.empty()) {
    // One "patterns|name" line per filter.
    std::string spec;
    for (const auto& f : filters) {
      std::string patterns;
      for (const auto& e : f.extensions) patterns += (patterns.empty() ? "*." : " *.") + e;
      if (patterns.empty()) patterns = "*";
      if (!spec.empty()) spec += '\n';
      spec += patterns + "|" + filter_name(f.name);
    }
    args.push_back(spec);
  }
  return args;
}

DialogAnswer run_dialog(const std::string& title, const std::filesystem::path& start, bool folder,
                        const std::vector<FileFilter>& filters) {
  ProcessSpec spec;
  if (auto zenity = find_program(ZENITY)) {
    spec.program = *zenity;
    spec.args = zenity_arguments(title, start, folder, filters);
  } else if (auto kdialog = find_program(KDIALOG)) {
    spec.program = *kdialog;
    spec.args = kdialog_arguments(title, start, folder, filters);
  } else {
    return std::unexpected(DialogError{DialogFailure::Unavailable, std::string(FILE_DIALOG_UNAVAILABLE_TEXT)});
  }
  auto run = run_capture(spec);
  if (!run) return std::unexpected(failed(run.error()));
  if (run->exit_code == CANCEL_EXIT_CODE) return std::optional<std::filesystem::path>{};
  if (run->exit_code != 0)
    return std::unexpected(
        failed(fmt::format("{} завершился с кодом {}", spec.program.filename().string(), run->exit_code)));
  // The answer is the path and one line break; the path itself may end in spaces.
  std::string chosen = std::move(run->out);
  if (chosen.ends_with('\n')) chosen.pop_back();
  if (chosen.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::filesystem::path(chosen)};
}

}  // namespace

DialogAnswer SystemFileDialog::open_file(const OpenFileRequest& request) {
  return run_dialog(request.title, request.start_folder, false, request.filters);
}

DialogAnswer SystemFileDialog::pick_folder(const PickFolderRequest& request) {
  return run_dialog(request.title, request.start_folder, true, {});
}

SystemFileDialog& system_file_dialog() {
  static SystemFileDialog& dialog = *new SystemFileDialog;
  return dialog;
}

}  // namespace kelvoran::platform
