/*
 * Compares the pages the program serves with the files in the ui source folder, and fixes how a
 * request path selects a page and its content type. The folder walk checks both directions: each
 * file that counts can be loaded, and the number of known paths equals the number of files.
 */
#include "host/shell/embedded_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace tvx {
namespace {

TEST(EmbeddedPages, EveryUiFileIsServedAsItStandsWithItsType) {
  // TVX_SOURCE_DIR comes from the build, so the source tree has to be present when the test runs.
  const fs::path ui = fs::path(TVX_SOURCE_DIR) / "ui";
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    if (!entry.is_regular_file()) continue;
    // generic_string uses forward slashes on each platform, as the page keys do.
    const std::string key = "/" + fs::relative(entry.path(), ui).generic_string();
    // Hidden files and developers' notes are left out.
    if (key.find("/.") != std::string::npos || entry.path().extension() == ".md") continue;
    ++count;
    auto page = load_page(key);
    ASSERT_TRUE(page) << key;
    EXPECT_EQ(page->body, test::read_file(entry.path())) << key;
    EXPECT_EQ(page->mime, mime_for(key)) << key;
    // A file with a new extension fails here until mime_for knows its type.
    EXPECT_NE(page->mime, "application/octet-stream") << key << " has no known type";
  }
  // Without this an empty folder would pass, as the loop would check nothing.
  EXPECT_GT(count, 0u);
  // The loop finds missing pages; the equal count shows there are no surplus ones.
  EXPECT_EQ(page_paths().size(), count);
}

TEST(EmbeddedPages, RootIsTheStartPageAndQueriesAreIgnored) {
  auto root = load_page("/");
  auto index = load_page("/index.html");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->body, index->body);
  EXPECT_EQ(root->mime, "text/html; charset=utf-8");
  auto with_query = load_page("/index.html?token=abc#x");
  ASSERT_TRUE(with_query);
  EXPECT_EQ(with_query->body, index->body);
}

TEST(EmbeddedPages, UnknownPathsGiveNothing) {
  // Keys are matched exactly: the leading slash and the case count, ".." and double slashes are
  // not tidied up, and a folder is no page.
  for (const char* p : {"/nope.js", "index.html", "/INDEX.HTML", "/../index.html", "//index.html",
                        "/pages", "/assets/"})
    EXPECT_FALSE(load_page(p)) << p;
}

TEST(EmbeddedPages, MimeByExtension) {
  // The extension is matched without regard to case, as /a.PNG shows, and only in the last part of
  // the path, so /dir.js/file counts as having none.
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.js", "application/javascript; charset=utf-8"},
      {"/a.mjs", "application/javascript; charset=utf-8"},
      {"/a.json", "application/json"},
      {"/a.PNG", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/a.ico", "image/x-icon"},
      {"/a.woff2", "font/woff2"},
      {"/a.woff", "font/woff"},
      {"/a.ttf", "font/ttf"},
      {"/s/a.ogg", "audio/ogg"},
      {"/a.mp3", "audio/mpeg"},
      {"/a.wav", "audio/wav"},
      {"/a.webm", "video/webm"},
      {"/a.mp4", "video/mp4"},
      {"/a.txt", "text/plain; charset=utf-8"},
      {"/a.webp", "image/webp"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.gif", "image/gif"},
      {"/a.exe", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_for(path), type) << path;
}

}  // namespace
}  // namespace tvx
