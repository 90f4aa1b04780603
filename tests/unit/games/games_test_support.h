#pragma once
// Helpers shared by the game manager suites: an isolated per-user environment and Minisign
// keys made with the real minisign tool.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {

// Points HOME, the XDG folders (the runtime folder too) and TORVEX_REGISTRY into a fresh folder
// for its lifetime.
class IsolatedUser {
 public:
  IsolatedUser();
  ~IsolatedUser();
  std::filesystem::path home() const { return dir_.path(); }
  std::filesystem::path registry() const { return dir_ / "registry"; }
  std::filesystem::path desktop() const { return dir_ / "Desktop"; }
  std::filesystem::path start_menu() const { return dir_ / "data/applications"; }
  std::filesystem::path data() const { return dir_ / "data"; }

 private:
  TempDir dir_{"tvx-games-user"};
};

std::string base64(const std::string& bytes);

// A Minisign key pair generated at test time (no password).
class MinisignKey {
 public:
  MinisignKey();
  // The catalogue form: Base64 of the public key file.
  std::string pubkey() const;
  // Signs `file` and returns the Base64 of the signature file. `legacy` makes an "Ed"
  // signature; otherwise the prehashed "ED" one.
  std::string sign(const std::filesystem::path& file, bool legacy,
                   const std::string& trusted_comment = "demo") const;

 private:
  TempDir dir_{"tvx-minisign"};
};

// Runs a program and waits for it; its exit code (-1 when it could not start).
int run_program(const std::vector<std::string>& argv);

// Asks `condition` every 20 ms until it holds or `limit` has passed; its last answer.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The JSON document a program wrote into `file`: null while there is none, discarded when it
// does not parse.
json read_json_file(const std::filesystem::path& file);

}  // namespace tvx::test
