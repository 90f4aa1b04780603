#include "platform/windows/shell_dialogs.h"

#include "platform/windows/win.h"

#include <shobjidl.h>

#include <thread>

namespace tvx::platform::win {
namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
};

std::optional<std::string> run_dialog(DialogKind kind, const std::string& title, const std::string& proposed) {
  Com<IFileDialog> dialog;
  const CLSID& clsid = kind == DialogKind::Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
  const IID& iid = kind == DialogKind::Save ? IID_IFileSaveDialog : IID_IFileOpenDialog;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&dialog.p))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (kind == DialogKind::Save) options |= FOS_OVERWRITEPROMPT;
  if (kind == DialogKind::Open) options |= FOS_FILEMUSTEXIST;
  if (kind == DialogKind::Folder) options |= FOS_PICKFOLDERS;
  dialog.p->SetOptions(options);
  dialog.p->SetTitle(wide(title).c_str());
  if (kind != DialogKind::Folder) {
    COMDLG_FILTERSPEC filters[] = {{L"JSON", L"*.json"}, {L"*", L"*.*"}};
    dialog.p->SetFileTypes(2, filters);
    dialog.p->SetDefaultExtension(L"json");
  }
  if (kind == DialogKind::Save && !proposed.empty()) dialog.p->SetFileName(wide(proposed).c_str());
  if (FAILED(dialog.p->Show(nullptr))) return std::nullopt;  // cancelled, too
  Com<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  std::string out = narrow(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::string> show_file_dialog(DialogKind kind, const std::string& title, const std::string& proposed) {
  std::optional<std::string> result;
  // A thread of its own: the caller's thread may be in another apartment or none.
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return;
    result = run_dialog(kind, title, proposed);
    CoUninitialize();
  }).join();
  return result;
}

}  // namespace tvx::platform::win
