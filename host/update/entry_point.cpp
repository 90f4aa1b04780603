#include "host/update/entry_point.h"

#include <iostream>

#include "host/update/start_check.h"
#include "host/update/update_rules.h"
#include "platform/program_folders.h"
#include "platform/version_start.h"

namespace tvx::update {
namespace {

int run_in_place(const Layout& layout, const std::string& version, const std::vector<std::string>& args) {
  std::string error = platform::replace_process(layout.program(version), args);
  std::cerr << "TORVEX: cannot start " << layout.program(version).string() << ": " << error << '\n';
  return 127;
}

// Questions that never reach a window are not a trial.
bool is_question(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--version" || a == "--help" || a == "-h") return true;
  return false;
}

bool still_on_trial(const Layout& layout, const std::string& version) {
  auto mark = read_pending_mark(layout);
  return mark && mark->target == version;
}

int go_back(const Layout& layout, const PendingMark& mark, const std::vector<std::string>& args) {
  if (auto error = roll_back(layout, mark)) {
    std::cerr << "TORVEX: cannot go back to " << mark.previous << ": " << *error << '\n';
    return 1;
  }
  return run_in_place(layout, mark.previous, args);
}

}  // namespace

int run_entry_point(const Layout& layout, const std::vector<std::string>& args, const EntryPacing& pacing) {
  std::string current = layout.current_version();
  if (current.empty()) {
    std::cerr << "TORVEX is not installed in " << layout.root.string()
              << " (no current version); install it again\n";
    return 1;
  }
  auto mark = read_pending_mark(layout);
  if (is_question(args)) return run_in_place(layout, current, args);
  auto action = decide_start(mark, current, now_seconds(),
                             mark && platform::process_running(mark->attempt_pid),
                             std::chrono::duration_cast<std::chrono::seconds>(pacing.ready_limit).count());
  if (action == StartAction::RollBack) return go_back(layout, *mark, args);
  if (action == StartAction::Run || !mark || mark->previous.empty())
    return run_in_place(layout, current, args);

  // The trial: the new version runs as our child until its window shows (it confirms by
  // removing the mark) or it ends without; then the previous version runs in our place.
  auto started = platform::start_version({layout.program(current), args, std::nullopt});
  if (auto* error = std::get_if<platform::StartError>(&started)) {
    std::cerr << "TORVEX " << current << " cannot start: " << error->text << '\n';
    return go_back(layout, *mark, args);
  }
  int pid = std::get<int>(started);
  // We stay its parent for its whole run, so that whoever started TORVEX can also end it.
  platform::forward_end_signals(pid);
  bool confirmed = false;
  auto deadline = std::chrono::steady_clock::now() + pacing.ready_limit;
  for (;;) {
    if (auto code = platform::wait_version(pid, pacing.poll)) {
      if (confirmed || !still_on_trial(layout, current)) return *code;
      std::cerr << "TORVEX " << current << " ended (" << *code << ") before its window showed\n";
      return go_back(layout, *mark, args);
    }
    // Its window is up, or the trial is taking longer than a trial may: the next start judges it.
    if (!confirmed && (!still_on_trial(layout, current) || std::chrono::steady_clock::now() >= deadline))
      confirmed = true;
  }
}

}  // namespace tvx::update
