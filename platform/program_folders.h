#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform {

// Facilities of the installed layout (versioned program folders behind one stable link).

// Points `link` at `target` (stored as given, so a relative target stays relative) by renaming
// a fresh link over the old one: a reader sees the old target or the new one, never neither.
// On Linux a symbolic link; on Windows a small text file naming the target (folder links need
// developer mode or an administrator there). Returns the system's error text on failure.
std::optional<std::string> switch_link(const std::filesystem::path& link,
                                       const std::filesystem::path& target);

// The target `switch_link` stored (the symbolic link's; on Windows the text file's), or
// nothing when there is none.
std::optional<std::filesystem::path> read_link(const std::filesystem::path& link);

int own_pid();
// Whether a process with this id exists (a zombie counts as ended).
bool process_running(int pid);

// Asks this process to end the way the desktop session does, so the shell closes cleanly.
void request_own_exit();

// Runs `program` in place of this process with `args` after the program itself. Returns only
// when that failed, with the system's error text.
std::string replace_process(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

}  // namespace tvx::platform

namespace tvx::platform {
// The update document's platform member for this build ("linux-x86_64" here).
const char* package_platform();
}  // namespace tvx::platform
