#pragma once
// Finding the WebView2 runtime through its loader (WebView2Loader.dll beside the program,
// loaded at run time: mingw links no MSVC static library), and what the user is told when it
// cannot be found.
#include <string>
#include <variant>

#include "platform/windows/win.h"

#include <objbase.h>

#include "WebView2.h"

namespace tvx::webview2 {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

struct Runtime {
  HMODULE loader = nullptr;
  CreateEnvironmentFn create_environment = nullptr;
  std::string version;  // the runtime's, as it reports it
};

// Why the window cannot be opened.
enum class Missing { Loader, Runtime };

std::variant<Runtime, Missing> find_runtime();

// The user's text for it: Thai, with what to install and that --serve still works, then the
// same in English.
std::wstring missing_text(Missing what);

// The exit code of a start that could not open its window for want of WebView2.
inline constexpr int kNoWebViewExit = 3;

// Says so on standard error and in a message box, and gives the exit code.
int tell_missing(Missing what);

}  // namespace tvx::webview2
