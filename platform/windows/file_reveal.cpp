#include "platform/file_reveal.h"

#include "platform/windows/spawn.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;

// Explorer reads its own command line ("/select," glued to the quoted path), not the usual
// argument rules, so the line is written here as it wants it.
std::optional<std::string> reveal_in_file_manager(const fs::path& path) {
  std::wstring target = path.native();
  if (target.find(L'"') != std::wstring::npos) return std::string("bad path");
  DWORD attributes = GetFileAttributesW(target.c_str());
  bool file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return win::last_error_text();
  std::wstring explorer = std::wstring(windows, n) + L"\\explorer.exe";
  std::wstring command = L"\"" + explorer + L"\" " + (file ? L"/select,\"" : L"\"") + target + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "explorer: " + win::last_error_text();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

}  // namespace tvx::platform
