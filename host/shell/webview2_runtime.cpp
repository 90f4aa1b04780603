/*
 * Loads the WebView2 loader DLL, asks it which browser runtime is installed, and words the message
 * for a start that lacks either. find_runtime yields a usable Runtime or a Missing value; that
 * value picks the sentences in missing_text, which tell_missing shows before handing back the exit
 * code. The loader must stay loaded while the returned function pointer is in use.
 */
#include "host/shell/webview2_runtime.h"

#include <iostream>

#include "platform/known_folders.h"

namespace tvx::webview2 {
namespace {

using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

constexpr const char* kNoRuntime = "TORVEX เปิดหน้าต่างไม่ได้ เพราะเครื่องนี้ไม่มี Microsoft Edge WebView2 Runtime";
constexpr const char* kNoLoader = "TORVEX เปิดหน้าต่างไม่ได้ เพราะไม่พบไฟล์ WebView2Loader.dll ข้างโปรแกรม";
constexpr const char* kInstallRuntime =
    "ติดตั้ง Evergreen WebView2 Runtime จาก Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/) แล้วเปิด TORVEX อีกครั้ง";
constexpr const char* kInstallAgain = "ติดตั้ง TORVEX อีกครั้งเพื่อให้ได้ไฟล์ที่หายไปกลับมา";
constexpr const char* kServeStillWorks = "ระหว่างนี้ยังเปิด TORVEX ในเบราว์เซอร์ได้ด้วยคำสั่ง torvex.exe --serve";

constexpr const char* kNoRuntimeEn = "TORVEX cannot open its window: the Microsoft Edge WebView2 Runtime is not installed on this computer.";
constexpr const char* kNoLoaderEn = "TORVEX cannot open its window: WebView2Loader.dll is missing beside the program.";
constexpr const char* kInstallRuntimeEn =
    "Install the Evergreen WebView2 Runtime from Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/), then start TORVEX again.";
constexpr const char* kInstallAgainEn = "Install TORVEX again to get the missing file back.";
constexpr const char* kServeStillWorksEn = "Meanwhile TORVEX still opens in a browser with: torvex.exe --serve";

}  // namespace

std::variant<Runtime, Missing> find_runtime() {
  auto exe = platform::executable_path();
  if (!exe) return Missing::Loader;
  // Only the copy beside the program: never one found on the search path.
  std::wstring loader_path = (exe->parent_path() / L"WebView2Loader.dll").native();
  // With a full path, this flag makes Windows look for the DLL's own dependencies from the DLL's
  // folder instead of the program's.
  HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) return Missing::Loader;
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version_of = reinterpret_cast<VersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  // A DLL without both exports is as useless as an absent one, so it gets the same reinstall
  // advice.
  if (!create || !version_of) {
    FreeLibrary(loader);
    return Missing::Loader;
  }
  LPWSTR version = nullptr;
  // A null folder asks for the installed runtime rather than a fixed-version copy shipped in a
  // folder.
  HRESULT hr = version_of(nullptr, &version);
  // A failed call, a null string and an empty string each count as no runtime.
  if (FAILED(hr) || !version || !*version) {
    if (version) CoTaskMemFree(version);
    FreeLibrary(loader);
    return Missing::Runtime;
  }
  // The version is converted before its COM buffer is freed. No FreeLibrary on this path: create
  // points into the loader.
  Runtime out{loader, create, platform::win::narrow(version)};
  CoTaskMemFree(version);
  return out;
}

std::wstring missing_text(Missing what) {
  bool runtime = what == Missing::Runtime;
  // Missing::Loader, for example, gives kNoLoader, kInstallAgain and kServeStillWorks, then their
  // English twins in the same order.
  std::string text = std::string(runtime ? kNoRuntime : kNoLoader) + "\n\n" +
                     (runtime ? kInstallRuntime : kInstallAgain) + "\n\n" + kServeStillWorks + "\n\n" +
                     (runtime ? kNoRuntimeEn : kNoLoaderEn) + "\n" + (runtime ? kInstallRuntimeEn : kInstallAgainEn) +
                     "\n" + kServeStillWorksEn;
  return platform::win::wide(text);
}

int tell_missing(Missing what) {
  std::wstring text = missing_text(what);
  // Standard error first: a start from a console or a script reads it there, and it is there
  // even when nobody is at the screen to close the box.
  std::cerr << platform::win::narrow(text) << std::endl;
  // Blocks until the box is closed; with no owner it needs no window of ours.
  MessageBoxW(nullptr, text.c_str(), L"TORVEX", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  return kNoWebViewExit;
}

}  // namespace tvx::webview2
