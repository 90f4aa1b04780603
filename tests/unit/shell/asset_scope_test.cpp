/*
 * Checks which local files a request path may reach, first by its text and then by what is on
 * disk. The table drives resolve_asset, which maps a request to a path under the base or refuses
 * it. The other tests go through read_asset_file with real files, folders and symbolic links, and
 * look at status, body and type.
 */
#include "host/shell/asset_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace tvx {
namespace {

TEST(AssetScope, ResolveTable) {
  const fs::path base = "/data/app";
  struct Case {
    std::string_view request;
    const char* expected;  // nullptr = refused
  };
  // After one round of decoding, a request must name something below live or sounds and hold no
  // empty, "." or ".." part, no backslash and no NUL. The rows with live2 and soundsx show that
  // the folder name is compared whole. The explicit length 12 counts 7 characters, the NUL and the
  // 4 of ".mp3"; without it the view would end at the NUL.
  const Case cases[] = {
      {"/live/a.mp3", "/data/app/live/a.mp3"},
      {"/sounds/x/y.ogg", "/data/app/sounds/x/y.ogg"},
      {"live/a.mp3", "/data/app/live/a.mp3"},
      {"/live/my%20song.mp3", "/data/app/live/my song.mp3"},
      {"/live%2Fa.mp3", "/data/app/live/a.mp3"},   // an encoded slash is a separator, once
      {"/live/%252e%252e", "/data/app/live/%2e%2e"},  // decoded once only: a plain name
      {"/live/../tvx_session.json", nullptr},
      {"/live/%2e%2e/tvx_session.json", nullptr},
      {"/live/%2E%2E/x", nullptr},
      {"/live%2F..%2Ftvx_session.json", nullptr},
      {"/live/./a.mp3", nullptr},
      {"/live//a.mp3", nullptr},
      {"/live/a\\..\\..\\x", nullptr},
      {"/live/a%5C..%5Cx", nullptr},
      {"/live2/a.mp3", nullptr},
      {"/soundsx/a.mp3", nullptr},
      {"/tvx_session.json", nullptr},
      {"//etc/passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {"/live", nullptr},
      {"/live/", nullptr},
      {"/live/a%00.mp3", nullptr},
      {std::string_view("/live/a\0.mp3", 12), nullptr},
      {"/live/a%2", nullptr},
      {"/live/a%zz", nullptr},
  };
  for (const auto& c : cases) {
    auto got = resolve_asset(base, c.request);
    if (c.expected) {
      ASSERT_TRUE(got) << c.request;
      EXPECT_EQ(*got, fs::path(c.expected)) << c.request;
    } else {
      EXPECT_FALSE(got) << c.request << " -> " << got.value_or("");
    }
  }
  // Joined to an empty base, the request would become a path relative to the working directory.
  EXPECT_FALSE(resolve_asset("", "/live/a.mp3"));
}

TEST(AssetScope, ReadsRegularFilesInScope) {
  test::TempDir dir;
  test::write_file(dir / "live/clip.mp3", "ID3 data");
  test::write_file(dir / "sounds/pad/a.ogg", "OggS");
  auto a = read_asset_file(dir.path(), "/live/clip.mp3");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "ID3 data");
  EXPECT_EQ(a.mime, "audio/mpeg");
  auto b = read_asset_file(dir.path(), "/sounds/pad/a.ogg");
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.body, "OggS");
  EXPECT_EQ(read_asset_file(dir.path(), "/live/missing.mp3").status, 404);
  // The path leads back to an existing file, yet the ".." alone is enough for a refusal.
  EXPECT_EQ(read_asset_file(dir.path(), "/live/../live/clip.mp3").status, 403);
  EXPECT_EQ(read_asset_file(dir.path(), "/sounds/pad").status, 403);  // a folder
}

TEST(AssetScope, SymbolicLinksOutOfTheScopeAreRefused) {
  test::TempDir dir;
  test::write_file(dir / "tvx_session.json", "secret");
  test::write_file(dir / "outside/x.ogg", "outside");
  test::write_file(dir / "live/ok.ogg", "ok");
  fs::create_symlink(dir / "tvx_session.json", dir / "live/session.ogg");
  fs::create_directories(dir / "sounds");
  fs::create_directory_symlink(dir / "outside", dir / "sounds/linked");
  fs::create_directory_symlink(dir / "outside", dir / "live2");

  // Both paths pass the rules for the text of a request, so only a look at where the links lead
  // can refuse them.
  for (const char* p : {"/live/session.ogg", "/sounds/linked/x.ogg"}) {
    auto r = read_asset_file(dir.path(), p);
    EXPECT_EQ(r.status, 403) << p;
    EXPECT_TRUE(r.body.empty()) << p;
  }
  EXPECT_EQ(read_asset_file(dir.path(), "/live2/x.ogg").status, 403);

  // The whole scope folder replaced by a link out of it.
  test::TempDir other;
  fs::create_directories(other / "real");
  test::write_file(other / "real/y.ogg", "y");
  fs::create_directory_symlink(other / "real", dir / "sounds2");
  // The name must be free before the link can take it. remove_all deletes the link inside the
  // folder without following it, so the outside folder stays.
  fs::remove_all(dir / "sounds");
  fs::create_directory_symlink(other / "real", dir / "sounds");
  // The file exists, and it lies inside whatever sounds now points to. It is refused only if the
  // resolved file is held against the data folder and not just against the resolved sounds folder.
  EXPECT_EQ(read_asset_file(dir.path(), "/sounds/y.ogg").status, 403);
  EXPECT_EQ(read_asset_file(dir.path(), "/live/ok.ogg").status, 200);
}

}  // namespace
}  // namespace tvx
