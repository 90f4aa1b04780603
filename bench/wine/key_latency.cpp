// Key request -> the key message in a window, on Windows (under Wine here): the platform's key
// injector (SendInput with the scan code from MapVirtualKeyW, what tvx-live's key queue calls)
// presses the space bar while this program's own window has the focus; the time from the call
// to the window procedure receiving WM_KEYDOWN is taken with QueryPerformanceCounter. Peer in
// the same run, alternating: PostMessage of the same WM_KEYDOWN to the window (the message
// queue alone, no input path). Prints the median, p90 and p99 of each, in microseconds.
// Usage: key_latency.exe [PRESSES] (default 300)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/key_injector.h"

namespace {

LARGE_INTEGER g_arrived{};
bool g_seen = false;

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && wp == VK_SPACE) {
    QueryPerformanceCounter(&g_arrived);
    g_seen = true;
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Pumps this thread's messages until the window saw the key; false after 2 s without it.
bool wait_key() {
  const ULONGLONG end = GetTickCount64() + 2000;
  while (!g_seen) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (g_seen) break;
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TvxKeyLatency";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"key latency", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                10, 10, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(window);
  SetFocus(window);
  for (ULONGLONG end = GetTickCount64() + 5000; GetForegroundWindow() != window && GetTickCount64() < end;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(10);
  }
  if (GetForegroundWindow() != window) {
    std::fprintf(stderr, "the bench window never got the focus\n");
    return 1;
  }
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  auto injector = tvx::platform::make_key_injector();
  const tvx::platform::KeyStroke space{VK_SPACE, 0x20, false};
  std::vector<double> injected, posted;
  for (int i = 0; i < presses; ++i) {
    LARGE_INTEGER t0;
    for (bool down : {true, false}) {
      g_seen = false;
      QueryPerformanceCounter(&t0);
      if (auto err = injector->send(space, down)) {
        std::fprintf(stderr, "the injector refused: %s\n", err->c_str());
        return 1;
      }
      if (!wait_key()) {
        std::fprintf(stderr, "press %d: the key never reached the window\n", i);
        return 1;
      }
      if (down) injected.push_back(1e6 * static_cast<double>(g_arrived.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart));
    }
    g_seen = false;
    QueryPerformanceCounter(&t0);
    PostMessageW(window, WM_KEYDOWN, VK_SPACE, 1 | (0x39 << 16));
    if (!wait_key()) return 1;
    posted.push_back(1e6 * static_cast<double>(g_arrived.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart));
  }
  std::printf("presses %d\n", presses);
  std::printf("SendInput -> WM_KEYDOWN  median %.0f us  p90 %.0f us  p99 %.0f us\n", percentile(injected, 0.5),
              percentile(injected, 0.9), percentile(injected, 0.99));
  std::printf("PostMessage -> WM_KEYDOWN median %.0f us  p90 %.0f us  p99 %.0f us\n", percentile(posted, 0.5),
              percentile(posted, 0.9), percentile(posted, 0.99));
  DestroyWindow(window);
  return 0;
}
