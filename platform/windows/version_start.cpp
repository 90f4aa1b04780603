#include "platform/version_start.h"

#include "platform/windows/win.h"

#include <shellapi.h>

#include <map>
#include <mutex>

#include "platform/windows/spawn.h"

namespace tvx::platform {
namespace {

// The children started here, by pid: Windows waits on a handle, not on an id.
std::mutex g_mutex;
std::map<int, win::Handle> g_children;

HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == INVALID_HANDLE_VALUE || !h) return nullptr;
  if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return nullptr;
  return h;
}

BOOL WINAPI pass_on_console_end(DWORD) {
  // The version shares our console and gets the same event; we stay to collect its exit code.
  return TRUE;
}

}  // namespace

std::variant<int, StartError> start_version(const StartSpec& spec) {
  win::SpawnOptions options;
  options.no_window = false;
  options.working_folder = spec.working_folder;
  options.extra_env = spec.env;
  // The version keeps our standard streams: a start from a console still shows its output.
  options.std_in = inheritable(STD_INPUT_HANDLE);
  options.std_out = inheritable(STD_OUTPUT_HANDLE);
  options.std_err = inheritable(STD_ERROR_HANDLE);
  // A missing DLL ends the version with a status we see, not with a system message box that
  // waits for the user while the entry point waits for the version (the child inherits the mode).
  UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  auto child = win::spawn_process(win::path_text(spec.program), spec.args, options);
  SetErrorMode(before);
  if (child.error) return StartError{static_cast<int>(child.error), win::error_text(child.error)};
  int pid = static_cast<int>(child.pid);
  std::lock_guard lock(g_mutex);
  g_children[pid] = std::move(child.process);
  return pid;
}

std::optional<int> wait_version(int pid, std::chrono::milliseconds limit) {
  HANDLE process = nullptr;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return -1;
    process = it->second.get();
  }
  DWORD wait = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  if (wait == WAIT_TIMEOUT) return std::nullopt;
  DWORD code = 0;
  if (wait != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) code = static_cast<DWORD>(-1);
  std::lock_guard lock(g_mutex);
  g_children.erase(pid);
  return static_cast<int>(code);
}

// Ctrl+C and a closed console reach every process on the console, the version too; the entry
// point only must not end before it, so that its exit code is the one its starter sees.
void forward_end_signals(int) { SetConsoleCtrlHandler(pass_on_console_end, TRUE); }

std::vector<std::string> own_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(list[i]));
  LocalFree(list);
  return out;
}

}  // namespace tvx::platform
