// Backup export/import through the scripted dialogs, and the autostart entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/core/host_context.h"
#include "host/files/file_rules.h"
#include "host/files/files_commands.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;

// Member order matters: script is built from dir, and host comes last so that it is destroyed
// before the temporary folders are removed.
class FilesCommands : public ::testing::Test {
 protected:
  test::IsolatedUser user;
  test::TempDir dir{"tvx-files"};
  fs::path script = dir / "dialogs.txt";
  // Null until answers() runs, so a test must call that before call(), even when it expects no
  // dialog.
  std::unique_ptr<HostContext> host;

  // Each dialog answers with the next line (an empty line = cancelled).
  void answers(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    test::write_file(script, text);
    Config config;
    config.file_dialogs = "script:" + script.string();
    // A new host replaces the former one, and the commands have to be registered on it again.
    host = std::make_unique<HostContext>(config);
    register_files_commands(*host);
  }
  Outcome call(const std::string& name, const json& args = json::object()) {
    return host->commands.call(name, args);
  }
  // Counts direct entries, subfolders included, without going into them.
  size_t files_in(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }
};

TEST_F(FilesCommands, ExportThenImportRoundTrips) {
  const fs::path target = dir / "out" / "backup.json";
  // Export does not create missing folders, as a later test shows, so the parent has to exist
  // first.
  fs::create_directories(target.parent_path());
  // One answer serves the save dialog and the next the open dialog, both naming the same file.
  answers({target.string(), target.string()});
  const std::string content = R"({"app":"TORVEX","settings":{"lang":"th"},"note":"ไทย"})";
  auto saved = call("settings_export", {{"content", content}, {"fileName", "TORVEX-backup-2026-12-13.json"}});
  ASSERT_TRUE(saved.is_ok()) << saved.error();
  // The result is the path picked in the dialog, not the fileName argument.
  EXPECT_EQ(saved.value(), target.string());
  auto read = call("settings_import");
  ASSERT_TRUE(read.is_ok()) << read.error();
  EXPECT_EQ(read.value(), content);
}

TEST_F(FilesCommands, CancelWritesNothingAndAnswersNull) {
  answers({"", ""});
  auto saved = call("settings_export", {{"content", "x"}, {"fileName", "a.json"}});
  // Cancelling counts as success with a null value, so callers can tell it from a failure.
  ASSERT_TRUE(saved.is_ok());
  EXPECT_TRUE(saved.value().is_null());
  EXPECT_EQ(files_in(dir.path()), 1u);  // only the script
  auto read = call("settings_import");
  ASSERT_TRUE(read.is_ok());
  EXPECT_TRUE(read.value().is_null());
}

TEST_F(FilesCommands, LimitsAndBadFiles) {
  const fs::path exact = dir / "exact.json", over = dir / "over.json", binary = dir / "bin.json";
  // The limit is inclusive: a file of exactly kMaxBackupBytes is read, and one byte more is
  // refused.
  test::write_file(exact, std::string(files::kMaxBackupBytes, 'a'));
  test::write_file(over, std::string(files::kMaxBackupBytes + 1, 'a'));
  // The byte 0xFF never occurs in UTF-8, so this small file passes the size limit and fails on its
  // content.
  test::write_file(binary, std::string("{\"a\":\"\xff\"}"));
  // Answers are used up in order, so the import calls below must follow the order of this list.
  answers({exact.string(), over.string(), binary.string(), (dir / "missing.json").string()});
  auto a = call("settings_import");
  ASSERT_TRUE(a.is_ok()) << a.error();
  EXPECT_EQ(a.value().get<std::string>().size(), files::kMaxBackupBytes);
  EXPECT_EQ(call("settings_import").error(), "ไฟล์ใหญ่เกินไป");
  // rfind with position 0 tests for a prefix, leaving the detail after the colon open.
  EXPECT_EQ(call("settings_import").error().rfind("อ่านไฟล์ไม่ได้: ", 0), 0u);
  EXPECT_FALSE(call("settings_import").is_ok());  // the size cannot be read
  // All four answers are spent by now, and the expected error is about size, so it does not depend
  // on a picked path.
  auto big = call("settings_export", {{"content", std::string(files::kMaxBackupBytes + 1, 'a')}, {"fileName", "x"}});
  EXPECT_EQ(big.error(), "ข้อมูลใหญ่เกินไป");
}

TEST_F(FilesCommands, ExportIntoMissingFolderFails) {
  answers({(dir / "no" / "such" / "b.json").string()});
  auto saved = call("settings_export", {{"content", "x"}, {"fileName", "a.json"}});
  ASSERT_FALSE(saved.is_ok());
  EXPECT_EQ(saved.error().rfind("บันทึกไฟล์ไม่ได้: ", 0), 0u);
}

TEST_F(FilesCommands, AutostartOnOffWritesAndRemovesTheEntry) {
  // No dialog is needed, but this call is what creates the host.
  answers({});
  const fs::path entry = user.home() / "config" / "autostart" / "TORVEX.desktop";
  EXPECT_EQ(call("autostart_get").value(), false);
  auto on = call("autostart_set", {{"enabled", true}});
  ASSERT_TRUE(on.is_ok()) << on.error();
  EXPECT_EQ(on.value(), true);
  ASSERT_TRUE(fs::exists(entry));
  std::string text = test::read_file(entry);
  // These two checks expect the program path in double quotes, which keeps a path with spaces
  // together, with --autostart as a separate argument ending the line.
  EXPECT_NE(text.find("Exec=\""), std::string::npos);
  EXPECT_NE(text.find("\" --autostart\n"), std::string::npos);
  EXPECT_EQ(call("autostart_get").value(), true);
  auto off = call("autostart_set", {{"enabled", false}});
  ASSERT_TRUE(off.is_ok());
  EXPECT_EQ(off.value(), false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(call("autostart_get").value(), false);
  // An entry the user disabled in the desktop's settings counts as off.
  test::write_file(entry, "[Desktop Entry]\nExec=\"/x/torvex\" --autostart\nHidden=true\n");
  // The test wrote this entry itself, so autostart_get has to look at the file. Its existence and
  // Exec line are not enough when it contains Hidden=true.
  EXPECT_EQ(call("autostart_get").value(), false);
}

}  // namespace
}  // namespace tvx
