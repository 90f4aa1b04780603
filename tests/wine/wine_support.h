#pragma once
// What the Windows platform suites share: the probe program beside the suite, waiting for a
// file a child writes, and a folder of its own under the prefix's temporary folder.
#include "platform/windows/win.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/known_folders.h"
#include "platform/windows/files.h"

namespace tvx::wine_test {

namespace fs = std::filesystem;

inline fs::path probe() { return platform::executable_path()->parent_path() / L"wine_probe.exe"; }
inline std::string probe_text() { return platform::win::path_text(probe()); }

// A build machine path handed over in the environment, as the program under Wine sees it
// (drive Z: is the Unix root).
inline fs::path build_path_from_env(const char* name) {
  auto text = platform::win::env(name).value_or("");
  if (!text.empty() && text[0] == '/') {
    for (auto& c : text) c = c == '/' ? '\\' : c;
    text = "Z:" + text;
  }
  return platform::win::to_path(text);
}

inline std::string read_text(const fs::path& file) {
  platform::win::Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!h) return {};
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}


class TempFolder {
 public:
  TempFolder() {
    path_ = *platform::known_folders().temp / platform::win::to_path("tvx-wine-" + platform::win::random_hex());
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / platform::win::to_path(name); }

 private:
  fs::path path_;
};

// Waits until `done` holds; the bound only turns a hang into a failure.
inline bool eventually(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits for a file a child writes (it renames it into place whole) and reads it.
inline std::optional<std::string> wait_for_file(const fs::path& file) {
  if (!eventually([&] { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; })) return std::nullopt;
  return read_text(file);
}

// The demo game's installer from the Windows build (TVX_DEMO_INSTALLER, a path of the build
// machine: under Wine drive Z: is its root).
inline fs::path demo_installer() { return build_path_from_env("TVX_DEMO_INSTALLER"); }

// Whether this runs under Wine (its ntdll has wine_get_version), for the few things Wine does
// not keep as Windows does.
inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct Box {
  HWND window = nullptr;
  std::string text;
};

// The message box a process shows: a dialog-class top-level window of it, with its text.
inline Box find_box(DWORD pid) {
  struct Search {
    DWORD pid;
    Box box;
  } search{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[64];
        if (owner != s->pid || !IsWindowVisible(w) || !GetClassNameW(w, cls, 64) || std::wstring(cls) != L"#32770")
          return TRUE;
        s->box.window = w;
        EnumChildWindows(
            w,
            [](HWND child, LPARAM q) -> BOOL {
              wchar_t text[4096];
              int n = GetWindowTextW(child, text, 4096);
              if (n > 0) reinterpret_cast<Box*>(q)->text += platform::win::narrow(std::wstring_view(text, n)) + "\n";
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&s->box));
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.box;
}

// Runs a Windows tool (reg, cmd) without a console window and waits: its exit code.
int run(const std::string& program, const std::vector<std::string>& args);

}  // namespace tvx::wine_test
