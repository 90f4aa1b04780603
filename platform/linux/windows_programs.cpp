// Windows programs on Linux: through Wine, in the launcher's own prefix.
#include "platform/windows_programs.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/known_folders.h"
#include "platform/linux/spawn.h"
#include "platform/linux/wine_paths.h"
#include "platform/linux/wine_registry.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// A prefix's registry files are a few megabytes; a larger one is not read.
constexpr std::uintmax_t kMaxRegistryFile = 64u << 20;

// Only one prefix is made at a time; a second install waits for the first one's.
std::mutex prefix_mutex;

// Wine's own menu entries, desktop links and browser integration stay off in our prefix: the
// launcher removes a game's shortcuts, and Mono and Gecko installers would ask the user.
constexpr const char* kDllOverrides = "winemenubuilder.exe=d;mscoree=;mshtml=";

bool is_executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The runner as a full path: a name is looked up on PATH; the default "wine" also takes
// "wine64" (Debian installs that name alone when 32-bit support is missing).
std::optional<fs::path> find_runner(const std::string& runner) {
  if (runner.empty()) return std::nullopt;
  if (runner.find('/') != std::string::npos)
    return is_executable(runner) ? std::optional<fs::path>(runner) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> names{runner};
  if (runner == "wine") names.push_back("wine64");
  for (const auto& name : names) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        fs::path candidate = fs::path(dir) / name;
        if (is_executable(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> runner_env(const WindowsProgramSettings& s) {
  return {{"WINEPREFIX", s.prefix.string()}, {"WINEDLLOVERRIDES", kDllOverrides},
          {"WINEDEBUG", "-all"}};
}

bool prefix_ready(const fs::path& prefix) {
  std::error_code ec;
  return fs::is_regular_file(prefix / "system.reg", ec) && fs::is_directory(prefix / "dosdevices", ec);
}

// Runs a child to its end or for at most `limit`; true when it exited with status 0.
bool run_bounded(const std::vector<std::string>& argv, const WindowsProgramSettings& s,
                 std::chrono::milliseconds limit) {
  linux_detail::SpawnOptions options;
  options.extra_env = runner_env(s);
  options.new_process_group = true;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// wineserver sits beside the runner (/usr/bin/wine -> /usr/bin/wineserver), else on PATH.
std::optional<fs::path> find_wineserver(const fs::path& runner) {
  fs::path beside = runner.parent_path() / "wineserver";
  if (is_executable(beside)) return beside;
  return find_runner("wineserver");
}

std::optional<std::string> read_small_file(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > kMaxRegistryFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

std::vector<std::string> game_installer_platforms() { return {"linux-x86_64", "windows-x86_64"}; }

bool windows_programs_need_runner() { return true; }

std::optional<RunnerProblem> ensure_runner_prefix(const WindowsProgramSettings& settings,
                                                  const std::function<void()>& on_create) {
  auto runner = find_runner(settings.runner);
  if (!runner) return RunnerProblem{RunnerProblem::Missing, settings.runner};
  std::lock_guard lock(prefix_mutex);
  if (prefix_ready(settings.prefix)) return std::nullopt;
  if (on_create) on_create();
  std::error_code ec;
  fs::create_directories(settings.prefix.parent_path(), ec);
  // A first start of Wine sets the prefix up and returns; its registry reaches the disk when
  // the prefix's server ends.
  bool booted = run_bounded({runner->string(), "wineboot", "-i"}, settings, std::chrono::minutes(5));
  settle_runner_prefix(settings, std::chrono::seconds(30));
  if (!booted || !prefix_ready(settings.prefix))
    return RunnerProblem{RunnerProblem::PrefixFailed, settings.prefix.string()};
  return std::nullopt;
}

std::variant<StartSpec, RunnerProblem> windows_program_start(const WindowsProgramSettings& settings,
                                                             StartSpec spec) {
  auto runner = find_runner(settings.runner);
  if (!runner) return RunnerProblem{RunnerProblem::Missing, settings.runner};
  StartSpec wrapped;
  wrapped.program = *runner;
  wrapped.args.push_back(spec.program.string());
  wrapped.args.insert(wrapped.args.end(), spec.args.begin(), spec.args.end());
  wrapped.working_folder = spec.working_folder;
  wrapped.env = runner_env(settings);
  wrapped.env.insert(wrapped.env.end(), spec.env.begin(), spec.env.end());
  return wrapped;
}

void settle_runner_prefix(const WindowsProgramSettings& settings, std::chrono::milliseconds limit) {
  auto runner = find_runner(settings.runner);
  if (!runner) return;
  auto server = find_wineserver(*runner);
  if (!server) return;
  // "-w" waits until the prefix's server has ended and written its registry. With a game still
  // running in the prefix that never happens: the server then writes it by itself within
  // half a minute, and the limit ends the wait.
  run_bounded({server->string(), "-w"}, settings, limit);
}

std::optional<std::string> windows_path_of(const WindowsProgramSettings& settings,
                                           const fs::path& native) {
  return linux_detail::windows_from_native(linux_detail::read_drive_links(settings.prefix), native.string());
}

std::optional<std::string> native_path_of(const WindowsProgramSettings& settings,
                                          std::string_view windows_path) {
  return linux_detail::native_from_windows(linux_detail::read_drive_links(settings.prefix), windows_path);
}

std::optional<RegistryValues> read_runner_registry_key(const WindowsProgramSettings& settings,
                                                       Hive hive, std::string_view key_path) {
  auto text = read_small_file(settings.prefix / (hive == Hive::CurrentUser ? "user.reg" : "system.reg"));
  if (!text) return std::nullopt;
  if (auto values = linux_detail::find_wine_key(*text, key_path)) return values;
  // A 32-bit installer's machine-wide keys land in the 32-bit view of the prefix.
  constexpr std::string_view software = "Software\\";
  if (hive == Hive::LocalMachine && key_path.size() > software.size() &&
      std::equal(software.begin(), software.end(), key_path.begin(),
                 [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
    std::string wow = "Software\\Wow6432Node\\" + std::string(key_path.substr(software.size()));
    return linux_detail::find_wine_key(*text, wow);
  }
  return std::nullopt;
}

std::vector<fs::path> runner_made_shortcuts(std::string_view product_name) {
  std::vector<fs::path> found;
  auto k = known_folders();
  std::string file = std::string(product_name) + ".desktop";
  // Wine writes a Windows Start-menu shortcut as applications/wine/Programs/<folders>/<name>.desktop.
  if (k.start_menu) {
    std::error_code ec;
    fs::path root = *k.start_menu / "wine" / "Programs";
    if (fs::is_directory(root, ec)) {
      fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
      for (int seen = 0; !ec && it != end && seen < 4096; it.increment(ec), ++seen) {
        if (it.depth() > 6) {
          it.disable_recursion_pending();
          continue;
        }
        std::error_code e2;
        if (it->path().filename() == file && !fs::is_directory(it->symlink_status(e2)))
          found.push_back(it->path());
      }
    }
  }
  return found;
}

}  // namespace tvx::platform
