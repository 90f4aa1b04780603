// The installed layout's stable entry point on Windows: torvex.exe in the program folder starts
// the current version named by the `current` file; a version on trial that ends before its
// window shows, or cannot start at all (a broken executable, a missing DLL), is rolled back and
// the previous version runs in its place. The versions are wine_version_stub.exe (records its
// arguments) and the real torvex.exe --serve (confirms its trial when its shell is up).
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "host/update/layout.h"
#include "host/update/update_rules.h"
#include "platform/atomic_file.h"
#include "platform/processes.h"
#include "platform/program_folders.h"
#include "platform/windows/spawn.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {
using nlohmann::json;
using update::Layout;
using update::PendingMark;

fs::path here() { return platform::executable_path()->parent_path(); }
fs::path entry_binary() { return build_path_from_env("TVX_ENTRY_POINT"); }
fs::path launcher_binary() { return build_path_from_env("TVX_LAUNCHER"); }

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

enum class Version { Stub, StubWithoutDll, Broken, Launcher };

class EntryPoint : public ::testing::Test {
 protected:
  TempFolder temp;
  Layout layout{temp.path() / L"TORVEX"};

  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(entry_binary())) << platform::win::path_text(entry_binary());
    fs::create_directories(layout.versions());
    fs::copy_file(entry_binary(), layout.root / L"torvex.exe");
  }

  void add_version(const std::string& version, Version kind) {
    fs::path folder = layout.folder(version);
    fs::create_directories(folder);
    fs::path program = layout.program(version);
    switch (kind) {
      case Version::Stub:
        fs::copy_file(here() / L"wine_stub_lib.dll", folder / L"wine_stub_lib.dll");
        [[fallthrough]];
      case Version::StubWithoutDll:
        fs::copy_file(here() / L"wine_version_stub.exe", program);
        break;
      case Version::Broken:
        write_bytes(program, std::string("MZ") + std::string(200, '\x7f'));
        break;
      case Version::Launcher:
        fs::copy_file(launcher_binary(), program);
        break;
    }
  }
  void make_current(const std::string& version) {
    ASSERT_FALSE(platform::switch_link(layout.current(), fs::path(L"versions") / platform::win::to_path(version)));
  }
  void put_on_trial(const std::string& target, const std::string& previous) {
    make_current(target);
    PendingMark mark{target, previous, 0, 0};
    ASSERT_FALSE(platform::write_private_file_atomically(layout.pending_mark(), mark.to_text()));
  }
  platform::RunResult run_entry(const std::vector<std::string>& args) {
    return platform::run_and_wait({layout.root / L"torvex.exe", args, std::nullopt});
  }
  std::optional<json> started_in(const std::string& version) {
    fs::path file = layout.folder(version) / L"started";
    if (!fs::exists(file)) return std::nullopt;
    return json::parse(read_text(file), nullptr, false);
  }
  std::string refused() {
    json doc = json::parse(read_text(layout.refused_mark()), nullptr, false);
    return doc.is_object() ? doc.value("version", "") : "";
  }
};

TEST_F(EntryPoint, StartsTheCurrentVersionWithItsArguments) {
  add_version("1.1.0", Version::Stub);
  add_version("1.2.0", Version::Stub);
  make_current("1.2.0");
  EXPECT_EQ(read_text(layout.current()), "versions\\1.2.0");
  EXPECT_EQ(layout.current_version(), "1.2.0");
  // A Thai argument and one with spaces and quotes arrive as they were given.
  const std::vector<std::string> args{"torvex://open?game=เกมทดสอบ", "a \"quoted\" word"};
  auto run = run_entry(args);
  ASSERT_FALSE(run.error) << run.error->text;
  EXPECT_EQ(run.exit_code, 5);  // the version's own exit code
  EXPECT_EQ(started_in("1.2.0"), json(args));
  EXPECT_FALSE(started_in("1.1.0"));
}

// The updater takes a package only when its torvex.exe is an executable file as the C++ library
// tells it (owner_exec); on Windows that comes from the file's extension.
TEST_F(EntryPoint, AVersionsProgramCountsAsExecutableForTheUpdater) {
  add_version("1.1.0", Version::Stub);
  auto status = fs::status(layout.program("1.1.0"));
  EXPECT_TRUE(fs::is_regular_file(status));
  EXPECT_NE(status.permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(EntryPoint, WithoutACurrentVersionSaysSoAndFails) {
  add_version("1.1.0", Version::Stub);
  auto run = run_entry({});
  ASSERT_FALSE(run.error);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(started_in("1.1.0"));
}

// A version on trial that does not reach its window, whatever the reason, is rolled back at
// once: `current` names the previous version again, the failed one is removed and refused, and
// the previous version runs with the same arguments.
TEST_F(EntryPoint, RollsBackAVersionOnTrialThatFails) {
  struct Case {
    const char* name;
    Version kind;
  } cases[] = {
      {"ends before its window", Version::Stub},
      {"is not a program", Version::Broken},
      {"lacks a DLL", Version::StubWithoutDll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(layout.versions());
    fs::remove(layout.refused_mark());
    add_version("1.1.0", Version::Stub);
    add_version("1.2.0", c.kind);
    put_on_trial("1.2.0", "1.1.0");
    auto run = run_entry({"--from-update", "ทดสอบ"});
    ASSERT_FALSE(run.error) << run.error->text;
    EXPECT_EQ(run.exit_code, 5);  // the previous version's
    EXPECT_EQ(started_in("1.1.0"), json({"--from-update", "ทดสอบ"}));
    EXPECT_EQ(layout.current_version(), "1.1.0");
    EXPECT_FALSE(fs::exists(layout.pending_mark()));
    EXPECT_FALSE(fs::exists(layout.folder("1.2.0")));
    EXPECT_EQ(refused(), "1.2.0");
  }
}

// A version that never started (no mark of a trial) is not judged: a later start runs it.
TEST_F(EntryPoint, ABrokenVersionWithoutATrialIsNotRolledBack) {
  add_version("1.1.0", Version::Stub);
  add_version("1.2.0", Version::Broken);
  make_current("1.2.0");
  auto run = run_entry({});
  ASSERT_FALSE(run.error);
  EXPECT_NE(run.exit_code, 5);
  EXPECT_EQ(layout.current_version(), "1.2.0");
  EXPECT_FALSE(started_in("1.1.0"));
}

// The real launcher on trial: its serve shell comes up, it confirms (the mark goes), and the
// version stays current after it has ended.
TEST_F(EntryPoint, KeepsAVersionThatReachesItsShell) {
  ASSERT_TRUE(fs::is_regular_file(launcher_binary())) << platform::win::path_text(launcher_binary());
  // The launcher looks for its layout where the user's programs are installed.
  auto user = Layout::for_user();
  ASSERT_TRUE(user);
  layout = *user;
  std::error_code ec;
  fs::remove_all(layout.root, ec);
  SetUp();
  add_version("1.1.0", Version::Stub);
  add_version("1.2.0", Version::Launcher);
  put_on_trial("1.2.0", "1.1.0");

  platform::win::SpawnOptions options;
  auto entry = platform::win::spawn_process(platform::win::path_text(layout.root / L"torvex.exe"),
                                            {"--serve", "127.0.0.1:0"}, options);
  ASSERT_EQ(entry.error, 0u) << platform::win::error_text(entry.error);
  bool confirmed = eventually([&] {
    return !fs::exists(layout.pending_mark()) || WaitForSingleObject(entry.process.get(), 0) == WAIT_OBJECT_0;
  });
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(fs::exists(layout.pending_mark()));
  EXPECT_EQ(WaitForSingleObject(entry.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the entry point ended early";
  platform::kill_tree(static_cast<int>(entry.pid));
  WaitForSingleObject(entry.process.get(), INFINITE);
  EXPECT_EQ(layout.current_version(), "1.2.0");
  EXPECT_TRUE(fs::exists(layout.folder("1.1.0")));  // kept for a rollback
  EXPECT_FALSE(started_in("1.1.0"));
  fs::remove_all(layout.root, ec);
}

}  // namespace
}  // namespace tvx::wine_test
