#include "platform/program_folders.h"

#include <csignal>

#include "platform/atomic_file.h"
#include "platform/windows/spawn.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;

// `current` is a small text file naming the version folder ("versions\1.2.0"), replaced whole
// by one rename. A folder link would need developer mode or an administrator on Windows, and
// the program folder is per user and installed without either.
std::optional<std::string> switch_link(const fs::path& link, const fs::path& target) {
  return write_private_file_atomically(link, win::path_text(target.lexically_normal()));
}

std::optional<fs::path> read_link(const fs::path& link) {
  auto text = read_small_file(link, 1024);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return win::to_path(*text);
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
