#pragma once
// The one way this layer starts a child process (Linux only; not part of the platform API).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx::platform::linux_detail {

struct SpawnOptions {
  bool search_path = false;   // look argv[0] up on PATH (tools), or run it as given (games)
  bool new_session = false;   // detach from our session so it outlives the launcher
  std::optional<std::filesystem::path> working_folder;
  int stdout_fd = -1;         // where its standard output goes; /dev/null when -1
  int stdin_fd = -1;          // where its standard input comes from; /dev/null when -1
  int stderr_fd = -1;         // where its standard error goes; /dev/null when -1
  // Killed by the kernel when the launcher ends, even by SIGKILL (the parent-death signal is
  // tied to the thread that starts it: child_process.cpp starts them from a lasting thread).
  bool die_with_parent = false;
  bool new_process_group = false;  // leads a process group of its own
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to our environment
};

struct Spawned {
  pid_t pid = -1;
  int error = 0;  // errno-style code when it did not start
};

// An argument vector, never a shell. Standard streams are /dev/null unless given; signal
// dispositions and mask are reset to the defaults.
Spawned spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);

// Waits for the child: its exit status, 128 + the signal when it was killed, -1 on error.
int wait_exit(pid_t pid);

// Reaps the child on a background thread so it never lingers as a zombie.
void reap_later(pid_t pid);

}  // namespace tvx::platform::linux_detail
