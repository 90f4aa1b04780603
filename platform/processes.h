#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx::platform {

struct ProcessEntry {
  int pid = 0;
  std::string exe;  // full path of the program the process runs
};

// Every process whose executable path this user can read, in the system's order.
std::vector<ProcessEntry> list_processes();

struct StartSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program itself; passed as separate arguments
  std::optional<std::filesystem::path> working_folder;
  std::vector<std::pair<std::string, std::string>> env = {};  // added to the environment
};

// Why a program could not be started: the system's error number and its text.
struct StartError {
  int code = 0;
  std::string text;
  bool not_found() const;      // the file or a folder on its path does not exist
  bool access_denied() const;  // the system refused to run it
  bool blocked_by_antivirus() const;  // a virus scanner found or removed the file (Windows)
};

struct RunResult {
  std::optional<StartError> error;  // set when the program did not start
  int exit_code = 0;                // the exit status, or 128 + signal when it was killed
};

// Starts a program (no shell, no PATH lookup) with standard input and output on /dev/null
// and waits for it to exit.
RunResult run_and_wait(const StartSpec& spec);

// Starts a program in its own session and returns at once; the host keeps no handle (the
// child is reaped in the background so it never lingers as a zombie).
std::optional<StartError> start_detached(const StartSpec& spec);

// Asks a process to close (the polite request a window manager or session sends).
void request_close(int pid);
// Ends a process and every process below it at once.
void kill_tree(int pid);

}  // namespace tvx::platform
