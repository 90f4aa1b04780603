// Registry store files: a key path (first field) and the values.json a publisher's installer
// left in its folder (the rest), read from a private temporary folder.
#include "platform/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// A private folder for the run, removed when the process ends.
struct TempRoot {
  fs::path dir;
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "tvx-fuzz-registry-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& root() {
  static const TempRoot temp;
  return temp.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::Fields fields(tvx::fuzz::as_text(data, size));
  auto key_path = fields.next();
  auto file_text = fields.rest();
  tvx::platform::Registry registry(root());
  const auto hive = tvx::platform::Hive::CurrentUser;

  // Every component stays one folder below the hive: no separators, no dot names.
  auto folder = registry.key_folder(hive, key_path);
  auto hive_folder = root() / "HKCU";
  auto rel = folder.lexically_relative(hive_folder);
  for (const auto& part : rel) {
    if (part == ".") continue;
    auto name = part.string();
    FUZZ_CHECK(!name.empty() && name[0] != '.' && name.find('/') == std::string::npos);
  }
  FUZZ_CHECK(rel.empty() || *rel.begin() != "..");

  // The values file is read from a fixed key so the input cannot spread folders around.
  auto fixed = registry.key_folder(hive, "Software\\Fuzz");
  std::error_code ec;
  fs::create_directories(fixed, ec);
  {
    std::ofstream out(fixed / "values.json", std::ios::binary | std::ios::trunc);
    out.write(file_text.data(), static_cast<std::streamsize>(file_text.size()));
  }
  auto values = registry.read_key(hive, "Software\\Fuzz");
  FUZZ_CHECK(values.has_value());
  for (const auto& [name, value] : *values) {
    auto text = tvx::platform::Registry::as_text(value);
    if (text) FUZZ_CHECK(value.type == "REG_SZ" || value.type == "REG_EXPAND_SZ" ||
                         value.type == "REG_MULTI_SZ");
  }
  return 0;
}
