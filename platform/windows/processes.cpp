#include "platform/processes.h"

#include "platform/windows/win.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>

#include "platform/windows/spawn.h"

namespace tvx::platform {
namespace {

// The codes a virus scanner leaves when it refuses a program or has removed it.
constexpr int kVirusInfected = 225, kVirusDeleted = 226;

StartError start_error(DWORD code) { return StartError{static_cast<int>(code), win::error_text(code)}; }

// Parent -> children of every process now running.
std::multimap<DWORD, DWORD> child_map() {
  std::multimap<DWORD, DWORD> children;
  win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return children;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e))
    if (e.th32ProcessID != 0 && e.th32ProcessID != e.th32ParentProcessID)
      children.emplace(e.th32ParentProcessID, e.th32ProcessID);
  return children;
}

BOOL CALLBACK close_windows_of(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid) && GetWindow(window, GW_OWNER) == nullptr)
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

bool StartError::not_found() const { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
bool StartError::access_denied() const { return code == ERROR_ACCESS_DENIED; }
bool StartError::blocked_by_antivirus() const {
  return code == kVirusInfected || code == kVirusDeleted;
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  std::wstring path(32768, L'\0');
  for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e)) {
    if (e.th32ProcessID == 0) continue;
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    if (!process) continue;
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size) || size == 0) continue;
    out.push_back(ProcessEntry{static_cast<int>(e.th32ProcessID), win::narrow(std::wstring_view(path.data(), size))});
  }
  return out;
}

RunResult run_and_wait(const StartSpec& spec) {
  RunResult result;
  win::SpawnOptions options;
  options.working_folder = spec.working_folder;
  options.extra_env = spec.env;
  auto s = win::spawn_process(win::path_text(spec.program), spec.args, options);
  if (s.error) {
    result.error = start_error(s.error);
    return result;
  }
  result.exit_code = static_cast<int>(win::wait_exit(s.process.get()));
  return result;
}

std::optional<StartError> start_detached(const StartSpec& spec) {
  // A game: its own windows, its own process group; we keep no handle.
  win::SpawnOptions options;
  options.no_window = false;
  options.new_group = true;
  options.outlive_job = true;
  options.working_folder = spec.working_folder;
  options.extra_env = spec.env;
  auto s = win::spawn_process(win::path_text(spec.program), spec.args, options);
  if (s.error) return start_error(s.error);
  return std::nullopt;
}

// What "taskkill /PID" does: ask the process's top-level windows to close.
void request_close(int pid) {
  if (pid > 0) EnumWindows(close_windows_of, static_cast<LPARAM>(pid));
}

// What "taskkill /PID /T /F" does: end the process and everything below it.
void kill_tree(int pid) {
  if (pid <= 0) return;
  auto children = child_map();
  std::vector<DWORD> tree{static_cast<DWORD>(pid)};
  for (size_t i = 0; i < tree.size() && tree.size() < 4096; ++i) {
    auto [lo, hi] = children.equal_range(tree[i]);
    for (auto it = lo; it != hi; ++it)
      if (std::find(tree.begin(), tree.end(), it->second) == tree.end()) tree.push_back(it->second);
  }
  // The root first, so it cannot start new children while the rest go.
  for (DWORD p : tree) {
    if (p == GetCurrentProcessId()) continue;
    win::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, p));
    if (process) TerminateProcess(process.get(), 1);
  }
}

}  // namespace tvx::platform
