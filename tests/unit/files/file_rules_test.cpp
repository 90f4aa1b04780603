// Names and links of gallery downloads and backups, as tables.
#include <gtest/gtest.h>

#include "host/files/file_rules.h"

namespace tvx::files {
namespace {

// Each forbidden or control character becomes one underscore, so nine in a row give nine. Spaces
// and dots are trimmed from both ends, and a name with nothing left, such as "...", falls back to
// "image".
TEST(CleanName, Table) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"Neon Drift", "Neon Drift"},
      {"a/b:c", "a_b_c"},
      {"<>:\"/\\|?*", "_________"},
      {"...", "image"},
      {"", "image"},
      {"  .hidden. ", "hidden"},
      {"tab\there", "tab_here"},
      {"del\x7f", "del_"},
      {"c1\xc2\x85x", "c1_x"},  // U+0085 is a control character
      {"เกมไทย", "เกมไทย"},
      {" \xe3\x80\x80 wide \xe3\x80\x80", "wide"},  // ideographic space trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.in), c.out) << c.in;
  EXPECT_EQ(clean_name(std::string(130, 'x')), std::string(120, 'x'));
  // This letter takes three bytes in UTF-8, so 130 of them must come back as 120 letters in 360
  // bytes.
  std::string thai;
  for (int i = 0; i < 130; ++i) thai += "ก";
  EXPECT_EQ(clean_name(thai).size(), 120u * 3);  // characters, not bytes
}

TEST(DownloadName, StemAndExtension) {
  struct Case { const char* name; const char* url; const char* file; };
  const Case cases[] = {
      {"shot.PNG", "https://m/kx-media/gallery/g/a.WEBP", "shot.webp"},
      {"x.png", "https://m/kx-media/gallery/g/a.png?v=1.bmp", "x.png"},
      {"x", "https://m/kx-media/gallery/g/a", "x.jpg"},
      {"x", "https://m/kx-media/gallery/g/a.bmp", "x.jpg"},
      {"x.tar.gz", "https://m/kx-media/gallery/g/a.gif", "x.tar.gif"},
      {".png", "https://m/kx-media/gallery/g/a.jpeg", "image.jpeg"},
      {"../../etc/passwd", "https://m/kx-media/gallery/g/a.png", "_.._etc_passwd.png"},
      {"a:b?.png", "https://m/kx-media/gallery/g/a.png", "a_b_.png"},
  };
  // The stem comes from the given name without its last extension, the extension from the link's
  // path in lower case. A query is ignored, and a missing or unaccepted extension such as bmp
  // becomes jpg: "x.tar.gz" with a link ending in a.gif gives "x.tar.gif".
  for (const auto& c : cases)
    EXPECT_EQ(download_stem(c.name) + "." + download_extension(c.url), c.file) << c.name;
  // The first copy carries no number.
  EXPECT_EQ(numbered_name("x", "jpg", 1), "x.jpg");
  EXPECT_EQ(numbered_name("x", "jpg", 3), "x (3).jpg");
}

// Unlike gallery downloads, these keep the suggested extension and put the copy number before it.
// Both slash kinds separate components, so "a\b:c?.json" is first reduced to "b:c?.json" and then
// cleaned to "b_c_.json".
TEST(PageDownloadName, Table) {
  struct Case { const char* suggested; int n; const char* file; };
  const Case cases[] = {
      {"Preset 1.json", 1, "Preset 1.json"},
      {"Preset 1.json", 2, "Preset 1 (2).json"},
      {"บอส.json", 3, "บอส (3).json"},
      {"a_b_.json", 1, "a_b_.json"},            // the page already replaced what it must
      {"x.tar.gz", 2, "x.tar (2).gz"},
      {"notes", 1, "notes"},
      {"notes", 2, "notes (2)"},
      {"weird.ext with space", 2, "weird.ext with space (2)"},  // not an extension
      {".json", 1, "json"},                     // a leading dot is trimmed, as clean_name does
      {"", 1, "download"},
      {"...", 2, "download (2)"},
      {"../../etc/passwd", 1, "passwd"},        // only the last component counts
      {"a\\b:c?.json", 1, "b_c_.json"},
      {"tab\there.json", 1, "tab_here.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_download_name(c.suggested, c.n), c.file) << c.suggested;
  // 119 letters pass a limit of 120 characters but take 357 bytes, so this exercises the byte
  // limit.
  const std::string thai_long = [] { std::string s; for (int i = 0; i < 119; ++i) s += "ก"; return s + ".json"; }();
  const std::string saved = page_download_name(thai_long, 2);
  // The nine bytes of " (2).json" may come on top of kMaxNameBytes.
  EXPECT_LE(saved.size(), kMaxNameBytes + std::string(" (2).json").size());
  // A cut made by bytes must still fall between characters.
  EXPECT_TRUE(valid_utf8(saved));
}

TEST(PictureUrl, Table) {
  const std::string origin = "https://api.torvex.gg";
  struct Case { std::string url; bool ok; };
  const Case cases[] = {
      {"https://api.torvex.gg/kx-media/gallery/neon/1.png", true},
      {"https://api.torvex.gg/kx-media/gallery/", false},
      {"https://evil.example/kx-media/gallery/neon/1.png", false},
      {"https://api.torvex.gg.evil.example/kx-media/gallery/1.png", false},
      {"http://api.torvex.gg/kx-media/gallery/neon/1.png", false},
      {"https://api.torvex.gg/kx-media/gallery/../secret.png", false},
      {"https://api.torvex.gg/kx-media/gallery/%2e%2e/secret.png", false},
      {"https://api.torvex.gg/kx-media/gallery/a\\b.png", false},
      {"https://api.torvex.gg/kx-media/gallery/a b.png", false},
      {"https://api.torvex.gg/kx-media/gallery/" + std::string(600, 'a'), false},
      {"https://api.torvex.gg/media/games/neon/cover.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted_picture_url(c.url, origin), c.ok) << c.url;
  // This link does begin with the given origin, so comparing the two alone would accept it.
  EXPECT_FALSE(accepted_picture_url("http://x/kx-media/gallery/a.png", "http://x"));  // only https
}

// Unwanted characters are dropped here, not replaced: "../a b/c.json" loses its slashes and space
// and becomes "..abc.json". A name with nothing left gets the default, and the cut at 80
// characters adds no extension.
TEST(BackupName, Table) {
  EXPECT_EQ(clean_backup_name("TORVEX-backup-2026-12-13.json"), "TORVEX-backup-2026-12-13.json");
  EXPECT_EQ(clean_backup_name("สำรอง!!"), "TORVEX-backup.json");
  EXPECT_EQ(clean_backup_name("../a b/c.json"), "..abc.json");
  EXPECT_EQ(clean_backup_name(std::string(100, 'a')), std::string(80, 'a'));
}

TEST(Utf8, Table) {
  EXPECT_TRUE(valid_utf8("plain ไทย 😀"));
  EXPECT_FALSE(valid_utf8("\xff"));
  // These two bytes would spell "/", which has a one-byte form.
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(valid_utf8("cut \xe0\xb8"));      // cut short
  // Three letters take nine bytes; seven hold two whole letters, and the odd byte is dropped
  // rather than splitting the third.
  EXPECT_EQ(limit_bytes("กขค", 7), "กข");
}

}  // namespace
}  // namespace tvx::files
