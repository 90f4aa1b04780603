// The window shell on Windows: one frameless window holding a WebView2. The pages come from the
// app's own origin, answered from the embedded page table with the pages' policy header; the
// asset origin serves only the asset scope; the bridge runs over web messages with a reply per
// call id, and host events reach the page by script. Without a WebView2 runtime the user is told
// what to install (webview2_runtime.h) instead of getting a blank window.
#include "platform/windows/win.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge_window_js.h"  // generated from bridge_window.js
#include "core/app_identity.h"
#include "host/core/host_context.h"
#include "host/shell/asset_scope.h"
#include "host/shell/bridge_message.h"
#include "host/shell/csp.h"
#include "host/shell/embedded_pages.h"
#include "host/shell/instance_guard.h"
#include "host/shell/navigation_rules.h"
#include "host/shell/page_config.h"
#include "host/shell/shell.h"
#include "host/shell/webview2_runtime.h"
#include "host/startup/setup.h"
#include "platform/known_folders.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::wide;

// Names that never resolve (.invalid): every request to them is answered here or not at all.
constexpr std::string_view kAppOrigin = "https://app.tvx.invalid";
constexpr std::string_view kAssetOrigin = "https://asset.tvx.invalid";
constexpr wchar_t kWindowClass[] = L"TorvexWindow";
constexpr UINT kRunOnUi = WM_APP + 1;
constexpr int kWidth = 1280;
constexpr int kHeight = 780;
constexpr int kMinWidth = 1100;
constexpr int kMinHeight = 680;
constexpr int kResizeBorder = 6;  // at 96 dpi: the strip around the page that resizes the window
constexpr COLORREF kBackground = RGB(8, 8, 10);
constexpr int kMaxBrowserRestarts = 3;  // in one run, before the user is told instead

// A COM callback object around a function: each handler interface of the SDK has one Invoke.
// COM objects end by Release, never by a delete through the interface, which therefore has no
// virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};
#pragma GCC diagnostic pop

// A new handler for one add_/Create call, which takes its own reference; ours goes at the end
// of the call's statement.
template <typename Interface>
class Fresh {
 public:
  explicit Fresh(Interface* p) : p_(p) {}
  ~Fresh() { p_->Release(); }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  operator Interface*() const { return p_; }

 private:
  Interface* p_;
};

template <typename Interface, typename... Args>
Fresh<Interface> handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  return Fresh<Interface>(new Handler<Interface, Args...>(iid, std::move(fn)));
}

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A text the SDK allocated, as UTF-8 (freed here).
std::string take_text(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  if (text) CoTaskMemFree(text);
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The path of a request to one of our origins, without query or fragment ("/" when empty).
std::string path_of(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? "/" : std::string(rest);
}

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    default: return "Not Found";
  }
}

std::string dump(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

struct Shell {
  explicit Shell(HostContext& h, webview2::Runtime r) : host(h), runtime(r) {}

  HostContext& host;
  webview2::Runtime runtime;
  HWND window = nullptr;
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;
  std::string csp;
  int event_sink = 0;
  bool subscribed = false;
  int restarts = 0;
  bool ready = false;
  bool exited = false;
  int exit_code = 0;

  void exit_once() {
    if (exited) return;
    exited = true;
    run_exit(host);
  }
  void run_in_page(const std::string& script) {
    if (view) view->ExecuteScript(wide(script).c_str(), nullptr);
  }
  void raise() {
    if (!window) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  double scale() const { return window ? GetDpiForWindow(window) / 96.0 : 1.0; }
  void fit_view() {
    if (!controller || !window) return;
    RECT r;
    GetClientRect(window, &r);
    if (!IsZoomed(window)) {
      // A strip of the window itself stays around the page, for resizing by its edges.
      int border = static_cast<int>(kResizeBorder * scale());
      InflateRect(&r, -border, -border);
    }
    controller->put_Bounds(r);
  }
  void notify_resized() {
    if (!window) return;
    RECT r;
    GetClientRect(window, &r);
    double s = scale();
    run_in_page("(h=>h&&h.__resized&&h.__resized(" +
                dump(json{{"width", static_cast<int>((r.right - r.left) / s)},
                          {"height", static_cast<int>((r.bottom - r.top) / s)}}) +
                "))(window.__TVX_HOST__)");
  }
};

Shell* g_shell = nullptr;  // the one window of this process (its window procedure's)
std::atomic<HWND> g_window{nullptr};

std::atomic<DWORD> g_ui_thread{0};

// Runs `fn` on the window's thread: post_ui always from its message loop, on_ui at once when
// called there (an event emitted while the window closes must not wait for a message the
// closing window will never get). Dropped when the window is gone.
void post_ui(std::function<void()> fn) {
  HWND w = g_window.load();
  auto* task = new std::function<void()>(std::move(fn));
  if (!w || !PostMessageW(w, kRunOnUi, 0, reinterpret_cast<LPARAM>(task))) delete task;
}
void on_ui(std::function<void()> fn) {
  if (g_window.load() && GetCurrentThreadId() == g_ui_thread.load()) {
    fn();
    return;
  }
  post_ui(std::move(fn));
}

std::string window_op(Shell& s, const std::string& op) {
  HWND w = s.window;
  if (op == "minimize") {
    ShowWindow(w, SW_MINIMIZE);
  } else if (op == "toggleMaximize") {
    ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
  } else if (op == "close") {
    // After the answer has gone out: closing takes the page down with it.
    PostMessageW(w, WM_CLOSE, 0, 0);
  } else if (op == "startDrag") {
    // The page's title bar was pressed: the system moves the window from here on, from where
    // the pointer is. The message comes after the press; if the button is already up (a short
    // click) there is nothing to drag, and a move loop started then would wait for a release
    // that never comes, holding the window's messages.
    POINT at{};
    if ((GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000) && GetCursorPos(&at)) {
      ReleaseCapture();
      PostMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    }
  } else if (op == "isMaximized") {
    return IsZoomed(w) ? "otrue" : "ofalse";
  } else {
    return bridge::kBadRequest;
  }
  return "onull";
}

void answer(Shell& s, const std::string& id, const std::string& text) {
  if (s.view) s.view->PostWebMessageAsString(wide(id + "|" + text).c_str());
}

HRESULT on_web_message(Shell& s, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  args->get_Source(&source);
  // Only the app's own pages talk to the host; a frame from elsewhere is not answered.
  if (!starts_with(take_text(source), std::string(kAppOrigin) + "/")) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;
  std::string text = take_text(raw);
  auto bar = text.find('|');
  if (bar == std::string::npos || bar == 0 || bar > 16) return S_OK;
  std::string id = text.substr(0, bar);
  if (id.find_first_not_of("0123456789") != std::string::npos) return S_OK;
  auto parsed = bridge::parse_message(std::string_view(text).substr(bar + 1));
  if (auto* op = std::get_if<bridge::WindowOp>(&parsed)) {
    answer(s, id, window_op(s, op->op));
  } else if (auto* call = std::get_if<bridge::Call>(&parsed)) {
    // The command may answer on a pool thread; the page is only touched from the window's.
    s.host.commands.dispatch(call->name, call->args, [id](Outcome out) {
      on_ui([id, text = bridge::encode_reply(out)] {
        if (g_shell) answer(*g_shell, id, text);
      });
    });
  } else {
    answer(s, id, bridge::kBadRequest);
  }
  return S_OK;
}

void respond(Shell& s, ICoreWebView2WebResourceRequestedEventArgs* args, int status, const std::string& mime,
             const std::string& body, const std::vector<std::pair<std::string, std::string>>& extra) {
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
  std::string headers = "Content-Type: " + mime + "\r\nCache-Control: no-store";
  for (const auto& [name, value] : extra) headers += "\r\n" + name + ": " + value;
  ICoreWebView2WebResourceResponse* response = nullptr;
  if (SUCCEEDED(s.environment->CreateWebResourceResponse(stream, status, wide(reason_for(status)).c_str(),
                                                         wide(headers).c_str(), &response))) {
    args->put_Response(response);
    response->Release();
  }
  if (stream) stream->Release();
}

HRESULT on_resource_requested(Shell& s, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  if (FAILED(args->get_Request(&request)) || !request) return S_OK;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  request->Release();
  std::string uri = take_text(raw);
  if (starts_with(uri, std::string(kAppOrigin) + "/")) {
    const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Security-Policy", s.csp}};
    if (auto page = load_page(path_of(uri, kAppOrigin)))
      respond(s, args, 200, page->mime, page->body, headers);
    else
      respond(s, args, 404, "text/plain; charset=utf-8", "not found", headers);
  } else if (starts_with(uri, std::string(kAssetOrigin) + "/")) {
    // The pages fetch sounds for Web Audio too, which is a cross-origin read.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Access-Control-Allow-Origin", std::string(kAppOrigin)}};
    AssetRead read;
    if (!s.host.app_data.empty()) read = read_asset_file(s.host.app_data, path_of(uri, kAssetOrigin));
    if (read.status == 200)
      respond(s, args, 200, read.mime, read.body, headers);
    else
      respond(s, args, read.status, "text/plain; charset=utf-8", read.status == 403 ? "forbidden" : "not found",
              headers);
  }
  return S_OK;
}

void restart_view(Shell& s);

void set_up_view(Shell& s) {
  ICoreWebView2Settings* settings = nullptr;
  if (SUCCEEDED(s.view->get_Settings(&settings)) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    // The browser's own keys (reload, find, print, zoom) would act on the launcher itself; the
    // editing keys stay. A runtime older than 1.0.864 lacks the setting and keeps them.
    ICoreWebView2Settings3* more = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&more))) && more) {
      more->put_AreBrowserAcceleratorKeysEnabled(FALSE);
      more->Release();
    }
    settings->Release();
  }
  EventRegistrationToken token{};
  std::string bridge = with_page_config(kBridgeWindowJs, s.host.config);
  s.view->AddScriptToExecuteOnDocumentCreated(wide(bridge).c_str(), nullptr);
  for (std::string_view origin : {kAppOrigin, kAssetOrigin})
    s.view->AddWebResourceRequestedFilter(wide(std::string(origin) + "/*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  s.view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [&s](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return on_resource_requested(s, args); }),
      &token);
  s.view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [&s](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(s, args); }),
      &token);
  s.view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!navigation_allowed(take_text(uri), kAppOrigin)) args->put_Cancel(TRUE);
            return S_OK;
          }),
      &token);
  s.view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);  // no second window
            return S_OK;
          }),
      &token);
  s.view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [&s](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            // The pages' process ended or hangs: the window would stay blank or frozen. A reload
            // brings the pages back; the host and its work go on meanwhile.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              // The web view went with it: a new one, from the loop rather than from inside
              // the dead one's event.
              std::cerr << "TORVEX: the WebView2 browser process ended; starting it again\n";
              post_ui([] {
                if (g_shell) restart_view(*g_shell);
              });
              return S_OK;
            }
            bool ended = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            if (ended || kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
              std::cerr << "TORVEX: the pages' process " << (ended ? "ended" : "stopped answering") << "; reloading\n";
              if (s.view) s.view->Reload();
            }
            return S_OK;
          }),
      &token);
  s.view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [&s](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            if (!s.ready) {
              s.ready = true;
              run_ready(s.host);
            }
            return S_OK;
          }),
      &token);

  // Once per window, whichever web view it holds.
  if (!s.subscribed) {
    s.subscribed = true;
    s.event_sink = s.host.events.subscribe([](const std::string& event, const json& payload) {
      std::string code = "(h=>h&&h.__emit&&h.__emit(" + dump(event) + "," + dump(payload) + "))(window.__TVX_HOST__)";
      on_ui([code = std::move(code)] {
        if (g_shell) g_shell->run_in_page(code);
      });
    });
  }
  s.view->Navigate(wide(std::string(kAppOrigin) + "/index.html").c_str());
}

// The web view could not be made although a runtime was found: the same advice, and the
// system's code on standard error.
void view_failed(Shell& s, const char* what, HRESULT hr) {
  std::cerr << "TORVEX: " << what << " failed (0x" << std::hex << static_cast<unsigned long>(hr) << std::dec
            << ")\n";
  // The box alone: not an empty window behind it.
  if (s.window) ShowWindow(s.window, SW_HIDE);
  s.exit_code = webview2::tell_missing(webview2::Missing::Runtime);
  if (s.window) DestroyWindow(s.window);
}

void create_view(Shell& s) {
  auto folders = platform::known_folders();
  fs::path data_root = folders.local_app_data ? *folders.local_app_data / app::kIdentifier
                                              : fs::temp_directory_path() / app::kIdentifier;
  std::wstring user_data = (data_root / L"WebView2").native();
  HRESULT hr = s.runtime.create_environment(
      nullptr, user_data.c_str(), nullptr,
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [&s](HRESULT result, ICoreWebView2Environment* environment) {
            if (FAILED(result) || !environment || !s.window) {
              view_failed(s, "creating the WebView2 environment", result);
              return S_OK;
            }
            s.environment = environment;
            environment->AddRef();
            return environment->CreateCoreWebView2Controller(
                s.window,
                handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [&s](HRESULT done, ICoreWebView2Controller* controller) {
                      if (FAILED(done) || !controller || !s.window) {
                        view_failed(s, "creating the web view", done);
                        return S_OK;
                      }
                      s.controller = controller;
                      controller->AddRef();
                      controller->get_CoreWebView2(&s.view);
                      s.fit_view();
                      set_up_view(s);
                      return S_OK;
                    }));
          }));
  if (FAILED(hr)) view_failed(s, "starting WebView2", hr);
}

// The browser process ended and took the web view along: a new environment and web view in
// the same window, the pages loaded again. A browser that keeps ending is reported instead.
void restart_view(Shell& s) {
  if (!s.window) return;
  if (s.controller) s.controller->Close();
  release(s.view);
  release(s.controller);
  release(s.environment);
  if (++s.restarts > kMaxBrowserRestarts) {
    view_failed(s, "restarting the WebView2 browser process", E_FAIL);
    return;
  }
  create_view(s);
}

LRESULT hit_test(HWND w, LPARAM lp) {
  if (IsZoomed(w)) return HTCLIENT;
  POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  RECT r;
  GetWindowRect(w, &r);
  int border = static_cast<int>(kResizeBorder * GetDpiForWindow(w) / 96.0);
  bool left = p.x < r.left + border, right = p.x >= r.right - border;
  bool top = p.y < r.top + border, bottom = p.y >= r.bottom - border;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Shell* s = g_shell;
  switch (msg) {
    case kRunOnUi: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
      (*task)();
      return 0;
    }
    case WM_NCCALCSIZE: {
      // No system frame: the pages draw their own title bar. Both forms of the message: the
      // one CreateWindowEx sends (a plain rectangle) decides the frame until the first resize.
      // A maximized window reaches past the screen by its frame, which is taken back here.
      RECT* client = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
      if (IsZoomed(w)) {
        UINT dpi = GetDpiForWindow(w);
        int frame = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        InflateRect(client, -frame, -frame);
      }
      return 0;
    }
    case WM_NCHITTEST:
      return hit_test(w, lp);
    case WM_GETMINMAXINFO: {
      // The pages' smallest size at the window's scale, but never more than its screen's work
      // area: on a small scaled screen the window, and the title bar the page draws, stay on it.
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      double scale = GetDpiForWindow(w) / 96.0;
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
      info->ptMinTrackSize = {std::min(static_cast<LONG>(kMinWidth * scale), monitor.rcWork.right - monitor.rcWork.left),
                              std::min(static_cast<LONG>(kMinHeight * scale), monitor.rcWork.bottom - monitor.rcWork.top)};
      return 0;
    }
    case WM_SIZE:
      if (s) {
        s->fit_view();
        s->notify_resized();
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (s && s->controller) s->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lp);
      SetWindowPos(w, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      HBRUSH brush = CreateSolidBrush(kBackground);
      FillRect(reinterpret_cast<HDC>(wp), &r, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_CLOSE:
      // The pages still exist here, so they can still hear about the exit.
      if (s) s->exit_once();
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      if (s) {
        if (s->controller) s->controller->Close();
        s->window = nullptr;
      }
      g_window = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

void per_monitor_dpi() {
  // Windows 10 1703 and later; looked up so that an older system still starts.
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto set = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (set) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

HWND make_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  // Centred on the primary screen at the system's scale, and no larger than its work area.
  UINT dpi = GetDpiForSystem();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int width = std::min(MulDiv(kWidth, static_cast<int>(dpi), 96), static_cast<int>(work.right - work.left));
  int height = std::min(MulDiv(kHeight, static_cast<int>(dpi), 96), static_cast<int>(work.bottom - work.top));
  int x = work.left + std::max(0, static_cast<int>(work.right - work.left - width) / 2);
  int y = work.top + std::max(0, static_cast<int>(work.bottom - work.top - height) / 2);
  return CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, wide(app::kProductName).c_str(),
                         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr, instance,
                         nullptr);
}

void on_stop_signal(int) {
  if (HWND w = g_window.load()) PostMessageW(w, WM_CLOSE, 0, 0);
}

}  // namespace

int run_gtk_shell(HostContext& host, const std::vector<std::string>& argv) {
  per_monitor_dpi();
  auto guard = take_instance_guard(argv, [&host](platform::Handover h) {
    on_ui([&host, args = std::move(h.argv)] {
      if (g_shell) g_shell->raise();
      take_second_start(host, args);
    });
  });
  if (guard.handed_over) return 0;
  if (!guard.primary) {
    std::cerr << "TORVEX: single-instance guard: " << guard.error << '\n';
    return 1;
  }
  auto found = webview2::find_runtime();
  if (auto* missing = std::get_if<webview2::Missing>(&found)) return webview2::tell_missing(*missing);

  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Shell shell(host, std::get<webview2::Runtime>(found));
  ShellOrigins origins;
  origins.assets = {std::string(kAssetOrigin)};
  shell.csp = build_csp(host.config, origins);
  g_shell = &shell;
  shell.window = make_window();
  if (!shell.window) {
    std::cerr << "TORVEX: cannot create the window: " << platform::win::last_error_text() << '\n';
    g_shell = nullptr;
    return 1;
  }
  g_ui_thread = GetCurrentThreadId();
  g_window = shell.window;
  host.window.raise_and_focus = [] {
    on_ui([] {
      if (g_shell) g_shell->raise();
    });
  };
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
  ShowWindow(shell.window, SW_SHOW);
  UpdateWindow(shell.window);
  create_view(shell);
  run_setup(host, argv);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  shell.exit_once();
  host.window.raise_and_focus = [] {};
  if (shell.subscribed) host.events.unsubscribe(shell.event_sink);
  g_shell = nullptr;
  release(shell.view);
  release(shell.controller);
  release(shell.environment);
  if (SUCCEEDED(com)) CoUninitialize();
  // Given up last: until everything above has stopped no second copy may start.
  guard.primary.reset();
  return shell.exit_code;
}

}  // namespace tvx
