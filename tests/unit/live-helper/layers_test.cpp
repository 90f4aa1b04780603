// The helper's folders call only downwards: every `#include "live-helper/..."` in live-helper/
// is checked against the order below. A new folder fails here until it is given its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Top first. A folder may include its own files and those of any folder on a lower row; folders
// on one row are independent of each other. "" is main.cpp (the files directly in live-helper/).
const std::vector<std::vector<std::string>> kLayers = {
    {""},                                                 // main.cpp: arguments, stdio lines
    {"app"},                                              // wiring: the loop, the features
    {"control"},                                          // the control channel
    {"commands"},                                         // the command families
    {"tiktok", "actions", "overlays", "media", "bridge"}, // the features
    {"events"},                                           // the event record and bus
    {"store", "stdio"},                                   // data folder, line protocol
    {"base"},                                             // what every layer shares
};

std::optional<size_t> layer_of(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    for (const auto& f : kLayers[i])
      if (f == folder) return i;
  return std::nullopt;
}

// Why `from` (a folder of live-helper) may not include a file of `to`; nothing when it may.
std::optional<std::string> refusal(const std::string& from, const std::string& to) {
  auto a = layer_of(from);
  auto b = layer_of(to);
  if (!a) return "folder '" + from + "' has no place in the layer order";
  if (!b) return "folder '" + to + "' has no place in the layer order";
  if (from == to || *b > *a) return std::nullopt;
  if (*a == *b) return "'" + from + "' and '" + to + "' are on one layer and independent";
  return "'" + from + "' is below '" + to + "'";
}

// The first path segment below live-helper/ ("" for a file directly in it).
std::string folder_of(const std::string& relative) {
  auto slash = relative.find('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

// The live-helper folders a source text includes from, in order.
std::vector<std::string> included_folders(const std::string& text) {
  static const std::regex include(R"(^[ \t]*#[ \t]*include[ \t]*"live-helper/([^"]*)\")",
                                  std::regex::multiline);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), include); it != std::sregex_iterator(); ++it)
    out.push_back(folder_of((*it)[1].str()));
  return out;
}

TEST(LiveHelperLayers, OrderTable) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"", "app", true},
      {"app", "overlays", true},
      {"control", "commands", true},
      {"control", "base", true},
      {"commands", "overlays", true},
      {"commands", "app", false},        // the live-source interface used to live in app/
      {"commands", "control", false},
      {"overlays", "commands", false},   // the router used to live in commands/
      {"media", "control", false},       // the frame checks used to live in control/
      {"actions", "stdio", true},
      {"overlays", "media", false},      // features are independent
      {"events", "store", true},
      {"store", "events", false},
      {"store", "stdio", false},
      {"store", "base", true},
      {"base", "store", false},
      {"events", "events", true},
      {"newfolder", "base", false},      // an unplaced folder is refused, both ways
      {"base", "newfolder", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!refusal(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
}

TEST(LiveHelperLayers, IncludeLinesAreFound) {
  const std::string text =
      "#include \"live-helper/store/data_folder.h\"\n"
      "  #  include \"live-helper/events/limits.h\"\n"
      "#include <live-helper/app/app.h>\n"           // not a project include
      "// #include \"live-helper/app/app.h\"\n"      // a comment
      "#include \"core/json.h\"\n"
      "#include \"live-helper/main_only.h\"\n";
  EXPECT_EQ(included_folders(text), (std::vector<std::string>{"store", "events", ""}));
}

TEST(LiveHelperLayers, TreeIncludesOnlyDownwards) {
  const fs::path root = fs::path(TVX_SOURCE_DIR) / "live-helper";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  size_t files = 0;
  size_t includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".cc" && ext != ".hpp") continue;
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    for (const auto& to : included_folders(text)) {
      ++includes;
      if (auto why = refusal(folder_of(relative), to)) ADD_FAILURE() << relative << " includes from " << to << "/: " << *why;
    }
  }
  // The walk really read the tree (a wrong root would pass with nothing checked).
  EXPECT_GT(files, 100u);
  EXPECT_GT(includes, 200u);
}

}  // namespace
