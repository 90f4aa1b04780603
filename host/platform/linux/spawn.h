#pragma once
// The one way this layer starts a child process (Linux only; not part of the platform API).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform::linux_detail {

struct SpawnOptions {
  bool search_path = false;   // look argv[0] up on PATH (tools), or run it as given (games)
  bool new_session = false;   // detach from our session so it outlives the launcher
  std::optional<std::filesystem::path> working_folder;
  int stdout_fd = -1;         // where its standard output goes; /dev/null when -1
};

struct Spawned {
  pid_t pid = -1;
  int error = 0;  // errno-style code when it did not start
};

// An argument vector, never a shell. Standard input and error are /dev/null; signal
// dispositions and mask are reset to the defaults.
Spawned spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);

// Waits for the child: its exit status, 128 + the signal when it was killed, -1 on error.
int wait_exit(pid_t pid);

// Reaps the child on a background thread so it never lingers as a zombie.
void reap_later(pid_t pid);

}  // namespace tvx::platform::linux_detail
