#include "platform/program_folders.h"

#include <csignal>

#include "platform/windows/spawn.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;

std::optional<std::string> switch_link(const fs::path& link, const fs::path& target) {
  fs::path temp = link;
  temp += L".new-" + std::to_wstring(GetCurrentProcessId());
  DeleteFileW(temp.c_str());
  RemoveDirectoryW(temp.c_str());
  // A folder link, created without elevation where developer mode allows it.
  DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(temp.c_str(), target.c_str(), flags) &&
      !CreateSymbolicLinkW(temp.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
    return win::last_error_text();
  if (!MoveFileExW(temp.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::string why = win::last_error_text();
    RemoveDirectoryW(temp.c_str());
    return why;
  }
  return std::nullopt;
}


int own_pid() { return static_cast<int>(GetCurrentProcessId()); }

bool process_running(int pid) {
  if (pid <= 0) return false;
  win::Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The shells stop on SIGTERM (the C runtime's signal, which Asio's signal sets use here too).
void request_own_exit() { std::raise(SIGTERM); }

// Windows has no exec: the program runs as a child with our standard streams, and we end with
// its exit code.
std::string replace_process(const fs::path& program, const std::vector<std::string>& args) {
  win::SpawnOptions options;
  options.no_window = false;
  options.std_in = GetStdHandle(STD_INPUT_HANDLE);
  options.std_out = GetStdHandle(STD_OUTPUT_HANDLE);
  options.std_err = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {options.std_in, options.std_out, options.std_err})
    if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  auto child = win::spawn_process(win::path_text(program), args, options);
  if (child.error) return win::error_text(child.error);
  ExitProcess(win::wait_exit(child.process.get()));
}

const char* package_platform() { return "windows-x86_64"; }

}  // namespace tvx::platform
