#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx::update {
struct Layout;
struct PendingMark;

// The switched-in version that has not shown its window yet, if any.
std::optional<PendingMark> read_pending_mark(const Layout& layout);

// The wall clock in seconds, as the pending mark records attempts.
int64_t now_seconds();
// Goes back from a failed version to the previous one: the link switched, the failed version
// removed and refused from then on. The system's error text when the switch failed.
std::optional<std::string> roll_back(const Layout& layout, const PendingMark& mark);

// How long a switched-in version has to show its window before the next start rolls it back.
inline constexpr int64_t kReadyLimitSeconds = 60;

// Runs first in main(): settles a pending update. A version on trial records this start; a
// failed trial switches back to the previous version and runs it in place of this process.
// Returns the exit code when this process must not go on.
std::optional<int> settle_at_start(const std::vector<std::string>& args);

// The window (or the serve shell) is up: a version on trial is confirmed, and the versions
// other than it and the one before it are removed.
void confirm_started();

// Asked for by an update install: start `program` with this process's arguments once the
// shell has closed.
void restart_after_exit(const std::string& program);
// Called by main() after the shell returned.
void run_pending_restart();

}  // namespace tvx::update
