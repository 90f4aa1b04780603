#include "host/update/start_check.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>

#include "core/json.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/processes.h"
#include "platform/program_folders.h"
#include "platform/version_start.h"
#include "host/update/layout.h"
#include "host/update/update_rules.h"

namespace tvx::update {
namespace fs = std::filesystem;
namespace {

std::mutex g_mutex;
std::vector<std::string> g_args;  // this process's arguments after the program
std::string g_restart;            // the program to start once the shell has closed

}  // namespace

// Wall-clock time, because the value is stored in the mark and compared by a later process; a
// steady clock may start over after a reboot.
int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<PendingMark> read_pending_mark(const Layout& layout) {
  std::ifstream in(layout.pending_mark(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return PendingMark::parse(text);
}

std::optional<std::string> roll_back(const Layout& layout, const PendingMark& mark) {
  std::cerr << "TORVEX " << mark.target << " did not reach its window; going back to "
            << mark.previous << '\n';
  if (auto error = platform::switch_link(layout.current(), fs::path("versions") / mark.previous))
    return error;
  platform::write_private_file_atomically(layout.refused_mark(), json{{"version", mark.target}}.dump());
  // The mark goes last: while it is there, the rollback is not finished.
  std::error_code ec;
  fs::remove_all(layout.folder(mark.target), ec);
  fs::remove(layout.pending_mark(), ec);
  return std::nullopt;
}

namespace {

std::string running_version(const Layout& layout) {
  auto exe = platform::executable_path();
  return exe ? layout.version_of(*exe) : std::string();
}

}  // namespace

std::optional<int> settle_at_start(const std::vector<std::string>& args) {
  {
    std::lock_guard lock(g_mutex);
    g_args.assign(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  }
  auto layout = Layout::for_user();
  if (!layout) return std::nullopt;
  auto mark = read_pending_mark(*layout);
  if (!mark) return std::nullopt;
  std::string running = running_version(*layout);
  auto action = decide_start(mark, running, now_seconds(),
                             platform::process_running(mark->attempt_pid), kReadyLimitSeconds);
  if (action == StartAction::ClaimAttempt) {
    mark->attempt_pid = platform::own_pid();
    mark->attempt_at = now_seconds();
    platform::write_private_file_atomically(layout->pending_mark(), mark->to_text());
    return std::nullopt;
  }
  if (action != StartAction::RollBack) return std::nullopt;

  if (auto error = roll_back(*layout, *mark)) {
    std::cerr << "update: cannot switch back: " << *error << '\n';
    return std::nullopt;  // stay on the new version rather than not start at all
  }
  std::string error = platform::replace_process(layout->program(mark->previous), g_args);
  std::cerr << "update: cannot start " << mark->previous << ": " << error << '\n';
  return 1;
}

void confirm_started() {
  auto layout = Layout::for_user();
  if (!layout) return;
  auto mark = read_pending_mark(*layout);
  if (!mark || mark->attempt_pid != platform::own_pid()) return;
  if (running_version(*layout) != mark->target) return;
  std::error_code ec;
  fs::remove(layout->pending_mark(), ec);
  // One previous version stays for a rollback; older ones and interrupted leftovers go.
  for (const auto& name : folders_to_remove(layout->folder_names(), {mark->target, mark->previous}))
    fs::remove_all(layout->versions() / name, ec);
}

void restart_after_exit(const std::string& program) {
  std::lock_guard lock(g_mutex);
  g_restart = program;
}

void run_pending_restart() {
  std::string program;
  std::vector<std::string> args;
  {
    std::lock_guard lock(g_mutex);
    program = g_restart;
    args = g_args;
  }
  if (program.empty()) return;
  // The deep link of this start was taken already; the new version starts without it.
  std::erase_if(args, [](const std::string& a) { return a.rfind("torvex:", 0) == 0; });
  // It keeps our standard streams: started from a terminal or a pipe, the new version's output
  // (the serve shell's address with its new token) goes where this one's went, not to nowhere.
  auto started = platform::start_version({program, args, std::nullopt});
  if (auto* error = std::get_if<platform::StartError>(&started))
    std::cerr << "update: cannot start the new version: " << error->text << '\n';
}

}  // namespace tvx::update
