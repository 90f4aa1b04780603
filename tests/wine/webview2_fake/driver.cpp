// The loader's exports, the record, and the pipe the test drives the double through:
//   TVX_FAKE_WEBVIEW2_PIPE  a pipe the test serves; one JSON command per line, one answer each
//   TVX_FAKE_WEBVIEW2_END   a file written as the process ends: objects still referenced, faults
//   TVX_FAKE_WEBVIEW2_FAIL  "environment" or "controller": that creation completes with an error
//                           (a user data folder that cannot be written; a browser process that
//                           ended while the web view was being made)
// Commands: {"do":"state"}; {"do":"wait","for":"ready"|"navigations"|"post"|"script",...}
// (answered once the first navigation has completed / "count" navigations have / the shell
// posted a message beginning with "text" / ran a script containing it); and the page's and the
// browser's acts of objects.cpp (request, navigate, new-window, message, process-failed).
#include <atomic>
#include <thread>

#include "fake_runtime.h"

namespace fakewv {
namespace {

// Message number of the sink window for a posted task; lParam carries a heap-allocated
// std::function.
constexpr UINT kRun = WM_APP + 7;

// No lock guards these fields. Pipe commands and completions are moved to the UI thread by post,
// so the record and the waits are worked on there.
struct State {
  json record = json::object();
  std::vector<Base*> objects;
  DWORD ui_thread = 0;
  HWND sink = nullptr;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // Each entry is a "wait" command with the function that answers it; it stays until satisfied
  // finds a match.
  std::vector<std::pair<json, std::function<void(json)>>> waits;
};
State& state() {
  static State* s = new State;  // never freed: read while the process ends
  return *s;
}

std::optional<std::string> env(const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  // With a buffer too small the call returns the size it needs, so 2048 or more means nothing
  // usable was copied. Such a value and an empty one both count as not set.
  if (n == 0 || n >= 2048) return std::nullopt;
  return narrow(std::wstring_view(buffer, n));
}

LRESULT CALLBACK sink_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRun) {
    // Takes back the ownership that post gave up, so the task is freed after it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
    (*task)();
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Makes one overlapped transfer look blocking. The pipe is opened overlapped so that the reader
// thread can sit in a read while the UI thread writes an answer; each call has its own event, so
// neither wakes on the other's completion.
bool io(HANDLE pipe, bool writing, void* data, DWORD size, DWORD* done) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = writing ? WriteFile(pipe, data, size, nullptr, &o) : ReadFile(pipe, data, size, nullptr, &o);
  bool result = (ok || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &o, done, TRUE);
  CloseHandle(o.hEvent);
  return result;
}

void send(const json& answer) {
  HANDLE pipe = state().pipe;
  if (pipe == INVALID_HANDLE_VALUE) return;
  // Newlines inside strings are escaped by dump, so the one added here is the only one and ends
  // the answer. The replace handler keeps text with broken UTF-8 from throwing.
  std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  DWORD done = 0;
  if (!io(pipe, true, line.data(), static_cast<DWORD>(line.size()), &done)) fault("the test's pipe failed");
}

// Gives the answer for a wait whose condition holds by now, else nothing. "ready" answers with the
// first navigation, "navigations" with the latest once there are at least "count" of them (1 if
// not given).
std::optional<json> satisfied(const json& wait) {
  std::string what = wait.value("for", ""), text = wait.value("text", "");
  json& r = state().record;
  if (what == "ready" && r.contains("navigated") && !r["navigated"].empty()) return r["navigated"][0];
  if (what == "navigations" && r.contains("navigated") && r["navigated"].size() >= wait.value("count", 1u))
    return r["navigated"].back();
  // rfind from position 0 can match only at the start, so this is a prefix test; the earliest
  // matching message is the answer.
  if (what == "post" && r.contains("posted"))
    for (auto& p : r["posted"])
      if (p["text"].get<std::string>().rfind(text, 0) == 0) return p;
  if (what == "script" && r.contains("executed"))
    for (auto& s : r["executed"])
      if (s.get<std::string>().find(text) != std::string::npos) return json{{"script", s}};
  return std::nullopt;
}

void handle(const std::string& line) {
  // Parsing without exceptions turns a malformed line into a value that is no object, which ends
  // in the "not a command" answer below.
  json command = json::parse(line, nullptr, false);
  std::string what = command.is_object() ? command.value("do", "") : "";
  if (what == "state") {
    send(state().record);
  } else if (what == "wait") {
    // Queued first and checked at once, so a condition that already holds is answered without
    // waiting for a further change.
    state().waits.emplace_back(command, send);
    notify_changed();
  } else if (command.is_object()) {
    raise_and_answer(command, send);
  } else {
    send(json{{"error", "not a command"}});
  }
}

// Runs on its own thread until the pipe fails or closes. A read may end in the middle of a command
// or hold several, so bytes gather in pending: after "a\nb" the line "a" is handled and "b" waits
// for its newline.
void read_commands(HANDLE pipe) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (io(pipe, false, buffer, sizeof buffer, &got) && got > 0) {
    pending.append(buffer, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      post([line] { handle(line); });
    }
  }
}

void connect_test() {
  auto name = env(L"TVX_FAKE_WEBVIEW2_PIPE");
  if (!name) return;
  HANDLE pipe = CreateFileW(wide(*name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return;
  // Stored before the reader starts, because send needs it for the answer to the first command.
  state().pipe = pipe;
  std::thread(read_commands, pipe).detach();
}

void write_end_record() {
  auto file = env(L"TVX_FAKE_WEBVIEW2_END");
  if (!file) return;
  json& r = state().record;
  // Lists in the record come into being with their first entry, hence a default for each one that
  // was never written.
  json end{{"objects", live_objects()},
           {"faults", r.value("faults", json::array())},
           {"unimplemented", r.value("unimplemented", json::array())},
           {"closed", r.value("closed", false)},
           {"executed", r.value("executed", json::array())},
           {"after_close", r.value("after_close", json::array())}};
  std::string text = end.dump(-1, ' ', false, json::error_handler_t::replace);
  // Written under another name and then renamed, so whoever waits for the target does not find it
  // half written.
  std::wstring target = wide(*file), temp = target + L".part";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(h);
  MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

std::string narrow(std::wstring_view text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  // Otherwise the first call measures and the second one fills.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

LPWSTR co_text(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return out;
}

json& record() { return state().record; }
// Compares two optionals: with the variable not set the left side is empty and matches no step.
bool fails(const char* step) { return env(L"TVX_FAKE_WEBVIEW2_FAIL") == std::optional<std::string>(step); }
void fault(const std::string& text) { state().record["faults"].push_back(text); }
void unimplemented(const char* interface_name) {
  state().record["unimplemented"].push_back(interface_name);
}
bool on_ui_thread() { return GetCurrentThreadId() == state().ui_thread; }

// Makes the calling thread the UI thread. The message-only window must be created on it, since a
// window's messages are delivered to the thread that made it, and must exist before connect_test,
// whose reader posts to it.
void set_ui_thread() {
  State& s = state();
  s.ui_thread = GetCurrentThreadId();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = sink_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TvxFakeWebViewSink";
  RegisterClassExW(&wc);
  s.sink = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  connect_test();
}

void post(std::function<void()> task) {
  auto* t = new std::function<void()>(std::move(task));
  // The message owns the task only if posting succeeded; without a sink or on failure it is
  // dropped and freed here.
  if (!state().sink || !PostMessageW(state().sink, kRun, 0, reinterpret_cast<LPARAM>(t))) delete t;
}

void notify_changed() {
  auto& waits = state().waits;
  for (size_t i = 0; i < waits.size();) {
    if (auto found = satisfied(waits[i].first)) {
      auto answer = std::move(waits[i].second);
      // Removed before it is answered, and the index stays put because the next wait has moved
      // into this place.
      waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
      answer(*found);
    } else {
      ++i;
    }
  }
}

bool usable(const void* self, const char* method) {
  auto* b = reinterpret_cast<const Base*>(self);
  // The count can still be read after the last release because the double keeps its objects
  // allocated; that is how a late call is told from a good one.
  if (b->refs <= 0) {
    fault(std::string(method) + " called on a " + b->kind + " after its last release");
    return false;
  }
  if (!on_ui_thread()) {
    fault(std::string(method) + " called on a " + b->kind + " from a thread other than the UI thread");
    return false;
  }
  return true;
}

void track(Base* object) { state().objects.push_back(object); }

json live_objects() {
  json out = json::array();
  // A negative count is listed too, so one release too many shows as well as one too few.
  for (Base* b : state().objects)
    if (b->refs != 0) out.push_back({{"kind", b->kind}, {"refs", b->refs}});
  return out;
}

}  // namespace fakewv

using namespace fakewv;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  if (!version) return E_POINTER;
  record()["asked_version_with_folder"] = browser_folder != nullptr;
  *version = co_text(L"131.0.2903.40");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (!done) return E_POINTER;
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (FAILED(CoGetApartmentType(&type, &qualifier)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
    fault("the environment was asked for outside a single-threaded apartment");
    return RPC_E_CHANGED_MODE;
  }
  // The first call decides which thread is the UI thread; later calls must come from the same one.
  if (!state().ui_thread) {
    set_ui_thread();
  } else if (!on_ui_thread()) {
    fault("a later environment was asked for from another thread");
    return RPC_E_WRONG_THREAD;
  }
  json& r = record();
  r["environments"] = r.value("environments", 0) + 1;
  r["browser_folder"] = browser_folder ? json(narrow(browser_folder)) : json(nullptr);
  r["user_data_folder"] = user_data_folder ? json(narrow(user_data_folder)) : json(nullptr);
  r["options"] = options != nullptr;
  // The handler is called after this function has returned, so it needs a reference until then;
  // both ways through the task release it.
  add_ref(done);
  std::wstring folder = user_data_folder ? user_data_folder : L"";
  // Completed later, from the message loop of the thread that asked.
  post([done, folder] {
    if (fails("environment")) {
      done->lpVtbl->Invoke(done, E_ACCESSDENIED, nullptr);
      release(done);
      return;
    }
    ICoreWebView2Environment* environment = new_environment(folder);
    done->lpVtbl->Invoke(done, S_OK, environment);
    release(environment);  // the call's reference; the caller keeps its own
    release(done);
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Detach is the last chance to see the reference counts, after the shell has let go of what it
  // will.
  if (reason == DLL_PROCESS_DETACH) write_end_record();
  return TRUE;
}
