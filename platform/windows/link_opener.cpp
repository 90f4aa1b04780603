#include "platform/link_opener.h"

#include "platform/windows/win.h"

#include <shellapi.h>

namespace tvx::platform {
namespace {

// One append-only write, so lines from concurrent openers never interleave.
std::optional<std::string> append_line(const std::string& file, const std::string& url) {
  win::Handle h(CreateFileW(win::wide(file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return file + ": " + win::last_error_text();
  std::string line = url + "\n";
  DWORD done = 0;
  if (!WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr))
    return file + ": " + win::last_error_text();
  if (done != line.size()) return file + ": short write";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> open_link(const std::string& opener, const std::string& url) {
  constexpr std::string_view kRecord = "record:";
  if (opener.rfind(kRecord, 0) == 0) return append_line(opener.substr(kRecord.size()), url);
  if (opener != "system") return "unknown link opener " + opener;
  // The caller allows only web links; the shell hands them to the default browser.
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win::wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return "ShellExecute: " + win::error_text(static_cast<DWORD>(result));
  return std::nullopt;
}

}  // namespace tvx::platform
