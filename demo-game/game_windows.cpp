// TorvexDemoGame.exe: the demo game as a Windows program. Like the Linux one it records the
// launch token and the folder it runs in (launch-info.json beside itself) and follows the
// launcher's game bridge (bridge-events.json); it also shows a small window with the keys it
// receives and the bridge's last events, and records the keys (keys.json beside itself: virtual
// key, scan code, extended flag, down or up), so a test can see what a key press brought. With
// a file named "ignore-close" beside it, it ignores the polite close request.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "demo-game/bridge_client.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr size_t kKeptKeys = 200;
constexpr UINT_PTR kRefreshTimer = 1;

struct Game {
  fs::path dir;
  bool ignore_close = false;
  std::deque<json> keys;
  std::string bridge_text = "bridge: not connected";
  HWND window = nullptr;
};
Game game;

std::string narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

void write_atomically(const fs::path& file, const json& doc) {
  fs::path temp = file;
  temp += L".tmp" + std::to_wstring(GetCurrentProcessId());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    if (!out) return;
  }
  MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void record_key(UINT msg, WPARAM vk, LPARAM lp) {
  game.keys.push_back({{"vk", static_cast<int>(vk)},
                       {"scan", static_cast<int>((lp >> 16) & 0xFF)},
                       {"extended", ((lp >> 24) & 1) != 0},
                       {"down", msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN}});
  if (game.keys.size() > kKeptKeys) game.keys.pop_front();
  write_atomically(game.dir / L"keys.json", json{{"keys", json(game.keys)}});
  InvalidateRect(game.window, nullptr, TRUE);
}

// The bridge thread keeps its file; the window shows what it says.
void refresh_bridge_text() {
  auto lines = demo::bridge_summary(game.dir / L"bridge-events.json", 6);
  if (lines.empty()) return;
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  if (text != game.bridge_text) {
    game.bridge_text = text;
    InvalidateRect(game.window, nullptr, TRUE);
  }
}

void paint(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT area;
  GetClientRect(w, &area);
  area.left += 8, area.top += 8;
  std::string text = "TORVEX Demo Game\r\nkeys received:";
  size_t shown = 0;
  for (auto it = game.keys.rbegin(); it != game.keys.rend() && shown < 8; ++it, ++shown)
    text += "\r\n  vk " + std::to_string((*it)["vk"].get<int>()) + " scan " +
            std::to_string((*it)["scan"].get<int>()) + ((*it)["extended"].get<bool>() ? " ext" : "") +
            ((*it)["down"].get<bool>() ? " down" : " up");
  text += "\r\n\r\n" + game.bridge_text;
  std::wstring w_text = widen(text);
  DrawTextW(dc, w_text.c_str(), static_cast<int>(w_text.size()), &area, DT_LEFT | DT_TOP | DT_NOPREFIX);
  EndPaint(w, &ps);
}

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      record_key(msg, wp, lp);
      return msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP ? DefWindowProcW(w, msg, wp, lp) : 0;
    case WM_TIMER:
      refresh_bridge_text();
      return 0;
    case WM_PAINT:
      paint(w);
      return 0;
    case WM_CLOSE:
      if (game.ignore_close) return 0;
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  game.dir = fs::path(std::wstring(self, n)).parent_path();
  game.ignore_close = GetFileAttributesW((game.dir / L"ignore-close").c_str()) != INVALID_FILE_ATTRIBUTES;

  json info{{"token", nullptr}, {"pid", GetCurrentProcessId()}};
  wchar_t cwd[MAX_PATH * 4];
  DWORD cn = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  info["cwd"] = narrow(std::wstring(cwd, cn));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring prefix = L"--kx-token=";
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.rfind(prefix, 0) == 0) info["token"] = narrow(a.substr(prefix.size()));
  }
  LocalFree(argv);
  write_atomically(game.dir / L"launch-info.json", info);

  static std::atomic<bool> leaving{false};
  std::thread(demo::run_bridge_client, demo::bridge_port_from_env(), game.dir / L"bridge-events.json",
              std::cref(leaving))
      .detach();

  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TorvexDemoGame";
  RegisterClassW(&wc);
  game.window = CreateWindowExW(0, L"TorvexDemoGame", L"TORVEX Demo Game", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 420, 320, nullptr, nullptr, instance, nullptr);
  if (!game.window) return 1;
  ShowWindow(game.window, show);
  SetForegroundWindow(game.window);
  SetTimer(game.window, kRefreshTimer, 250, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  leaving = true;
  // The bridge thread may sit in a blocking read; nothing of it needs tearing down.
  ExitProcess(0);
}
