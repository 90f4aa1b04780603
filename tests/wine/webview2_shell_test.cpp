// torvex.exe's WebView2 window under Wine, against the stand-in runtime of webview2_fake/: a copy
// of torvex.exe with the stand-in's WebView2Loader.dll beside it. The test plays the page
// through the stand-in (requests, navigations, web messages) over a pipe, reads what the shell
// answered, and checks the real top-level window through Win32.
//
// One launcher serves the suite; its cases run in the order written (the window operations
// leave it minimized for the second start, and the last case closes it).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/app_identity.h"
#include "core/config.h"
#include "core/json.h"
#include "host/shell/csp.h"
#include "host/shell/embedded_pages.h"
#include "platform/child_process.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {

constexpr const char* kApp = "https://app.tvx.invalid";
constexpr const char* kAsset = "https://asset.tvx.invalid";

// The test's end of the stand-in's pipe: one JSON line out, one JSON line back.
class Pipe {
 public:
  Pipe() : name_(L"\\\\.\\pipe\\tvx-fake-webview2-" + platform::win::wide(platform::win::random_hex())) {
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             1 << 16, 1 << 16, 0, nullptr);
  }
  ~Pipe() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  std::string name() const { return platform::win::narrow(name_); }

  // Until the stand-in connects, or `ended` says the program is gone.
  bool accept(const std::function<bool()>& ended) {
    OVERLAPPED o{};
    platform::win::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    o.hEvent = event.get();
    if (ConnectNamedPipe(pipe_, &o) || GetLastError() == ERROR_PIPE_CONNECTED) return true;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    bool done = eventually([&] { return WaitForSingleObject(o.hEvent, 0) == WAIT_OBJECT_0 || ended(); });
    if (done && WaitForSingleObject(o.hEvent, 0) == WAIT_OBJECT_0) return true;
    CancelIo(pipe_);
    return false;
  }

  json call(const json& command) {
    std::string line = command.dump() + "\n";
    DWORD n = 0;
    if (!io(true, line.data(), static_cast<DWORD>(line.size()), &n)) return json{{"error", "pipe write failed"}};
    while (buffer_.find('\n') == std::string::npos) {
      char chunk[65536];
      if (!io(false, chunk, sizeof chunk, &n) || n == 0) return json{{"error", "no answer from the stand-in"}};
      buffer_.append(chunk, n);
    }
    auto end = buffer_.find('\n');
    json answer = json::parse(buffer_.substr(0, end), nullptr, false);
    buffer_.erase(0, end + 1);
    return answer;
  }

 private:
  // Bounded, so that a stand-in that never answers fails the case instead of hanging it.
  bool io(bool writing, void* data, DWORD size, DWORD* done) {
    OVERLAPPED o{};
    platform::win::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    o.hEvent = event.get();
    BOOL ok = writing ? WriteFile(pipe_, data, size, nullptr, &o) : ReadFile(pipe_, data, size, nullptr, &o);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(o.hEvent, 60000) != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      GetOverlappedResult(pipe_, &o, done, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_, &o, done, FALSE);
  }

  std::wstring name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::string buffer_;
};

// A started torvex.exe: its exit code once it ended, and what it wrote.
struct Launch {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::optional<int>> exit;
  std::string output;
  std::shared_ptr<platform::ChildProcess> child;

  std::string start(const fs::path& program, std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env) {
    platform::ChildEvents events;
    events.on_line = [this](bool, std::string line) {
      std::lock_guard lock(mutex);
      output += line + "\n";
    };
    events.on_exit = [this](std::optional<int> code, std::string) {
      std::lock_guard lock(mutex);
      exit = code;
      changed.notify_all();
    };
    auto started = platform::ChildProcess::start({program, std::move(args), std::move(env)}, events);
    if (auto* error = std::get_if<std::string>(&started)) return *error;
    child = std::get<std::shared_ptr<platform::ChildProcess>>(started);
    return {};
  }
  bool ended() {
    std::lock_guard lock(mutex);
    return exit.has_value();
  }
  // Waits for the end (the bound only turns a hang into a failure): the exit code.
  std::optional<int> wait() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return exit.has_value(); })) return -1000;
    return *exit;
  }
  std::string log() {
    std::lock_guard lock(mutex);
    return output;
  }
};

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> header(const json& response, std::string name) {
  for (auto& h : response["headers"]) {
    std::string n = h[0];
    if (_stricmp(n.c_str(), name.c_str()) == 0) return h[1].get<std::string>();
  }
  return std::nullopt;
}

RECT client_on_screen(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string text_of(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
RECT rect_of(const json& a) {
  return RECT{a[0].get<LONG>(), a[1].get<LONG>(), a[2].get<LONG>(), a[3].get<LONG>()};
}

class WebView2Shell : public ::testing::Test {
 protected:
  static inline TempFolder* folder = nullptr;
  static inline Pipe* pipe = nullptr;
  static inline Launch* launcher = nullptr;
  static inline HWND window = nullptr;
  static inline int next_id = 100;

  static fs::path program() { return folder->path() / L"torvex.exe"; }
  static fs::path end_record() { return folder->path() / L"fake-end.json"; }
  static std::vector<std::pair<std::string, std::string>> env() {
    return {{"TVX_FAKE_WEBVIEW2_PIPE", pipe->name()}, {"TVX_FAKE_WEBVIEW2_END", platform::win::path_text(end_record())}};
  }

  static void SetUpTestSuite() {
    folder = new TempFolder;
    pipe = new Pipe;
    launcher = new Launch;
    fs::copy_file(build_path_from_env("TVX_LAUNCHER"), program());
    fs::copy_file(build_path_from_env("TVX_FAKE_WEBVIEW2_LOADER"), folder->path() / L"WebView2Loader.dll");
    std::string error = launcher->start(program(), {}, env());
    if (!error.empty()) {
      std::cerr << "torvex.exe did not start: " << error << '\n';
      return;
    }
    if (!pipe->accept([] { return launcher->ended(); })) {
      std::cerr << "the stand-in never connected:\n" << launcher->log() << '\n';
      return;
    }
    json ready = pipe->call({{"do", "wait"}, {"for", "ready"}});
    json state = pipe->call({{"do", "state"}});
    if (state.contains("parent")) window = reinterpret_cast<HWND>(static_cast<INT_PTR>(state["parent"].get<int64_t>()));
  }
  static void TearDownTestSuite() {
    if (launcher && launcher->child && !launcher->ended()) launcher->child->kill();
    if (launcher) launcher->wait();
    delete launcher;
    delete pipe;
    delete folder;
  }
  void SetUp() override { ASSERT_NE(window, nullptr) << "no window (see the suite's set-up output)"; }

  static json state() { return pipe->call({{"do", "state"}}); }
  // A web message from the page in the page script's form, and the answer posted back.
  static std::string ask(const std::string& message, const std::string& source = std::string(kApp) + "/index.html") {
    std::string id = std::to_string(next_id++);
    json sent = pipe->call({{"do", "message"}, {"source", source}, {"text", id + "|" + message}});
    if (!sent.value("raised", false)) return "not raised: " + sent.dump();
    json reply = pipe->call({{"do", "wait"}, {"for", "post"}, {"text", id + "|"}});
    if (reply.value("as", "") != "string") return "answer not posted as a string: " + reply.dump();
    return reply["text"].get<std::string>().substr(id.size() + 1);
  }
};

TEST_F(WebView2Shell, OpensTheAppPageWithItsPolicyAndSettings) {
  json s = state();
  ASSERT_EQ(s["navigations"], json::array({std::string(kApp) + "/index.html"}));
  const json& first = s["navigated"][0];
  EXPECT_FALSE(first["cancelled"].get<bool>());
  EXPECT_TRUE(first["success"].get<bool>()) << first.dump().substr(0, 400);
  const json& response = first["response"];
  ASSERT_TRUE(response.is_object()) << first.dump();
  EXPECT_EQ(response["status"], 200);
  EXPECT_EQ(response["reason"], "OK");
  auto page = load_page("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(response["body_hex"].get<std::string>(), hex(page->body));
  EXPECT_EQ(header(response, "Content-Type"), page->mime);
  ShellOrigins origins;
  origins.assets = {kAsset};
  EXPECT_EQ(header(response, "Content-Security-Policy"), build_csp(Config{}, origins));

  // The page bridge runs in every new document (the first one too), with the web message
  // transport.
  ASSERT_EQ(s["document_scripts"].size(), 1u);
  EXPECT_EQ(s["documents"][0]["scripts"], 1);
  std::string bridge = s["document_scripts"][0];
  EXPECT_NE(bridge.find("window.chrome && window.chrome.webview"), std::string::npos);
  EXPECT_NE(bridge.find("__TVX_HOST__"), std::string::npos);
  EXPECT_EQ(bridge.find("/*TVX_PAGE_CONFIG*/{}"), std::string::npos) << "page settings not filled in";

  for (auto [flag, on] : std::vector<std::pair<const char*, bool>>{{"AreDevToolsEnabled", false},
                                                                    {"AreDefaultContextMenusEnabled", false},
                                                                    {"IsStatusBarEnabled", false},
                                                                    {"IsZoomControlEnabled", false},
                                                                    {"AreBrowserAcceleratorKeysEnabled", false},
                                                                    {"IsScriptEnabled", true},
                                                                    {"IsWebMessageEnabled", true}})
    EXPECT_EQ(s["settings"][flag], on) << flag;

  std::string data = s["user_data_folder"];
  EXPECT_NE(data.find("\\com.quillon.torvex\\WebView2"), std::string::npos) << data;
  auto local = platform::known_folders().local_app_data;
  ASSERT_TRUE(local);
  EXPECT_EQ(data.rfind(platform::win::path_text(*local), 0), 0u) << data;
  EXPECT_EQ(s.value("faults", json::array()), json::array());
}

TEST_F(WebView2Shell, AnswersRequestsFromThePageTableAndTheAssetScope) {
  // A file in the asset scope, and one beside it outside the scope.
  fs::path data = *platform::known_folders().roaming_app_data / L"com.quillon.torvex";
  fs::create_directories(data / L"live");
  for (auto [name, text] : {std::pair<std::string, std::string>{"ping.txt", "pong"}, {"เสียง ดัง.txt", "ดัง"}}) {
    platform::win::Handle h(CreateFileW((data / L"live" / platform::win::to_path(name)).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  }
  auto script = load_page("/main.js");
  ASSERT_TRUE(script);
  const std::string csp = [] {
    ShellOrigins origins;
    origins.assets = {kAsset};
    return build_csp(Config{}, origins);
  }();
  struct Case {
    std::string uri;
    bool filtered;
    int status;
    std::optional<std::string> body;  // expected body, when it matters
    bool policy;                      // carries the pages' policy header
    bool cors;                        // lets the app origin read it
  };
  const std::vector<Case> cases = {
      {std::string(kApp) + "/main.js", true, 200, script->body, true, false},
      {std::string(kApp) + "/main.js?v=2#top", true, 200, script->body, true, false},
      {std::string(kApp) + "/", true, 200, load_page("/index.html")->body, true, false},
      {std::string(kApp) + "/no-such-page.html", true, 404, std::nullopt, true, false},
      {std::string(kAsset) + "/live/ping.txt", true, 200, "pong", false, true},
      {std::string(kAsset) + "/live/%E0%B9%80%E0%B8%AA%E0%B8%B5%E0%B8%A2%E0%B8%87%20%E0%B8%94%E0%B8%B1%E0%B8%87.txt", true,
       200, "ดัง", false, true},
      {std::string(kAsset) + "/live/missing.txt", true, 404, std::nullopt, false, true},
      {std::string(kAsset) + "/live/../config.json", true, 403, std::nullopt, false, true},
      {"https://example.com/app.js", false, 0, std::nullopt, false, false},
      {"https://app.tvx.invalid.example.com/index.html", false, 0, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    json answer = pipe->call({{"do", "request"}, {"uri", c.uri}});
    ASSERT_EQ(answer.value("filtered", !c.filtered), c.filtered) << answer.dump().substr(0, 300);
    const json& response = answer["response"];
    if (!c.filtered) {
      EXPECT_TRUE(response.is_null());
      continue;
    }
    ASSERT_TRUE(response.is_object()) << "the shell gave no response";
    EXPECT_EQ(response["status"], c.status);
    if (c.body) {
      EXPECT_EQ(response["body_hex"].get<std::string>(), hex(*c.body));
    }
    EXPECT_EQ(header(response, "Content-Security-Policy"), c.policy ? std::optional(csp) : std::nullopt);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), c.cors ? std::optional<std::string>(kApp) : std::nullopt);
    EXPECT_EQ(header(response, "Cache-Control"), "no-store");
  }
  EXPECT_EQ(state().value("faults", json::array()), json::array());
}

TEST_F(WebView2Shell, KeepsTheWindowOnTheAppAndRefusesNewWindows) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(kApp) + "/index.html#/settings", false},
      {"http://127.0.0.1:5173/", false},
      {"about:blank", false},
      {"https://example.com/", true},
      {"https://app.tvx.invalid.example.com/", true},
      {"http://127.0.0.1:80@example.com/", true},  // the host is example.com
      {"http://127.0.0.1:8080.example.com/", true},
      {"file:///C:/windows/win.ini", true},
      {"torvex://open?game=demo-game", true},
  };
  for (const auto& [uri, cancelled] : cases) {
    json answer = pipe->call({{"do", "navigate"}, {"uri", uri}});
    EXPECT_EQ(answer.value("cancelled", !cancelled), cancelled) << uri << ": " << answer.dump().substr(0, 200);
  }
  for (const char* uri : {"https://example.com/", "https://app.tvx.invalid/index.html"}) {
    json answer = pipe->call({{"do", "new-window"}, {"uri", uri}});
    EXPECT_TRUE(answer.value("handled", false)) << uri;
    EXPECT_FALSE(answer.value("popup_opened", true)) << uri;
  }
}

TEST_F(WebView2Shell, AnswersThePageBridgeFromTheAppOriginOnly) {
  EXPECT_EQ(ask(R"(c{"n":"app_version","a":{}})"), "o\"" + std::string(app::kVersion) + "\"");
  std::string unknown = ask(R"(c{"n":"no_such_command","a":{}})");
  EXPECT_EQ(unknown.substr(0, 1), "e") << unknown;
  EXPECT_EQ(ask("c{not json"), "ebad request");
  // Commands that answer from the task pool: their answers come back through the window's thread.
  EXPECT_EQ(ask(R"(c{"n":"tvx_has_session"})"), "ofalse");
  EXPECT_EQ(ask(R"(c{"n":"games_local","a":{"games":[]}})"), "o[]");
  EXPECT_EQ(ask(R"(c{"n":"games_local","a":{"games":5}})").substr(0, 1), "e");
  EXPECT_EQ(ask("wisMaximized"), "ofalse");

  // A frame from elsewhere is not answered and runs nothing: its id never comes back, not
  // even after an answer to a later message of the app (answers keep their order).
  for (std::string source : {"https://example.com/", "https://app.tvx.invalid.example.com/index.html", "about:blank"}) {
    std::string id = std::to_string(next_id++);
    json sent = pipe->call({{"do", "message"}, {"source", source}, {"text", id + R"(|c{"n":"app_version"})"}});
    EXPECT_TRUE(sent.value("raised", false));
    EXPECT_EQ(sent.value("posted_while_handled", 1), 0);
    EXPECT_EQ(ask(R"(c{"n":"app_version"})").substr(0, 1), "o");
    for (auto& p : state()["posted"]) EXPECT_NE(p["text"].get<std::string>().rfind(id + "|", 0), 0u) << source;
  }
  // A message that is not a string (the page script only sends strings) is not answered.
  json sent = pipe->call({{"do", "message"}, {"json", {{"n", "app_version"}}}});
  EXPECT_EQ(sent.value("posted_while_handled", 1), 0);
  EXPECT_EQ(state().value("faults", json::array()), json::array());
}

TEST_F(WebView2Shell, ReloadsThePagesWhenTheirProcessEndsOrHangs) {
  // COREWEBVIEW2_PROCESS_FAILED_KIND's values.
  enum Kind { kRendererExited = 1, kRendererUnresponsive = 2, kGpuExited = 6 };
  const std::vector<std::pair<Kind, bool>> cases = {
      {kRendererExited, true},
      {kRendererUnresponsive, true},
      {kGpuExited, false},  // the browser starts another itself
  };
  for (auto [kind, reloads] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    json before = state();
    size_t navigations = before["navigated"].size();
    ASSERT_TRUE(pipe->call({{"do", "process-failed"}, {"kind", static_cast<int>(kind)}}).value("raised", false));
    json after = state();
    EXPECT_EQ(after.value("reloads", 0) - before.value("reloads", 0), reloads ? 1 : 0);
    if (!reloads) continue;
    json again = pipe->call({{"do", "wait"}, {"for", "navigations"}, {"count", navigations + 1}});
    EXPECT_EQ(again.value("uri", "").rfind(std::string(kApp) + "/index.html", 0), 0u) << again.value("uri", "");
    EXPECT_TRUE(again.value("success", false)) << again.dump().substr(0, 300);
  }
  // The reloaded page has its bridge and is answered.
  EXPECT_EQ(ask(R"(c{"n":"app_version"})"), "o\"" + std::string(app::kVersion) + "\"");

  // The browser process itself ends: a new environment and web view in the same window, the
  // app page loaded again, with its bridge.
  json before = state();
  ASSERT_TRUE(pipe->call({{"do", "process-failed"}, {"kind", 0}}).value("raised", false));
  json again = pipe->call({{"do", "wait"}, {"for", "navigations"}, {"count", before["navigated"].size() + 1}});
  EXPECT_EQ(again.value("uri", ""), std::string(kApp) + "/index.html");
  EXPECT_TRUE(again.value("success", false)) << again.dump().substr(0, 300);
  json after = state();
  EXPECT_EQ(after["environments"], before.value("environments", 0) + 1);
  EXPECT_EQ(after["parent"], before["parent"]);
  EXPECT_EQ(after["document_scripts"].size(), before["document_scripts"].size() + 1);
  EXPECT_EQ(after["bounds"], before["bounds"]);
  EXPECT_EQ(ask(R"(c{"n":"app_version"})"), "o\"" + std::string(app::kVersion) + "\"");
  EXPECT_EQ(after.value("faults", json::array()), json::array());
}

TEST_F(WebView2Shell, FramelessWindowOperationsByTheBridge) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, launcher->child->pid());
  EXPECT_EQ(GetAncestor(window, GA_ROOT), window);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  for (LONG bit : {WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) EXPECT_TRUE(style & bit) << bit;

  // No system frame: the client area is the whole window; the page leaves a resize strip.
  RECT outer;
  GetWindowRect(window, &outer);
  RECT client = client_on_screen(window);
  EXPECT_TRUE(same(client, outer)) << text_of(client) << " vs " << text_of(outer);
  RECT bounds = rect_of(state()["bounds"]);
  RECT inner{6, 6, client.right - client.left - 6, client.bottom - client.top - 6};
  EXPECT_TRUE(same(bounds, inner)) << text_of(bounds);
  LONG cx = (outer.left + outer.right) / 2, cy = (outer.top + outer.bottom) / 2;
  const std::vector<std::tuple<LONG, LONG, LRESULT>> hits = {
      {outer.left + 2, cy, HTLEFT},          {outer.right - 2, cy, HTRIGHT},
      {cx, outer.top + 2, HTTOP},            {cx, outer.bottom - 2, HTBOTTOM},
      {outer.left + 2, outer.top + 2, HTTOPLEFT}, {outer.right - 2, outer.bottom - 2, HTBOTTOMRIGHT},
      {cx, cy, HTCLIENT},
  };
  for (auto [x, y, expected] : hits)
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)), expected) << x << "," << y;

  // The page's title bar pressed: the window follows the pointer until the button is released.
  auto mouse = [](DWORD flags, LONG x = 0, LONG y = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
      in.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
      in.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    return SendInput(1, &in, sizeof in) == 1;
  };
  auto in_move_loop = [&] {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) && (gui.flags & GUI_INMOVESIZE);
  };
  POINT grab{cx, outer.top + 20};
  ASSERT_TRUE(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, grab.x, grab.y));
  ASSERT_TRUE(mouse(MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(eventually([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
  EXPECT_EQ(ask("wstartDrag"), "onull");
  EXPECT_TRUE(eventually(in_move_loop));
  ASSERT_TRUE(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, grab.x - 40, grab.y + 30));
  ASSERT_TRUE(mouse(MOUSEEVENTF_LEFTUP));
  EXPECT_TRUE(eventually([&] { return !in_move_loop(); }));
  RECT moved;
  EXPECT_TRUE(eventually([&] {
    GetWindowRect(window, &moved);
    return moved.left != outer.left || moved.top != outer.top;
  }));
  EXPECT_TRUE(same(moved, RECT{outer.left - 40, outer.top + 30, outer.right - 40, outer.bottom + 30}))
      << text_of(moved) << " from " << text_of(outer);
  outer = moved;

  // Maximized: the page fills the work area exactly, and is told its new size.
  EXPECT_EQ(ask("wtoggleMaximize"), "onull");
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_EQ(ask("wisMaximized"), "otrue");
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  client = client_on_screen(window);
  EXPECT_TRUE(same(client, monitor.rcWork)) << text_of(client) << " vs " << text_of(monitor.rcWork);
  bounds = rect_of(state()["bounds"]);
  EXPECT_TRUE(same(bounds, RECT{0, 0, client.right - client.left, client.bottom - client.top})) << text_of(bounds);
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(client.left + 1, cy)), HTCLIENT);
  std::string size = json{{"width", client.right - client.left}, {"height", client.bottom - client.top}}.dump();
  json resized = pipe->call({{"do", "wait"}, {"for", "script"}, {"text", "__resized(" + size}});
  EXPECT_TRUE(resized.contains("script")) << resized.dump();

  EXPECT_EQ(ask("wtoggleMaximize"), "onull");
  EXPECT_FALSE(IsZoomed(window));
  GetWindowRect(window, &client);
  EXPECT_TRUE(same(client, outer)) << text_of(client) << " vs " << text_of(outer);

  EXPECT_EQ(ask("wminimize"), "onull");
  EXPECT_TRUE(IsIconic(window));
  // No button is down here: nothing to drag, and the window must not sit in a move loop
  // waiting for a release (the next answer comes after anything the operation posted).
  EXPECT_EQ(ask("wstartDrag"), "onull");
  EXPECT_EQ(ask("wnoSuchOperation"), "ebad request");
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui));
  EXPECT_FALSE(gui.flags & GUI_INMOVESIZE);
}

TEST_F(WebView2Shell, SecondStartBringsTheWindowBackWithItsLink) {
  ASSERT_TRUE(IsIconic(window)) << "left minimized by the case before";
  int focus_before = state().value("focus_moves", 0);
  Launch second;
  ASSERT_EQ(second.start(program(), {"torvex://open?game=demo-game"}, env()), "");
  EXPECT_EQ(second.wait(), 0) << second.log();
  json emitted = pipe->call({{"do", "wait"}, {"for", "script"}, {"text", "\"tvx://deep-link\""}});
  EXPECT_TRUE(emitted.contains("script")) << emitted.dump();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_GT(state().value("focus_moves", 0), focus_before);
  EXPECT_EQ(ask(R"(c{"n":"deep_link_take"})"), R"(o{"action":"open","game":"demo-game"})");
}

TEST_F(WebView2Shell, CloseEndsTheProgramAndLetsGoOfEveryObject) {
  EXPECT_EQ(ask("wclose"), "onull");
  EXPECT_EQ(launcher->wait(), 0) << launcher->log();
  auto text = wait_for_file(end_record());
  ASSERT_TRUE(text);
  json end = json::parse(*text, nullptr, false);
  EXPECT_TRUE(end.value("closed", false)) << *text;
  EXPECT_EQ(end["objects"], json::array()) << "still referenced";
  EXPECT_EQ(end["faults"], json::array());
  EXPECT_EQ(end["unimplemented"], json::array());
  EXPECT_EQ(end["after_close"], json::array()) << "used after it was closed";
  // The pages still hear about the exit before the window goes.
  bool told = false;
  for (auto& script : end["executed"]) told = told || script.get<std::string>().find("\"tvx://exit\"") != std::string::npos;
  EXPECT_TRUE(told);
}

// After the suite above (its launcher would take these starts over as second starts).
TEST(WebView2ShellStartFailure, SaysSoInsteadOfAnEmptyWindowAndEnds) {
  for (const char* step : {"environment", "controller"}) {
    SCOPED_TRACE(step);
    TempFolder folder;
    fs::copy_file(build_path_from_env("TVX_LAUNCHER"), folder / "torvex.exe");
    fs::copy_file(build_path_from_env("TVX_FAKE_WEBVIEW2_LOADER"), folder / "WebView2Loader.dll");
    Launch launch;
    ASSERT_EQ(launch.start(folder / "torvex.exe", {}, {{"TVX_FAKE_WEBVIEW2_FAIL", step}}), "");
    Box box;
    ASSERT_TRUE(eventually([&] { return (box = find_box(launch.child->pid())).window || launch.ended(); }));
    ASSERT_NE(box.window, nullptr) << "ended without a message: " << launch.log();
    EXPECT_NE(box.text.find("WebView2 Runtime"), std::string::npos) << box.text;
    HWND empty = FindWindowW(L"TorvexWindow", nullptr);
    EXPECT_TRUE(!empty || !IsWindowVisible(empty)) << "an empty window stays behind the message";
    PostMessageW(box.window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(launch.wait(), 3) << launch.log();
    EXPECT_NE(launch.log().find("failed (0x"), std::string::npos) << launch.log();
  }
}

// A scaled screen smaller than the window's design size (150 % on 1280 x 800 here; 125 % on a
// 1366 x 768 laptop is the same case): the window, and the smallest it can be made, still fit
// the work area, so the page's own title bar and its buttons stay on the screen. Run alone in a
// prefix of its own (Wine keeps the scale its first window found).
TEST(WebView2ShellScaledScreen, TheWindowFitsTheWorkArea) {
  ASSERT_EQ(run("reg", {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"}), 0);
  TempFolder folder;
  fs::copy_file(build_path_from_env("TVX_LAUNCHER"), folder / "torvex.exe");
  fs::copy_file(build_path_from_env("TVX_FAKE_WEBVIEW2_LOADER"), folder / "WebView2Loader.dll");
  Launch launch;
  ASSERT_EQ(launch.start(folder / "torvex.exe", {}, {}), "");
  HWND window = nullptr;
  ASSERT_TRUE(eventually([&] {
    window = FindWindowW(L"TorvexWindow", nullptr);
    return (window && IsWindowVisible(window)) || launch.ended();
  }));
  ASSERT_FALSE(launch.ended()) << launch.log();
  EXPECT_EQ(GetDpiForWindow(window), 144u) << "the scale did not take";
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  auto inside = [&](const RECT& r) {
    return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
  };
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_TRUE(inside(r)) << text_of(r) << " in " << text_of(work);
  // Made as small as it goes: no larger than the work area either.
  SetWindowPos(window, nullptr, work.left, work.top, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(window, &r);
  EXPECT_TRUE(inside(r)) << text_of(r) << " in " << text_of(work);
  EXPECT_GT(r.right - r.left, 10);
  // The resize strip grows with the scale (6 px at 96 dpi, 9 here).
  LONG cy = (r.top + r.bottom) / 2;
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(r.left + 7, cy)), HTLEFT);
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(r.left + 10, cy)), HTCLIENT);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(launch.wait(), 0) << launch.log();
  run("reg", {"delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
}

}  // namespace
}  // namespace tvx::wine_test
