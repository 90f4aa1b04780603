// Processes on Windows: arguments that must come back exactly as given, the working folder and
// environment, exit codes, the process list, ending a process tree, the supervised child with
// its pipes and job, and the single-instance hand-over between two processes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "platform/program_folders.h"
#include "platform/processes.h"
#include "platform/single_instance.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {
using nlohmann::json;

// The probe writes to a ".tmp" name and renames it, so the file holds the whole text once it
// exists. Parsing runs without exceptions: broken text gives a discarded value, which is why the
// caller also checks is_object().
std::optional<json> recorded(const fs::path& file) {
  auto text = wait_for_file(file);
  if (!text) return std::nullopt;
  return json::parse(*text, nullptr, false);
}

TEST(WindowsProcesses, AwkwardArgumentsArriveUnchanged) {
  TempFolder dir;
  // Each entry breaks a different shortcut in quoting. "C:\My Games\" needs quotes for its space,
  // and its last backslash would then escape the closing quote unless it is doubled. The empty
  // string vanishes unless it is written as a pair of quotes, and %PATH% and ^&|<> stay whole only
  // if no command shell reads the line.
  const std::vector<std::string> awkward = {
      "plain", "", "two words", "say \"hi\"", "C:\\My Games\\", "trailing\\\\", "\\\"", "ไทย เกม",
      "/D=C:\\Program Files\\Neon Drift", "--kx-token=abc.DEF-1_2", "tab\there", "a\"\"b", "%PATH%", "^&|<>"};
  fs::path out = dir / "argv.json";
  // The probe leaves out its own path, the mode and the file name when it records argv, so the
  // list that comes back can be compared with the awkward arguments alone.
  std::vector<std::string> args = {"record", platform::win::path_text(out)};
  args.insert(args.end(), awkward.begin(), awkward.end());
  fs::path work = dir / "working folder ไทย";
  fs::create_directories(work);
  platform::StartSpec spec{probe(), args, work};
  spec.env = {{"TVX_PROBE", "from the start request ✓"}};
  auto result = platform::run_and_wait(spec);
  ASSERT_FALSE(result.error) << result.error->text;
  // 7 is what the probe returns after writing its record; arguments it cannot use would give 64.
  EXPECT_EQ(result.exit_code, 7);
  auto doc = recorded(out);
  ASSERT_TRUE(doc && doc->is_object());
  EXPECT_EQ((*doc)["argv"].get<std::vector<std::string>>(), awkward);
  EXPECT_EQ(fs::path(platform::win::wide((*doc)["cwd"].get<std::string>())), work);
  EXPECT_EQ((*doc)["env"], "from the start request ✓");
}

TEST(WindowsProcesses, StartFailuresCarryTheWindowsCode) {
  TempFolder dir;
  struct Case {
    fs::path program;
    bool not_found;
  };
  // Windows has separate codes for a missing file and a missing folder on the way to it;
  // not_found() has to cover both.
  for (const auto& c : {Case{dir / "missing.exe", true}, Case{dir / "no folder" / "x.exe", true}}) {
    auto r = platform::run_and_wait({c.program, {}, std::nullopt});
    ASSERT_TRUE(r.error) << platform::win::path_text(c.program);
    EXPECT_EQ(r.error->not_found(), c.not_found) << r.error->code << " " << r.error->text;
    EXPECT_FALSE(r.error->text.empty());
    // start_detached returns the error itself, so an empty result means the program started.
    auto detached = platform::start_detached({c.program, {}, std::nullopt});
    ASSERT_TRUE(detached);
    EXPECT_TRUE(detached->not_found());
  }
}

TEST(WindowsProcesses, ListShowsExecutablePathsAndATreeEndsWhole) {
  TempFolder dir;
  fs::path pid_file = dir / "tree.pid";
  ASSERT_FALSE(platform::start_detached({probe(), {"tree", platform::win::path_text(pid_file)}, std::nullopt}));
  // The two files appear in no fixed order: the parent starts its child first and writes its own
  // pid afterwards, while the child writes independently. Both have to be awaited before either
  // pid is used.
  auto parent_text = wait_for_file(pid_file);
  auto child_text = wait_for_file(dir / "tree.pid.child");
  ASSERT_TRUE(parent_text && child_text);
  int parent = std::stoi(*parent_text), child = std::stoi(*child_text);
  // The handles are opened while both processes live. An open handle keeps the process object, so
  // the waits below still work after the end and the pids cannot pass to other processes in
  // between.
  platform::win::Handle parent_handle(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent)));
  platform::win::Handle child_handle(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child)));
  ASSERT_TRUE(parent_handle && child_handle);

  // Parent and child run the same program, so both must show the probe's path. The comparison
  // ignores case, as Windows does for paths, and the count fails if either process is missing or
  // listed twice.
  int seen = 0;
  for (const auto& p : platform::list_processes()) {
    if (p.pid != parent && p.pid != child) continue;
    ++seen;
    EXPECT_EQ(CompareStringOrdinal(platform::win::wide(p.exe).c_str(), -1, probe().c_str(), -1, TRUE), CSTR_EQUAL)
        << p.exe;
  }
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(platform::process_running(parent));

  // Only the parent's pid is given, so the child ends only if kill_tree finds it as a descendant.
  // Ending a process is not immediate, hence the waits before process_running is asked.
  platform::kill_tree(parent);
  EXPECT_EQ(WaitForSingleObject(parent_handle.get(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(child_handle.get(), 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(platform::process_running(parent));
  EXPECT_FALSE(platform::process_running(child));
}

// Collects what a child reports. The callbacks arrive while the test's thread sleeps in wait_exit,
// so they run on another thread and the mutex guards every list. They hold a pointer to this
// object, which therefore must outlive the child; the tests declare it first.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, std::string>> lines;
  std::vector<std::string> errors;
  // The outer optional says whether the exit was reported, the inner one whether it came with a
  // code. An exit without a code still fills the outer one and ends the wait.
  std::optional<std::optional<int>> exit;

  platform::ChildEvents callbacks() {
    platform::ChildEvents e;
    e.on_line = [this](bool err, std::string line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(err, std::move(line));
      changed.notify_all();
    };
    e.on_read_error = [this](std::string text) {
      std::lock_guard lock(mutex);
      errors.push_back(std::move(text));
    };
    e.on_exit = [this](std::optional<int> code, std::string) {
      std::lock_guard lock(mutex);
      exit = code;
      changed.notify_all();
    };
    return e;
  }
  // The predicate also accepts an exit that was reported before the wait began. False means that
  // none came within 60 seconds.
  bool wait_exit() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return exit.has_value(); });
  }
};

TEST(WindowsChildProcess, PipesCarryLinesBothWaysAndTheExitComesLast) {
  Events events;
  // The last field limits a line to 16 bytes. "this line is longer than sixteen bytes" is cut to
  // "this line is lon", while "ไทย" takes 9 bytes in UTF-8, or 13 with "err:" in front, and passes
  // whole on both streams.
  platform::ChildSpec spec{probe(), {"echo"}, {}, 16};
  auto started = platform::ChildProcess::start(spec, events.callbacks());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ChildProcess>>(started));
  auto child = std::get<std::shared_ptr<platform::ChildProcess>>(started);
  EXPECT_EQ(child->write("hello\n"), std::nullopt);
  EXPECT_EQ(child->write("ไทย\nthis line is longer than sixteen bytes\n"), std::nullopt);
  // The probe ends at this line without copying it, so "quit" must not show up in the output.
  EXPECT_EQ(child->write("quit\n"), std::nullopt);
  ASSERT_TRUE(events.wait_exit());
  // With the child gone, write has to report an error text instead of succeeding silently.
  EXPECT_EQ(child->write("after the end\n").has_value(), true);
  std::lock_guard lock(events.mutex);
  std::vector<std::string> out, err;
  for (auto& [is_err, line] : events.lines) (is_err ? err : out).push_back(line);
  EXPECT_EQ(out, (std::vector<std::string>{"hello", "ไทย", "this line is lon"}));
  EXPECT_EQ(*events.exit, 3);
  EXPECT_EQ(events.errors.size(), 2u);  // the cut lines, one on each stream
  ASSERT_GE(err.size(), 2u);
  EXPECT_EQ(err[0], "err:hello");
}

TEST(WindowsChildProcess, EndsWithItsJobAndReportsTheExitCode) {
  TempFolder dir;
  Events events;
  fs::path pid_file = dir / "tree.pid";
  platform::ChildSpec spec{probe(), {"tree", platform::win::path_text(pid_file)}, {{"TVX_PROBE", "x"}}};
  auto started = platform::ChildProcess::start(spec, events.callbacks());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ChildProcess>>(started));
  auto child = std::get<std::shared_ptr<platform::ChildProcess>>(started);
  auto grandchild_text = wait_for_file(dir / "tree.pid.child");
  ASSERT_TRUE(grandchild_text && wait_for_file(pid_file));
  EXPECT_EQ(std::to_string(child->pid()), *wait_for_file(pid_file));
  // The test did not start this process itself, so it needs a handle of its own, taken before the
  // kill, to see it end.
  platform::win::Handle grandchild(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoi(*grandchild_text))));
  ASSERT_TRUE(grandchild);
  child->kill();
  ASSERT_TRUE(events.wait_exit());
  EXPECT_EQ(WaitForSingleObject(grandchild.get(), 60000), WAIT_OBJECT_0);  // what it started went too
  std::lock_guard lock(events.mutex);
  // The probe waits forever in this mode and never returns 1 itself, so the code comes from
  // kill().
  EXPECT_EQ(*events.exit, 1);
}

TEST(WindowsChildProcess, AProgramThatCannotStartIsAnError) {
  Events events;
  TempFolder dir;
  // start returns either the child or an error text; a program that is not there must give the
  // text, and one that is not empty.
  auto started = platform::ChildProcess::start({dir / "absent.exe", {}, {}}, events.callbacks());
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_FALSE(std::get<std::string>(started).empty());
}

TEST(WindowsSingleInstance, ASecondProcessHandsItsArgumentsOver) {
  std::mutex mutex;
  std::condition_variable got;
  std::vector<platform::Handover> received;
  // A random name keeps this test apart from another run on the same machine, whose running copy
  // would otherwise take the arguments.
  const std::string name = "wine-test-" + platform::win::random_hex();
  auto first = platform::SingleInstance::acquire({}, name, {{"first"}, "C:\\"}, [&](platform::Handover h) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(h));
    got.notify_all();
  });
  ASSERT_TRUE(first.primary) << first.error;
  const std::vector<std::string> args = {"torvex://open?game=neon-drift", "ไทย \"quoted\"", ""};
  std::vector<std::string> probe_args = {"second", name};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  auto second = platform::run_and_wait({probe(), probe_args, std::nullopt});
  ASSERT_FALSE(second.error);
  // The probe returns 0 only after a hand-over; 10 would mean that it found no running copy, 11
  // that the hand-over failed.
  EXPECT_EQ(second.exit_code, 0);
  {
    // The probe may end before the callback has run, so the arrival is awaited separately. The
    // block releases the lock before the next acquire, whose hand-over goes to the same callback
    // and needs this mutex.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(got.wait_for(lock, std::chrono::seconds(60), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0].argv, args);
    // The probe names this folder itself in its hand-over; it is not the folder it was started in.
    EXPECT_EQ(received[0].cwd, "C:\\");
  }
  // A second copy in this very process is a second start too.
  auto again = platform::SingleInstance::acquire({}, name, {{"again"}, "D:\\"}, [](platform::Handover) {});
  EXPECT_FALSE(again.primary);
  EXPECT_TRUE(again.handed_over) << again.error;
  // Once the first copy is gone, the next start is the running copy.
  first.primary.reset();
  // There is no retry here: the name has to be free as soon as the reset above returns.
  auto next = platform::SingleInstance::acquire({}, name, {{"next"}, "C:\\"}, [](platform::Handover) {});
  EXPECT_TRUE(next.primary) << next.error;
}

}  // namespace
}  // namespace tvx::wine_test
