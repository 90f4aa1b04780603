// Folders, volumes, shortcuts and files on Windows, compared with what Windows itself says.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <shlobj.h>

#include "platform/atomic_file.h"
#include "platform/disks.h"
#include "platform/known_folders.h"
#include "platform/part_file.h"
#include "platform/private_files.h"
#include "platform/shortcuts.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {

// Holds the platform layer's answers about folders, volumes and files against direct Win32 calls
// or against files the tests have just written. Folder answers are compared with the shell's own
// through shell_folder and same_path. Volume and file tests work inside a TempFolder, so the sizes
// and names they expect are known exactly. Privacy is judged by reading the access list back from
// the disk. One test changes LOCALAPPDATA for the whole process and must put it back, since later
// tests read the same environment.
std::optional<fs::path> shell_folder(int csidl) {
  wchar_t path[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::nullopt;
  return fs::path(path);
}

bool same_path(const fs::path& a, const fs::path& b) {
  return CompareStringOrdinal(a.lexically_normal().c_str(), -1, b.lexically_normal().c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST(WindowsFolders, KnownFoldersAreWindowsOwn) {
  auto k = platform::known_folders();
  // Has to be an ASSERT: the lines below dereference these optionals.
  ASSERT_TRUE(k.roaming_app_data && k.local_app_data && k.desktop && k.downloads && k.start_menu && k.temp);
  EXPECT_TRUE(same_path(*k.roaming_app_data, *shell_folder(CSIDL_APPDATA)));
  EXPECT_TRUE(same_path(*k.local_app_data, *shell_folder(CSIDL_LOCAL_APPDATA)));
  EXPECT_TRUE(same_path(*k.desktop, *shell_folder(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_TRUE(same_path(*k.start_menu, *shell_folder(CSIDL_PROGRAMS)));
  EXPECT_TRUE(fs::is_directory(*k.temp));
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), fs::path(L"wine_platform_tests.exe"));
  // Without LOCALAPPDATA the folder is unknown (the games folder then falls back to temp).
  std::wstring saved = platform::win::wide(*platform::win::env("LOCALAPPDATA"));
  // A null value deletes the variable from this process's environment. The checks up to the
  // restore are EXPECTs, so a failing one still lets the old value be put back.
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_FALSE(platform::known_folders().local_app_data);
  // A value that is set but not absolute must count as unknown too, or the folder would depend on
  // the working directory.
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"relative\\path");
  EXPECT_FALSE(platform::known_folders().local_app_data);
  SetEnvironmentVariableW(L"LOCALAPPDATA", saved.c_str());
}

TEST(WindowsFolders, ShortcutFoldersAreTheDesktopsAndStartMenus) {
  auto folders = platform::shortcut_folders();
  // The order is part of the contract: this user's desktop, the common desktop, this user's
  // programs, the common programs. Callers pick folders by index, so the size is asserted before
  // indexing.
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_TRUE(same_path(folders[0], *shell_folder(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_TRUE(same_path(folders[1], *shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY)));
  EXPECT_TRUE(same_path(folders[2], *shell_folder(CSIDL_PROGRAMS)));
  EXPECT_TRUE(same_path(folders[3], *shell_folder(CSIDL_COMMON_PROGRAMS)));
  EXPECT_EQ(platform::shortcut_file_name("Neon Drift"), "Neon Drift.lnk");
}

TEST(WindowsVolumes, DrivesSizesAndTheVolumeOfAPath) {
  auto mounts = platform::mount_points();
  bool c_drive = false;
  // The drive letter may come in either case, but the root backslash is required.
  for (const auto& m : mounts) c_drive = c_drive || m == "C:\\" || m == "c:\\";
  EXPECT_TRUE(c_drive) << mounts.size();
  auto space = platform::disk_space("C:\\");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
  TempFolder dir;
  // Neither "not yet" nor "there" exists, so the probe has to climb to the nearest existing
  // folder, which is the temp folder. This lets space be checked before an install folder is
  // created.
  auto v = platform::volume_space(dir / "not yet" / "there");
  ASSERT_TRUE(v);
  EXPECT_TRUE(same_path(v->probed, dir.path()));
  auto again = platform::volume_space(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(v->volume, again->volume);
  // An absent drive gives no result at all, which a caller can tell apart from a full disk.
  EXPECT_FALSE(platform::disk_space("Q:\\no such drive\\"));
}

TEST(WindowsVolumes, FolderSizeCountsFilesToItsDepth) {
  TempFolder dir;
  // An ASSERT inside the lambda leaves only the lambda. After a failed write the test goes on, and
  // the sums below no longer match.
  auto put = [&](const fs::path& file, size_t bytes) {
    fs::create_directories(file.parent_path());
    std::string content(bytes, 'x');
    ASSERT_EQ(platform::write_private_file_atomically(file, content), std::nullopt);
  };
  put(dir / "a.bin", 100);
  put(dir / "sub" / "b.bin", 20);
  put(dir / "sub" / "deeper" / "c.bin", 3);
  // Depth 0 counts the files directly in the folder, and each further level adds one layer of
  // subfolders. Depth 24 reaches all three files, 100 + 20 + 3 = 123; depth 1 stops before
  // "deeper", 100 + 20 = 120; depth 0 leaves just a.bin, 100.
  EXPECT_EQ(platform::folder_size(dir.path(), 24), 123u);
  EXPECT_EQ(platform::folder_size(dir.path(), 1), 120u);
  EXPECT_EQ(platform::folder_size(dir.path(), 0), 100u);
  EXPECT_EQ(platform::folder_size(dir / "absent", 24), 0u);
}

// The file's access list: one entry, for this user.
std::optional<int> allowed_entries_for_others(const fs::path& file) {
  // Three outcomes: nullopt when the list cannot be read, -1 when the file has no list, otherwise
  // the number of allow entries for accounts other than this user and the system. Only 0 means
  // private.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // This call returns its error code directly rather than through GetLastError. On success dacl
  // points into the block held by sd, so freeing sd releases both.
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return std::nullopt;
  auto me = platform::win::OwnerOnly::create();
  int others = 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Deny entries give nobody access, and other entry types may place the SID elsewhere, so the
    // cast is only relied on for plain allow entries.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID has variable length and begins in place at SidStart, so its address is what counts,
    // not the field's value.
    auto sid = reinterpret_cast<PSID>(&allowed->SidStart);
    // The system account is the system itself, not another user.
    if (EqualSid(sid, me->user()) || IsWellKnownSid(sid, WinLocalSystemSid)) continue;
    ++others;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
      std::printf("  also allowed: %s\n", platform::win::narrow(text).c_str());
      LocalFree(text);
    }
  }
  // Must come after the loop, which reads entries inside this block. Afterwards dacl is only
  // tested for null, never followed.
  LocalFree(sd);
  return dacl ? others : -1;  // a missing list would let everyone in
}

TEST(WindowsFiles, AtomicReplacementIsPrivateAndWhole) {
  TempFolder dir;
  fs::path target = dir / "tvx_session.json";
  ASSERT_EQ(platform::write_private_file_atomically(target, "old"), std::nullopt);
  auto before = platform::file_stamp(target);
  ASSERT_EQ(platform::write_private_file_atomically(target, "new ไทย"), std::nullopt);
  EXPECT_EQ(platform::read_small_file(target, 100), "new ไทย");
  EXPECT_EQ(platform::read_small_file(target, 3), std::nullopt);  // longer than allowed
  auto after = platform::file_stamp(target);
  ASSERT_TRUE(before && after);
  // The size goes from 3 to 13 bytes, so the two versions differ in more than their time.
  EXPECT_FALSE(*before == *after);
  // Sizes are in bytes, not characters: in UTF-8 "new " takes 4 and the three Thai letters 3 each,
  // 13 in all.
  EXPECT_EQ(after->size, std::string("new ไทย").size());
  EXPECT_EQ(allowed_entries_for_others(target), 0);
  size_t left = 0;
  for (auto& e : fs::directory_iterator(dir.path())) left += e.path() != target;
  EXPECT_EQ(left, 0u);  // no temporary file stays behind
  // The returned optional holds an error when set, so true means failure here: a missing parent
  // folder is reported, not created.
  EXPECT_TRUE(platform::write_private_file_atomically(dir / "no folder" / "x", "y"));
}

TEST(WindowsFiles, PrivateFolderPartialFileAndPublish) {
  TempFolder dir;
  fs::path folder = dir / "TORVEX";
  ASSERT_EQ(platform::make_private_folder(folder), std::nullopt);
  EXPECT_EQ(platform::make_private_folder(folder), std::nullopt);  // again: still ours
  // Wine keeps a folder's access as its Unix mode and takes no access list for folders; on
  // Windows the list holds this user alone.
  if (!running_under_wine()) {
    EXPECT_EQ(allowed_entries_for_others(folder), 0);
  }
  fs::path kept;
  {
    auto made = platform::PartialFile::create(folder, "game-1.0-setup");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::PartialFile>>(made));
    // A reference to the pointer inside made, so the partial file object is destroyed when this
    // block closes. That end is what both blocks test.
    auto& part = std::get<std::unique_ptr<platform::PartialFile>>(made);
    EXPECT_EQ(part->write("MZ"), std::nullopt);
    EXPECT_EQ(part->size(), 2u);
    EXPECT_EQ(part->publish_executable(folder / "game-1.0-setup.exe"), std::nullopt);
    // Copied out so the file can be read after the object is gone: a published file must outlive
    // its PartialFile.
    kept = part->path();
  }
  EXPECT_EQ(platform::read_small_file(kept, 10), "MZ");
  fs::path dropped;
  {
    auto made = platform::PartialFile::create(folder, "gone");
    auto& part = std::get<std::unique_ptr<platform::PartialFile>>(made);
    part->write("partial");
    dropped = part->path();
    EXPECT_TRUE(fs::exists(dropped));
  }
  EXPECT_FALSE(fs::exists(dropped));  // an unpublished download leaves nothing

  std::string error;
  auto part = platform::PartFile::create(dir.path(), &error);
  ASSERT_TRUE(part.is_open()) << error;
  EXPECT_EQ(part.write("picture"), std::nullopt);
  EXPECT_EQ(part.finish(), std::nullopt);
  ASSERT_EQ(platform::write_private_file_atomically(dir / "taken.png", "x"), std::nullopt);
  // A name in use is refused rather than overwritten, and the refusal does not use up the part:
  // the same object is published under a free name next.
  EXPECT_EQ(part.publish(dir / "taken.png", &error), platform::PartFile::Publish::Taken);
  EXPECT_EQ(part.publish(dir / "free.png", &error), platform::PartFile::Publish::Done) << error;
  EXPECT_EQ(platform::read_small_file(dir / "free.png", 100), "picture");

  auto mapped = platform::MappedFile::open(dir / "free.png");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::MappedFile>>(mapped));
  EXPECT_EQ(std::get<std::unique_ptr<platform::MappedFile>>(mapped)->bytes(), "picture");
}

}  // namespace
}  // namespace tvx::wine_test
