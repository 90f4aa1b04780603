#include "platform/known_folders.h"

#include "platform/windows/win.h"

#include <shlobj.h>

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// An environment folder: set, and an absolute path.
std::optional<fs::path> env_folder(const char* name) {
  auto v = win::env(name);
  if (!v) return std::nullopt;
  fs::path p = win::to_path(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> known(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    out = fs::path(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

KnownFolders known_folders() {
  KnownFolders k;
  // The application-data folders come from the environment (APPDATA, LOCALAPPDATA), as the
  // games folder rule wants; the user's shell folders from the known-folder API.
  k.roaming_app_data = env_folder("APPDATA");
  k.local_app_data = env_folder("LOCALAPPDATA");
  k.downloads = known(FOLDERID_Downloads);
  k.desktop = known(FOLDERID_Desktop);
  if (k.roaming_app_data)
    k.start_menu = *k.roaming_app_data / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs";
  wchar_t temp[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, temp);
  if (n > 0 && n <= MAX_PATH + 1) {
    fs::path t(std::wstring(temp, n));
    k.temp = t.has_filename() ? t : t.parent_path();
  }
  // Named pipes and mutexes need no folder; per-user scratch lives under the local data folder.
  if (k.local_app_data)
    k.runtime = *k.local_app_data / L"TORVEX" / L"run";
  else
    k.runtime = k.temp;
  return k;
}

std::optional<fs::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int i = 0; i < 6; ++i) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace tvx::platform
