// Reading an asset on Windows: every folder below the data folder and the file itself are
// opened without following reparse points (symbolic links, junctions), and the folders stay
// open without delete sharing until the file is read, so none of them can be swapped for a
// link in between.
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "host/shell/asset_scope.h"
#include "host/shell/embedded_pages.h"

namespace tvx {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Names Windows gives another meaning: streams ("a.mp3:x"), device names ("CON", "nul.txt"),
// trailing dots and spaces (dropped by the file system, so "a.mp3." would open "a.mp3").
bool windows_takes_literally(const std::string& name) {
  if (name.find_first_of(":*?\"<>|") != std::string::npos) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  std::string stem = name.substr(0, name.find('.'));
  for (auto& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  static constexpr std::array<const char*, 6> kDevices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return false;
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
      stem[3] >= '0' && stem[3] <= '9')
    return false;
  return true;
}

Handle open_no_follow(const std::wstring& path, bool folder) {
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_FLAG_SEQUENTIAL_SCAN);
  return Handle(CreateFileW(path.c_str(), folder ? FILE_READ_ATTRIBUTES : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

// 200 when the handle is what was asked for and no link, else the refusal.
int check_opened(const Handle& h, bool folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return 403;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return 403;
  const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (is_folder != folder) return folder ? 404 : 403;
  return 200;
}

int failed_open_status() {
  const DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 404 : 403;
}

}  // namespace

AssetRead read_asset_file(const std::filesystem::path& app_data, std::string_view request_path) {
  AssetRead result;
  auto parts = asset_components(request_path);
  if (app_data.empty() || !parts) {
    result.status = 403;
    return result;
  }
  for (const auto& p : *parts) {
    if (!windows_takes_literally(p)) {
      result.status = 403;
      return result;
    }
  }
  // The application data folder itself may sit behind links; below it, none.
  std::wstring path = app_data.wstring();
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    result.status = 404;
    return result;
  }
  std::vector<Handle> held;  // the folders on the way, kept open until the file is read
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    path += L'\\';
    path += widen((*parts)[i]);
    Handle dir = open_no_follow(path, true);
    if (!dir.ok()) {
      result.status = failed_open_status();
      return result;
    }
    if (int status = check_opened(dir, true); status != 200) {
      result.status = status;
      return result;
    }
    held.push_back(std::move(dir));
  }
  path += L'\\';
  path += widen(parts->back());
  Handle file = open_no_follow(path, false);
  if (!file.ok()) {
    result.status = failed_open_status();
    return result;
  }
  if (int status = check_opened(file, false); status != 200) {
    result.status = status;
    return result;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    result.body.reserve(static_cast<size_t>(size.QuadPart));
  char buf[65536];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      result.status = 404;
      result.body.clear();
      return result;
    }
    if (n == 0) break;
    result.body.append(buf, n);
  }
  result.status = 200;
  result.mime = mime_for(parts->back());
  return result;
}

}  // namespace tvx
