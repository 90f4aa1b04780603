// The package reader: names that would leave the version folder are refused before anything
// is written, and a good archive unpacks with its executable bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/update/package_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/update/tar_fixture.h"

namespace tvx::update {
namespace {
namespace fs = std::filesystem;
using test::TarBuilder;

// A leading "./" and a trailing slash are tidied away, and the archive root comes out as an empty
// path. A ".." part is refused even where it would stay inside, as in "a/..", and so are absolute
// paths, empty or dot parts in the middle, and backslashes.
TEST(EntryPath, CleanOrRefused) {
  struct Case { const char* name; const char* clean; };  // clean == nullptr: refused
  for (auto c : {Case{"torvex", "torvex"}, Case{"./torvex", "torvex"}, Case{"./", ""}, Case{".", ""},
                 Case{"res/pages/", "res/pages"}, Case{".//a", "a"}, Case{"../evil", nullptr},
                 Case{"a/../../evil", nullptr}, Case{"a/..", nullptr}, Case{"/etc/passwd", nullptr},
                 Case{"a//b", nullptr}, Case{"a/./b", nullptr}, Case{"a\\..\\b", nullptr},
                 Case{"", nullptr}}) {
    // Index 0 of the variant holds the cleaned path and index 1 the refusal text.
    auto got = clean_entry_path(c.name);
    if (c.clean) {
      ASSERT_EQ(got.index(), 0u) << c.name << ": " << std::get<1>(got);
      EXPECT_EQ(std::get<0>(got), c.clean) << c.name;
    } else {
      ASSERT_EQ(got.index(), 1u) << c.name;
      // rfind with position 0 is a prefix test: it can match only at the start of the text.
      EXPECT_EQ(std::get<1>(got).rfind("refused archive entry", 0), 0u) << c.name;
    }
  }
  EXPECT_EQ(clean_entry_path(std::string(2000, 'a')).index(), 1u);
  std::string deep;
  // Forty folders plus "f" make just 81 characters, so this is refused for depth, while the
  // 2000-letter name above is refused for length.
  for (int i = 0; i < 40; ++i) deep += "d/";
  EXPECT_EQ(clean_entry_path(deep + "f").index(), 1u);
}

// check_link_target returns an error or nothing, so false means accepted. A target may only lead
// down from the link's own folder.
TEST(LinkTarget, OnlyDownwardFromItsFolder) {
  for (const char* ok : {"torvex", "lib/libx.so", "./a"}) EXPECT_FALSE(check_link_target(ok)) << ok;
  for (const char* bad : {"", "/usr/bin/sh", "../x", "a/../../x", "..", ".", "a/..", "a//b"})
    EXPECT_TRUE(check_link_target(bad)) << bad;
}

TEST(Header, ChecksumMagicAndEnd) {
  // A tar header is one 512-byte block, and the first block of this archive is the header of "a".
  std::string good = TarBuilder().file("a", "x").bytes.substr(0, 512);
  ASSERT_TRUE(std::holds_alternative<TarHeader>(parse_tar_header(good)));
  // A block of zeros marks the end of an archive and has its own result, apart from both a header
  // and an error.
  EXPECT_TRUE(std::holds_alternative<EndOfArchive>(parse_tar_header(std::string(512, '\0'))));
  std::string bad_sum = good;
  // Changes the name without updating the checksum: 'a' to 'b' puts the sum off by one.
  bad_sum[0] = 'b';
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_tar_header(bad_sum)));
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_tar_header(good.substr(0, 100))));
  std::string gnu = TarBuilder().entry("a", '0', "x", "", 0755, true).bytes.substr(0, 512);
  auto h = parse_tar_header(gnu);
  ASSERT_TRUE(std::holds_alternative<TarHeader>(h));
  EXPECT_TRUE(std::get<TarHeader>(h).executable);
}

TEST(Pax, RecordsAndMalformed) {
  // Each record starts with its own total length, counting the digits, the space and the newline:
  // "12 size=123\n" is 3 + 5 + 3 + 1 = 12 bytes.
  auto r = parse_pax("18 path=a/b/c.txt\n12 size=123\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "a/b/c.txt");
  EXPECT_EQ(r->size, 123u);
  // The first row claims more bytes than there are. The last has a correct record of 10 bytes, but
  // the newline left over after it is not a record.
  for (const char* bad : {"99 path=x\n", "x path=x\n", "9 pathx\n", "10 path=x\n\n"})
    EXPECT_FALSE(parse_pax(bad)) << bad;
}

class Unpack : public ::testing::Test {
 protected:
  test::TempDir dir{"tvx-unpack"};
  // Two levels below the temp folder, so that an entry climbing by ".." or "../.." would still
  // land where outside() can find it.
  fs::path dest = dir / "versions/1.2.0";
  // Returns nothing on success and the error text otherwise.
  std::optional<std::string> unpack(const std::string& archive, UnpackLimits limits = {}) {
    std::istringstream in(archive);
    return unpack_tar(in, dest, limits);
  }
  // Nothing may appear anywhere in the temp folder but under the destination.
  std::vector<std::string> outside() const {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) {
      auto rel = fs::relative(e.path(), dir.path()).string();
      // The parent folder "versions" has to exist for the destination, so it does not count as a
      // stray.
      if (rel != "versions" && rel.rfind("versions/1.2.0", 0) != 0) found.push_back(rel);
    }
    return found;
  }
};

TEST_F(Unpack, AVersionFolder) {
  auto archive = TarBuilder()
                     .entry("./", '5')
                     .file("./torvex", "#!/bin/sh\n", 0755)
                     .entry("./resources/", '5')
                     .file("./resources/a.txt", std::string(70000, 'a'))
                     .entry("./resources/link", '2', "", "a.txt")
                     .finish();
  ASSERT_EQ(unpack(archive), std::nullopt);
  EXPECT_EQ(test::read_file(dest / "resources/a.txt").size(), 70000u);
  // Reading through the link reaches a.txt beside it, which shows that the target is resolved from
  // the link's folder.
  EXPECT_EQ(test::read_file(dest / "resources/link").size(), 70000u);
  EXPECT_NE(fs::status(dest / "torvex").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(dest / "resources/a.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Unpack, LongNamesFromGnuAndPaxRecords) {
  // At 155 characters it does not fit the 100-byte name field of a tar header, so each format
  // carries it in a record ahead of the entry. That record replaces the short names "cut" and
  // "cut2".
  std::string long_name = std::string(150, 'n') + "/file";
  auto archive = TarBuilder()
                     .entry("././@LongLink", 'L', long_name + std::string(1, '\0'), "", 0644, true)
                     .entry("cut", '0', "gnu", "", 0644, true)
                     .pax("path", "pax/" + long_name)
                     .file("cut2", "pax")
                     .finish();
  ASSERT_EQ(unpack(archive), std::nullopt);
  EXPECT_EQ(test::read_file(dest / long_name), "gnu");
  // The second file has its own path, so the GNU name record applied to the first entry only.
  EXPECT_EQ(test::read_file(dest / "pax" / long_name), "pax");
}

TEST_F(Unpack, HostileArchivesAreRefused) {
  struct Case { const char* why; std::string archive; const char* error_start; };
  // Refusals must name the path after long-name records are applied, so the entry called
  // "innocent" is reported as "../evil". In the row that writes through a link, the link itself is
  // refused, before the write is reached. The cut-off row keeps a header and 988 of its 2000 data
  // bytes.
  std::vector<Case> cases = {
      {"dot-dot", TarBuilder().file("torvex", "x").file("../evil", "x").finish(), "refused archive entry \"../evil\""},
      {"nested dot-dot", TarBuilder().file("a/../../evil", "x").finish(), "refused archive entry"},
      {"absolute", TarBuilder().file("/tmp/evil", "x").finish(), "refused archive entry"},
      {"link out", TarBuilder().entry("up", '2', "", "..").finish(), "refused link"},
      {"absolute link", TarBuilder().entry("sh", '2', "", "/bin/sh").finish(), "refused link"},
      {"link then write through it", TarBuilder().entry("up", '2', "", "../..").file("up/evil", "x").finish(), "refused link"},
      {"pax dot-dot", TarBuilder().pax("path", "../evil").file("innocent", "x").finish(), "refused archive entry \"../evil\""},
      {"gnu long dot-dot", TarBuilder().entry("././@LongLink", 'L', std::string("../evil") + '\0', "", 0644, true).entry("x", '0', "x", "", 0644, true).finish(), "refused archive entry \"../evil\""},
      {"hard link", TarBuilder().entry("h", '1', "", "/etc/passwd").finish(), "refused archive entry \"h\": unsupported"},
      {"device", TarBuilder().entry("dev", '3').finish(), "refused archive entry \"dev\": unsupported"},
      {"cut off", TarBuilder().file("torvex", std::string(2000, 'x')).bytes.substr(0, 1500), "the package is cut off"},
      {"no end", TarBuilder().file("torvex", "x").bytes, "the package is cut off"},
      {"not a tar", std::string(4096, 'z'), "the package is not a valid archive"},
      {"huge name record", TarBuilder().entry("././@LongLink", 'L', std::string(70000, 'a'), "", 0644, true).finish(), "the package has an oversized"},
  };
  for (const auto& c : cases) {
    // Entries ahead of the refused one may already be on disk, so each row starts from an empty
    // destination.
    fs::remove_all(dest);
    auto error = unpack(c.archive);
    ASSERT_TRUE(error) << c.why;
    EXPECT_EQ(error->rfind(c.error_start, 0), 0u) << c.why << ": " << *error;
    // An error alone is not enough; nothing may have been written beside the destination either.
    EXPECT_EQ(outside(), std::vector<std::string>{}) << c.why;
  }
}

TEST_F(Unpack, Limits) {
  auto many = TarBuilder().file("a", "1").file("b", "2").file("c", "3").finish();
  // The limits are given as entry count, then total bytes: three files against a maximum of two.
  EXPECT_EQ(unpack(many, {2, 1000}), "the package has too many entries");
  fs::remove_all(dest);
  // Each file of 600 bytes fits under 1000, but together they make 1200, so the limit applies to
  // the running total.
  auto big = TarBuilder().file("a", std::string(600, 'x')).file("b", std::string(600, 'x')).finish();
  EXPECT_EQ(unpack(big, {10, 1000}), "the package unpacks to too much data");
}

}  // namespace
}  // namespace tvx::update
