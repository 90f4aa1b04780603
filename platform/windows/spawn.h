#pragma once
// The one way this layer starts a child process on Windows (not part of the platform API).
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/win.h"

namespace tvx::platform::win {

struct SpawnOptions {
  bool search_path = false;  // look the program up on PATH (tools), or run it as given (games)
  bool no_window = true;     // a console program gets no console window
  bool new_group = false;    // its own process group, so our console's Ctrl+C never reaches it
  bool suspended = false;    // started suspended (to be put into a job first)
  bool outlive_job = false;  // leaves a job we may be in (games must outlive the launcher)
  std::optional<std::filesystem::path> working_folder;
  // Its standard streams (inheritable handles); the NUL device where null.
  HANDLE std_in = nullptr, std_out = nullptr, std_err = nullptr;
  std::vector<std::pair<std::string, std::string>> extra_env;  // set over our environment
};

struct Spawned {
  Handle process;
  Handle thread;
  DWORD pid = 0;
  DWORD error = 0;  // GetLastError's code when it did not start
};

// An argument vector, never a shell string: the command line is written by the rules the
// child's parser reads back. Only the given stream handles are inherited.
Spawned spawn_process(const std::string& program, const std::vector<std::string>& args,
                      const SpawnOptions& options);

// Waits for the process and gives its exit code.
DWORD wait_exit(HANDLE process);

}  // namespace tvx::platform::win
