// Self-update end to end: packages published by the devserver over real HTTPS, installed into
// a per-user layout, the new version started; bad signatures, hostile archives and a new
// version that never shows its window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/core/host_context.h"
#include "platform/processes.h"
#include "platform/program_folders.h"
#include "host/files/files_commands.h"
#include "host/update/self_update.h"
#include "host/update/start_check.h"
#include "tests/support/devserver_process.h"
#include "tests/unit/games/games_test_support.h"
#include "tests/unit/update/tar_fixture.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests match both texts as prefixes, with rfind(prefix, 0) == 0, so the detail after the
// colon may vary. Which of the two comes back also tells at which stage an update was refused.
constexpr const char* kDownloadFailed = "ดาวน์โหลดอัปเดตไม่สำเร็จ: ";
constexpr const char* kInstallFailed = "ติดตั้งอัปเดตไม่สำเร็จ: ";

fs::path torvex_binary() { return fs::path(TVX_BUILD_DIR) / "host" / "torvex"; }
fs::path entry_binary() { return fs::path(TVX_BUILD_DIR) / "host" / "torvex-entry"; }

// Runs the condition about every 20 ms on the calling thread, so it may be called many times and
// must tolerate that. The clock is steady, so a change of system time neither shortens nor
// stretches the limit.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look after the deadline: a condition that came true during the final sleep still
  // counts.
  return condition();
}

// A child whose standard output we read line by line; ended with SIGTERM at the end.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  // argv[0] has to be a path, because execv does not search PATH. If the pipe cannot be made, pid
  // stays -1 and out stays null, and both line() and the destructor accept that state.
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      // The pointers refer to the strings in argv, which the forked child has in its own copy of
      // memory. execv takes non-const pointers and needs the null entry to find the end of the
      // list.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The stream now owns the read end. The parent's write end is closed just before, otherwise
    // line() would never see the end of output after the child exits.
    out = ::fdopen(fds[0], "r");
  }
  // Blocks until the child has written a whole line, 4095 characters or the end of its output. The
  // newline is kept, and an empty string means there is nothing more to read.
  std::string line() {
    char buf[4096];
    return out && std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
  }
  // Gives the exit code, or 128 plus the signal number as shells do: a child ended by SIGTERM (15)
  // gives 143.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child is reaped and its number may be reused, so the destructor must not signal it
    // again.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      // Reaps the child so that no zombie is left; this blocks until the child has really ended.
      wait();
    }
    if (out) std::fclose(out);
  }
};

class SelfUpdate : public ::testing::Test {
 protected:
  test::IsolatedUser user;
  test::DevServer dev;
  fs::path root = user.data() / "torvex";
  std::unique_ptr<HostContext> host;
  std::mutex mutex;
  std::vector<double> progress;
  int before_update_events = 0;
  int helper_stops = 0;
  int helper_releases = 0;
  std::vector<fs::path> restarts;
  std::function<void(const fs::path&)> on_restart = [](const fs::path&) {};

  SelfUpdate() {
    Config config;
    apply_config(config, json::parse(test::read_file(dev.config_file())));
    host = std::make_unique<HostContext>(config);
    update::UpdateEnvironment env;
    env.root = root;
    env.running_version = "1.1.0";
    env.platform_key = "linux-x86_64";
    env.settle = 10ms;
    env.restart = [this](const fs::path& program) {
      {
        std::lock_guard lock(mutex);
        restarts.push_back(program);
      }
      on_restart(program);
    };
    update::register_update_commands(*host, env);
    host->before_update.push_back([this] { ++helper_stops; });
    host->update_abandoned.push_back([this] { ++helper_releases; });
    host->events.subscribe([this](const std::string& event, const json& payload) {
      std::lock_guard lock(mutex);
      if (event == "tvx://self-update") progress.push_back(payload.get<double>());
      if (event == "tvx://before-update") ++before_update_events;
    });
  }
  ~SelfUpdate() override { host->pools.stop(); }
  void SetUp() override {
    // The process-wide HTTP client trusts the authority of the first devserver it met; each
    // case has its own server, so each runs in its own process (as ctest runs them).
    static int cases = 0;
    if (cases++ > 0) GTEST_SKIP() << "run one case per process (ctest does)";
  }

  // The installed 1.1.0: its program is `program` (the real launcher unless a script is given),
  // started through the stable entry point unless the layout is an older one without it.
  void install_current(const std::string& script = "", bool with_entry_point = true) {
    fs::create_directories(root / "versions/1.1.0");
    if (with_entry_point) fs::copy_file(entry_binary(), root / "torvex");
    if (script.empty()) fs::copy_file(torvex_binary(), root / "versions/1.1.0/torvex");
    else test::write_file(root / "versions/1.1.0/torvex", script);
    fs::permissions(root / "versions/1.1.0/torvex", fs::perms::owner_all);
    fs::create_directory_symlink("versions/1.1.0", root / "current");
  }
  // A package made by the system's tar from a version folder.
  fs::path package_of(const fs::path& folder, const std::string& name) {
    fs::path out = user.home() / name;
    EXPECT_EQ(test::run_program({"/usr/bin/tar", "--format=ustar", "-cf", out.string(), "-C",
                                 folder.string(), "."}),
              0);
    return out;
  }
  fs::path script_package(const std::string& version) {
    fs::path folder = user.home() / ("build-" + version);
    test::write_file(folder / "torvex",
                     "#!/bin/sh\necho \"$0 $*\" > \"$(dirname \"$(readlink -f \"$0\")\")/started\"\n");
    fs::permissions(folder / "torvex", fs::perms::owner_all);
    test::write_file(folder / "tvx-live", "#!/bin/sh\n");
    test::write_file(folder / "resources/notes.txt", "TORVEX " + version + "\n");
    return package_of(folder, "torvex-" + version + ".tar");
  }
  void publish(const std::string& version, const fs::path& file) {
    std::string output;
    ASSERT_EQ(dev.admin({"publish-launcher", "--version", version, "--file", file.string(),
                         "--notes", "new things"}, &output), 0)
        << output;
  }
  // The real launcher published as `version`.
  void publish_real(const std::string& version) {
    fs::path folder = user.home() / ("build-" + version);
    fs::create_directories(folder);
    fs::copy_file(torvex_binary(), folder / "torvex");
    publish(version, package_of(folder, "torvex-" + version + ".tar"));
  }
  Outcome call(const std::string& name) { return host->commands.call(name, json::object()); }
  std::string current() const { return fs::read_symlink(root / "current").string(); }
  // Only what an update leaves behind: versions and marks, never staging leftovers.
  std::vector<std::string> versions() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root / "versions")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::optional<json> pending() const {
    if (!fs::exists(root / "update-pending.json")) return std::nullopt;
    return json::parse(test::read_file(root / "update-pending.json"));
  }
};

TEST_F(SelfUpdate, CheckOffersThePublishedVersion) {
  install_current("#!/bin/sh\n");
  // "No update" is a successful outcome with a null value, not an error.
  EXPECT_EQ(call("launcher_update_check").value(), nullptr);  // nothing published yet
  publish("1.2.0", script_package("1.2.0"));
  auto offer = call("launcher_update_check");
  ASSERT_TRUE(offer.is_ok()) << offer.error();
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(offer.value(), (json{{"version", "1.2.0"}, {"current", "1.1.0"}, {"notes", "new things"}}));
}

// In a layout from before the stable entry point (a new version that never confirms would be
// rolled back by it).
TEST_F(SelfUpdate, InstallSwitchesTheEntryPointAndStartsTheNewVersion) {
  install_current("#!/bin/sh\n", false);
  publish("1.2.0", script_package("1.2.0"));
  on_restart = [](const fs::path& program) { platform::start_detached({program, {"--from-update"}, {}}); };
  auto result = call("launcher_update_install");
  ASSERT_TRUE(result.is_ok()) << result.error();
  EXPECT_EQ(current(), "versions/1.2.0");
  ASSERT_EQ(restarts, std::vector<fs::path>{root / "current/torvex"});
  ASSERT_TRUE(wait_for([&] { return fs::exists(root / "versions/1.2.0/started"); }));
  EXPECT_NE(test::read_file(root / "versions/1.2.0/started").find("--from-update"), std::string::npos);
  EXPECT_EQ(test::read_file(root / "versions/1.2.0/resources/notes.txt"), "TORVEX 1.2.0\n");
  EXPECT_EQ(versions(), (std::vector<std::string>{"1.1.0", "1.2.0"}));  // no leftovers
  auto mark = pending();
  ASSERT_TRUE(mark);
  EXPECT_EQ((*mark)["target"], "1.2.0");
  EXPECT_EQ((*mark)["previous"], "1.1.0");

  std::lock_guard lock(mutex);
  EXPECT_EQ(before_update_events, 1);
  EXPECT_EQ(helper_stops, 1);
  EXPECT_EQ(helper_releases, 0);  // held until this program ends
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

TEST_F(SelfUpdate, NothingOfferedMeansNothingDownloaded) {
  install_current("#!/bin/sh\n");
  publish("1.1.0", script_package("1.1.0"));  // the running version itself
  auto result = call("launcher_update_install");
  ASSERT_TRUE(result.is_ok()) << result.error();
  EXPECT_EQ(result.value(), nullptr);
  EXPECT_EQ(current(), "versions/1.1.0");
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(before_update_events, 0);
}

TEST_F(SelfUpdate, BadSignatureIsNeverUnpacked) {
  install_current("#!/bin/sh\n");
  fs::path pkg = script_package("1.2.0");
  publish("1.2.0", pkg);
  // The published file is changed after signing, as a tampering mirror would.
  fs::path served = dev.data_dir() / "releases/launcher/1.2.0" / pkg.filename();
  std::string bytes = test::read_file(served);
  // One flipped bit leaves the size unchanged, so only a check of the content can notice it.
  bytes[700] ^= 1;
  test::write_file(served, bytes);
  auto tampered = call("launcher_update_install");
  ASSERT_FALSE(tampered.is_ok());
  EXPECT_EQ(tampered.error().rfind(kDownloadFailed, 0), 0u) << tampered.error();

  // A genuine package checked against another key.
  test::MinisignKey other;
  host->config.update_pubkey = other.pubkey();
  auto foreign = call("launcher_update_install");
  ASSERT_FALSE(foreign.is_ok());
  EXPECT_EQ(foreign.error().rfind(kDownloadFailed, 0), 0u) << foreign.error();

  EXPECT_EQ(current(), "versions/1.1.0");
  EXPECT_EQ(versions(), std::vector<std::string>{"1.1.0"});
  EXPECT_FALSE(pending());
  // Neither the event nor the hook fired, so the refusal came before anything was told to get
  // ready for the switch.
  EXPECT_EQ(before_update_events, 0);
  EXPECT_EQ(helper_stops, 0);
  EXPECT_TRUE(restarts.empty());
}

TEST_F(SelfUpdate, PackageWithDotDotEntriesIsRefused) {
  install_current("#!/bin/sh\n");
  auto archive = test::TarBuilder()
                     .file("./torvex", "#!/bin/sh\n", 0755)
                     .file("./../../escaped", "owned\n")
                     .finish();
  test::write_file(user.home() / "evil.tar", archive);
  publish("1.2.0", user.home() / "evil.tar");
  auto result = call("launcher_update_install");
  ASSERT_FALSE(result.is_ok());
  EXPECT_EQ(result.error().rfind(std::string(kInstallFailed) + "refused archive entry", 0), 0u) << result.error();
  EXPECT_FALSE(fs::exists(root / "escaped"));
  EXPECT_FALSE(fs::exists(user.data() / "escaped"));
  EXPECT_EQ(current(), "versions/1.1.0");
  EXPECT_EQ(versions(), std::vector<std::string>{"1.1.0"});
  EXPECT_FALSE(pending());
  EXPECT_TRUE(restarts.empty());
  // Stopped for the install, the helper may start again once it gave up: this version goes on.
  EXPECT_EQ(helper_stops, 1);
  EXPECT_EQ(helper_releases, 1);
}

// A version started from its own folder while `current` already names the offered one (an old
// shortcut to versions/1.1.0/torvex): refused before anything is downloaded or stopped.
TEST_F(SelfUpdate, OfferOfTheCurrentVersionIsRefusedBeforeDownloading) {
  install_current("#!/bin/sh\n");
  publish("1.2.0", script_package("1.2.0"));
  fs::create_directories(root / "versions/1.2.0");
  test::write_file(root / "versions/1.2.0/torvex", "#!/bin/sh\n");
  fs::remove(root / "current");
  fs::create_directory_symlink("versions/1.2.0", root / "current");
  auto result = call("launcher_update_install");
  ASSERT_FALSE(result.is_ok());
  EXPECT_EQ(result.error(), std::string(kInstallFailed) + "this version is already the current one");
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(before_update_events, 0);
  EXPECT_EQ(helper_stops, 0);
  EXPECT_EQ(versions(), (std::vector<std::string>{"1.1.0", "1.2.0"}));  // nothing left unpacked
  EXPECT_EQ(current(), "versions/1.2.0");
  EXPECT_TRUE(restarts.empty());
}

// install_current is left out on purpose here: there is no versions folder and no current link.
// The empty progress list shows that the refusal came before the transfer.
TEST_F(SelfUpdate, NotInstalledCopyRefusesBeforeDownloading) {
  publish("1.2.0", script_package("1.2.0"));
  auto result = call("launcher_update_install");
  ASSERT_FALSE(result.is_ok());
  EXPECT_EQ(result.error().rfind(kInstallFailed, 0), 0u) << result.error();
  EXPECT_TRUE(progress.empty());
}

// A layout from before the stable entry point, with the real launcher as both versions: the new
// one claims its trial and, when it cannot show a window, the next start goes back to the
// previous version and runs it.
TEST_F(SelfUpdate, NewVersionThatExitsAtOnceIsRolledBackOnTheNextStart) {
  install_current("", false);
  publish_real("1.2.0");
  // The new version is started with an address it cannot listen on, so it exits at once.
  on_restart = [](const fs::path& program) {
    platform::start_detached({program, {"--serve", "no-such-address"}, {}});
  };
  ASSERT_TRUE(call("launcher_update_install").is_ok());
  EXPECT_EQ(current(), "versions/1.2.0");
  int trial = 0;
  ASSERT_TRUE(wait_for([&] {
    auto mark = pending();
    trial = mark ? (*mark)["attemptPid"].get<int>() : 0;
    return trial != 0 && !platform::process_running(trial);
  }));

  Child next({(root / "current/torvex").string(), "--serve", "127.0.0.1:0"});
  EXPECT_EQ(next.line().rfind("serve: http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(current(), "versions/1.1.0");
  EXPECT_EQ(versions(), std::vector<std::string>{"1.1.0"});
  EXPECT_FALSE(pending());
  // The failed version is not offered again.
  EXPECT_EQ(call("launcher_update_check").value(), nullptr);
}

TEST_F(SelfUpdate, NewVersionThatShowsItsWindowIsKeptAndOlderOnesGo) {
  install_current();
  fs::create_directories(root / "versions/1.0.0");  // an older version kept from before
  publish_real("1.2.0");
  std::unique_ptr<Child> started;
  on_restart = [&](const fs::path& program) {
    started = std::make_unique<Child>(std::vector<std::string>{program.string(), "--serve", "127.0.0.1:0"});
  };
  ASSERT_TRUE(call("launcher_update_install").is_ok());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->line().rfind("serve: http://127.0.0.1:", 0), 0u);
  // Confirmed (the mark goes), then the versions before the previous one are removed.
  const std::vector<std::string> kept{"1.1.0", "1.2.0"};
  ASSERT_TRUE(wait_for([&] { return !pending() && versions() == kept; })) << versions().size();
  EXPECT_EQ(current(), "versions/1.2.0");
}

// Through the stable entry point the trial is watched: a version that ends before its window
// shows is rolled back at once and the previous one runs in its place.
TEST_F(SelfUpdate, EntryPointRollsBackAVersionThatEndsBeforeItsWindow) {
  install_current();
  publish_real("1.2.0");
  on_restart = [](const fs::path& program) {
    platform::start_detached({program, {"--serve", "no-such-address"}, {}});
  };
  ASSERT_TRUE(call("launcher_update_install").is_ok());
  EXPECT_EQ(restarts, std::vector<fs::path>{root / "torvex"});
  ASSERT_TRUE(wait_for([&] { return current() == "versions/1.1.0" && !pending(); })) << current();
  EXPECT_EQ(versions(), std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(call("launcher_update_check").value(), nullptr);  // not offered again
}

// A version that cannot start at all (the system cannot run its program, or its loader gives up
// on a missing library) is rolled back by the entry point, which then runs the previous one.
TEST_F(SelfUpdate, EntryPointRollsBackAVersionThatCannotStart) {
  install_current("#!/bin/sh\necho \"$*\" > \"$(dirname \"$(readlink -f \"$0\")\")/started\"\n");
  struct Case {
    const char* version;
    const char* program;
  } cases[] = {
      {"1.2.0", "#!/no/such/interpreter\n"},
      {"1.3.0", "#!/bin/sh\necho 'torvex: error while loading shared libraries' >&2\nexit 127\n"},
  };
  for (const auto& c : cases) {
    fs::remove(root / "versions/1.1.0/started");
    fs::path folder = user.home() / (std::string("build-") + c.version);
    test::write_file(folder / "torvex", c.program);
    fs::permissions(folder / "torvex", fs::perms::owner_all);
    publish(c.version, package_of(folder, std::string("torvex-") + c.version + ".tar"));
    on_restart = [](const fs::path& program) {
      platform::start_detached({program, {"--from-update"}, {}});
    };
    ASSERT_TRUE(call("launcher_update_install").is_ok()) << c.version;
    ASSERT_TRUE(wait_for([&] { return fs::exists(root / "versions/1.1.0/started"); })) << c.version;
    EXPECT_EQ(test::read_file(root / "versions/1.1.0/started"), "--from-update\n");
    EXPECT_EQ(current(), "versions/1.1.0");
    EXPECT_FALSE(pending());
    EXPECT_EQ(versions(), std::vector<std::string>{"1.1.0"});
  }
}

// Every registration an installed copy writes names the stable entry point, not the version
// folder it runs from: after an update and after a rollback alike.
TEST_F(SelfUpdate, RegistrationsNameTheEntryPoint) {
  install_current();
  fs::path handler = user.data() / "applications/torvex-url-handler.desktop";
  auto exec_line = [&]() {
    std::string text = fs::exists(handler) ? test::read_file(handler) : "";
    auto at = text.find("Exec=");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string want = "Exec=\"" + (root / "torvex").string() + "\" \"%u\"";
  {
    Child first({(root / "torvex").string(), "--serve", "127.0.0.1:0"});
    ASSERT_EQ(first.line().rfind("serve: http://127.0.0.1:", 0), 0u);
    ASSERT_TRUE(wait_for([&] { return exec_line() == want; })) << exec_line();
  }
  // After a rollback the previous version, started through the entry point, writes the same.
  fs::remove(handler);
  publish_real("1.2.0");
  on_restart = [](const fs::path& program) {
    platform::start_detached({program, {"--serve", "no-such-address"}, {}});
  };
  ASSERT_TRUE(call("launcher_update_install").is_ok());
  ASSERT_TRUE(wait_for([&] { return current() == "versions/1.1.0" && !pending(); }));
  Child after({(root / "torvex").string(), "--serve", "127.0.0.1:0"});
  ASSERT_EQ(after.line().rfind("serve: http://127.0.0.1:", 0), 0u);
  ASSERT_TRUE(wait_for([&] { return exec_line() == want; })) << exec_line();

  // Start at sign-in, switched on by an installed copy.
  host->entry_point = root / "torvex";
  register_files_commands(*host);
  ASSERT_TRUE(host->commands.call("autostart_set", json{{"enabled", true}}).is_ok());
  std::string autostart = test::read_file(user.home() / "config/autostart/TORVEX.desktop");
  EXPECT_NE(autostart.find("Exec=\"" + (root / "torvex").string() + "\" --autostart"), std::string::npos)
      << autostart;
}

// The restart after an install keeps this process's standard streams: a serve shell started
// from a terminal or a pipe prints the new version's address where the old one printed its own.
TEST(SelfUpdateRestart, TheNewVersionWritesWhereThisOneDid) {
  test::IsolatedUser user;  // no pending update of the real user's is looked at
  fs::path program = user.home() / "next-torvex";
  test::write_file(program, "#!/bin/sh\necho \"restarted $*\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_FALSE(update::settle_at_start({"torvex", "--serve", "127.0.0.1:0", "torvex://open"}));
  update::restart_after_exit(program.string());

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  ::close(fds[1]);
  update::run_pending_restart();
  ::dup2(saved, 1);
  ::close(saved);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(out, "restarted --serve 127.0.0.1:0\n");  // the deep link was this start's own
}

}  // namespace
}  // namespace tvx
