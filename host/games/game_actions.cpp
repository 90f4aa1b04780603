// Launch, close, verify, uninstall and shortcut removal.
#include <filesystem>
#include <thread>

#include "core/utf8_path.h"
#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/game_rules.h"
#include "host/games/messages.h"
#include "platform/processes.h"
#include "platform/shortcuts.h"
#include "platform/windows_programs.h"

namespace tvx::games {
namespace fs = std::filesystem;

// Looks the game up afresh, refuses early, then starts it without waiting for it to end, so
// ok(nullptr) only says that the start was accepted. The checks run in order: no known executable,
// already running, bad token. That order decides which message the user sees when several apply.
Outcome GameManager::launch(std::string_view product_name, const std::optional<std::string>& exe,
                            std::string_view token) {
  auto info = local_info(product_name, exe);
  if (!info.exe) return Outcome::fail(msg::kNotInstalled);
  if (info.running) return Outcome::fail(msg::kAlreadyOpen);
  if (!check_launch_token(token)) return Outcome::fail(msg::kBadToken);
  fs::path program = utf8_path(*info.exe);
  // The token passed check_launch_token just above, so it holds only letters, digits, "-", "_" and
  // "." and cannot carry spaces or quotes into the argument. The game's own folder is the working
  // directory. program_start may change the program and arguments when a runner is needed.
  auto start = program_start({program, {"--kx-token=" + std::string(token)}, program.parent_path()});
  // The variant holds either a refusal text or a start; std::get on the next line is valid only
  // because this branch has returned.
  if (auto* refused = std::get_if<std::string>(&start)) return Outcome::fail(*refused);
  if (auto error = platform::start_detached(std::get<platform::StartSpec>(start))) {
    if (error->not_found()) return Outcome::fail(msg::kGameFileMissing);
    if (error->access_denied()) return Outcome::fail(msg::kGameAccessDenied);
    if (error->blocked_by_antivirus()) return Outcome::fail(msg::kGameBlocked);
    return Outcome::fail(msg::kCannotStartGame + error->text);
  }
  return Outcome::ok(nullptr);
}

// Asks first, then forces. The success value tells two cases apart: false means nothing was
// running, true means the processes are gone. Failure is reported only when both rounds of polling
// ran out.
Outcome GameManager::close(std::string_view product_name, const std::optional<std::string>& exe) {
  auto info = local_info(product_name, exe);
  if (!info.exe || !info.running) return Outcome::ok(false);
  const std::string& program = *info.exe;
  for (int pid : processes_of(program, 0)) platform::request_close(pid);
  // With the default pacing this gives 24 polls of 250 ms, about 6 seconds, for the game to save
  // and leave by itself. The loop ends at the first poll that finds no process.
  for (int i = 0; i < pacing_.polite_polls; ++i) {
    std::this_thread::sleep_for(pacing_.poll);
    if (processes_of(program, 0).empty()) return Outcome::ok(true);
  }
  // The processes are listed again instead of reusing the first list: some may have ended during
  // the wait and others may have started. The second wait is 20 polls of 250 ms, about 5 seconds.
  for (int pid : processes_of(program, 0)) platform::kill_tree(pid);
  for (int i = 0; i < pacing_.forced_polls; ++i) {
    std::this_thread::sleep_for(pacing_.poll);
    if (processes_of(program, 0).empty()) return Outcome::ok(true);
  }
  return Outcome::fail(msg::kCannotClosePrefix + std::string(product_name) + msg::kCannotCloseSuffix);
}

// Collects problems instead of stopping at the first. The outcome succeeds even when the game is
// damaged; callers must read "ok" and "issues" in the report.
Outcome GameManager::verify(std::string_view product_name, const std::optional<std::string>& exe,
                            const std::optional<std::string>& updater) {
  auto info = local_info(product_name, exe);
  auto entry = read_uninstall_entry(product_name);
  ordered_json issues = ordered_json::array();
  std::error_code ec;
  // Without an uninstall entry the single issue "not_installed" stands alone, since the file
  // checks would only repeat the same cause.
  if (!entry) {
    issues.push_back("not_installed");
  } else {
    if (!info.installed) issues.push_back("exe_missing");
    // The error_code overloads keep an unreadable path from throwing; such a path counts as
    // missing.
    if (!info.uninstaller || !fs::is_regular_file(utf8_path(*info.uninstaller), ec))
      issues.push_back("uninstaller_missing");
    if (!info.dir || !fs::is_directory(utf8_path(*info.dir), ec)) issues.push_back("folder_missing");
  }
  std::optional<std::string> remote;
  if (updater) {
    // A failed fetch does not fail the verification: remote stays empty, is reported as null, and
    // is_outdated then answers false.
    auto fetched = fetch_release(*updater);
    if (auto* release = std::get_if<ReleaseInfo>(&fetched)) remote = release->version;
  }
  ordered_json report;
  report["ok"] = issues.empty();
  report["issues"] = issues;
  report["version"] = info.version ? ordered_json(*info.version) : ordered_json(nullptr);
  report["remote"] = remote ? ordered_json(*remote) : ordered_json(nullptr);
  report["outdated"] = is_outdated(info.version, remote);
  return Outcome::ok(report);
}

// Runs the silent uninstaller and waits for it. A running game is refused first, and a start error
// is tested before the exit code, which has meaning only if the program ran.
Outcome GameManager::uninstall(std::string_view product_name, const std::optional<std::string>& exe) {
  auto info = local_info(product_name, exe);
  if (info.running) return Outcome::fail(msg::kCloseBeforeUninstall);
  if (!info.uninstaller) return Outcome::fail(msg::kNoUninstaller);
  auto start = program_start({utf8_path(*info.uninstaller), {"/S"}, std::nullopt});
  if (auto* refused = std::get_if<std::string>(&start)) return Outcome::fail(*refused);
  const auto& spec = std::get<platform::StartSpec>(start);
  platform::RunResult run = platform::run_and_wait(spec);
  if (run.error) return Outcome::fail(msg::kCannotStartUninstaller + run.error->text);
  if (run.exit_code != 0) return Outcome::fail(msg::kUninstallFailed);
  // Under Wine the prefix's registry reaches its files when the uninstaller's copy is done.
  if (spec.program != utf8_path(*info.uninstaller))
    platform::settle_runner_prefix(windows_programs(), std::chrono::seconds(60));
  // The uninstaller may hand the work to a copy of itself and exit early: follow the entry.
  for (int i = 0; i < pacing_.uninstall_checks; ++i) {
    // At 40 checks of 250 ms this follows the entry for about 10 seconds. An entry that is still
    // there afterwards is no failure: the state returned below shows what remains.
    if (!read_uninstall_entry(product_name)) break;
    std::this_thread::sleep_for(pacing_.poll);
  }
  return Outcome::ok(local_info(product_name, exe).to_json());
}

// Returns how many shortcuts were really deleted. The name becomes part of a file path, so it must
// pass check_game_name first, and the launcher's own name is refused so that its shortcut stays.
int GameManager::hide_shortcuts(std::string_view product_name) {
  if (!check_game_name(product_name) || is_launcher_name(product_name)) return 0;
  const std::string name = platform::shortcut_file_name(product_name);
  int deleted = 0;
  std::vector<fs::path> shortcuts;
  for (const auto& folder : platform::shortcut_folders()) shortcuts.push_back(folder / name);
  for (auto& made : platform::runner_made_shortcuts(product_name)) shortcuts.push_back(std::move(made));
  for (const auto& shortcut : shortcuts) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is already gone is still
    // found and removed. Directories are skipped even when they bear the shortcut's name.
    auto st = fs::symlink_status(shortcut, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
    if (fs::remove(shortcut, ec) && !ec) ++deleted;
  }
  return deleted;
}

}  // namespace tvx::games
