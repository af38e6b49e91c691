/*
 * Shows the shell's file-open dialog on Windows to pick one existing file or one folder.
 * show_dialog sets up COM for the call, creates the dialog, and applies the options, title, start
 * folder and filters. It then shows the dialog in front of the owner window and reads back the
 * chosen file-system path. A cancel becomes an empty optional, and other failed HRESULTs become a
 * DialogError. Both SystemFileDialog methods forward to show_dialog and differ only in the folder
 * flag and the filters.
 */
#include "platform/file_dialog.hpp"

#include "platform/win_error.hpp"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <system_error>

namespace kelvoran::platform {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Hands out the address of the held pointer for a creating call to fill; it does not release a
  // pointer already held, so it is only used on an empty ComRef.
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// The dialog needs COM on this thread; a thread already set up another way keeps its set-up.
class ComScope {
 public:
  // If the thread is already initialised in the same mode, the call returns a success code and is
  // balanced by CoUninitialize as well. If the mode differs, the call fails, hr_ records that, and
  // the destructor leaves COM alone.
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

// Fills the {} of FILE_DIALOG_FAILED_TEXT by hand with the system's text for the HRESULT.
DialogError failed(HRESULT hr) {
  std::string text(FILE_DIALOG_FAILED_TEXT);
  text.replace(text.find("{}"), 2, system_error_text(static_cast<DWORD>(hr)));
  return DialogError{DialogFailure::Failed, std::move(text)};
}

DialogAnswer show_dialog(void* owner, const std::string& title, const std::filesystem::path& start, bool folder,
                         const std::vector<FileFilter>& filters) {
  // Declared before every ComRef, so it is destroyed after them and COM stays initialised until
  // each interface is released.
  ComScope com;
  ComRef<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()));
  if (FAILED(hr)) return std::unexpected(failed(hr));

  FILEOPENDIALOGOPTIONS options = 0;
  // If the options cannot be read, the dialog keeps its defaults and no option is set.
  if (SUCCEEDED(dialog->GetOptions(&options))) {
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);
  }
  if (!title.empty()) dialog->SetTitle(widen_utf8(title).c_str());
  if (!start.empty()) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(start, ec);
    ComRef<IShellItem> item;
    if (!ec && SUCCEEDED(SHCreateItemFromParsingName(full.c_str(), nullptr, IID_PPV_ARGS(item.put()))))
      dialog->SetFolder(item.get());
  }

  // The texts stay alive until the dialog has copied them.
  std::vector<std::wstring> names, patterns;
  // Reserving up front means the vectors never reallocate in the loop, so the c_str pointers
  // stored in specs keep pointing at live strings.
  names.reserve(filters.size());
  patterns.reserve(filters.size());
  std::vector<COMDLG_FILTERSPEC> specs;
  for (const auto& f : filters) {
    std::wstring pattern;
    for (const auto& e : f.extensions) pattern += (pattern.empty() ? L"*." : L";*.") + widen_utf8(e);
    // A filter without extensions matches every file.
    if (pattern.empty()) pattern = L"*.*";
    names.push_back(widen_utf8(f.name));
    patterns.push_back(std::move(pattern));
    specs.push_back(COMDLG_FILTERSPEC{names.back().c_str(), patterns.back().c_str()});
  }
  if (!folder && !specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  hr = dialog->Show(static_cast<HWND>(owner));
  // Cancel is tested before FAILED because it is itself a failure HRESULT.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
  if (FAILED(hr)) return std::unexpected(failed(hr));

  ComRef<IShellItem> result;
  hr = dialog->GetResult(result.put());
  if (FAILED(hr)) return std::unexpected(failed(hr));
  PWSTR chosen = nullptr;
  hr = result->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
  if (FAILED(hr)) return std::unexpected(failed(hr));
  std::filesystem::path path(chosen);
  // The shell allocated the name with the COM allocator; it is freed only after the path has
  // copied it.
  CoTaskMemFree(chosen);
  return std::optional<std::filesystem::path>{std::move(path)};
}

}  // namespace

DialogAnswer SystemFileDialog::open_file(const OpenFileRequest& request) {
  return show_dialog(owner, request.title, request.start_folder, false, request.filters);
}

DialogAnswer SystemFileDialog::pick_folder(const PickFolderRequest& request) {
  return show_dialog(owner, request.title, request.start_folder, true, {});
}

SystemFileDialog& system_file_dialog() {
  static SystemFileDialog& dialog = *new SystemFileDialog;
  return dialog;
}

}  // namespace kelvoran::platform
