// wine_version_stub: stands in for one launcher version in the entry point's suite. It writes
// its arguments (UTF-8, as a JSON array) to "started" in its own folder and exits with 5. It
// imports wine_stub_lib.dll, so a copy without that DLL beside it cannot start at all.
#include "platform/windows/win.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" __declspec(dllimport) int tvx_stub_lib_answer();

int main() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(tvx::platform::win::narrow(list[i]));
  LocalFree(list);
  wchar_t self[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring folder(self, n);
  folder.resize(folder.find_last_of(L'\\'));
  std::string text = nlohmann::json(args).dump();
  std::wstring temp = folder + L"\\started.tmp", file = folder + L"\\started";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 65;
  DWORD done = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(h);
  MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  return tvx_stub_lib_answer();
}
