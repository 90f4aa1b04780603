/*
 * Gives the game suites a private set of environment variables and real Minisign keys, and the
 * means to run a program and look at what it leaves behind. MinisignKey goes through run_program
 * for key generation and for each signature, then reads the tool's output file and returns it as
 * Base64. The environment belongs to the whole process, so two IsolatedUser objects alive together
 * would overwrite each other's paths.
 */
#include "tests/unit/games/games_test_support.h"

#include <sodium.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/processes.h"

namespace tvx::test {
namespace fs = std::filesystem;

IsolatedUser::IsolatedUser() {
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", data().c_str(), 1);
  ::setenv("XDG_DESKTOP_DIR", desktop().c_str(), 1);
  ::setenv("TORVEX_REGISTRY", registry().c_str(), 1);
  // The single-instance guard lives there: a launcher one test starts must not find the one a
  // test running beside it started, and hand its arguments over.
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  ::unsetenv("TORVEX_CONFIG");
}

IsolatedUser::~IsolatedUser() { ::unsetenv("TORVEX_REGISTRY"); }

std::string base64(const std::string& bytes) {
  // The length from sodium counts a terminating NUL: 3 bytes need 4 characters, so 5 are reserved
  // and the last is cut off below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

int run_program(const std::vector<std::string>& argv) {
  // at(0) throws on an empty list; the remaining elements become the arguments.
  platform::StartSpec spec{argv.at(0), {argv.begin() + 1, argv.end()}, std::nullopt};
  auto r = platform::run_and_wait(spec);
  return r.error ? -1 : r.exit_code;
}

MinisignKey::MinisignKey() {
  // -W creates the key without a password, so the tool does not wait for one.
  if (run_program({"/usr/bin/minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s",
                   (dir_ / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string MinisignKey::pubkey() const { return base64(read_file(dir_ / "key.pub")); }

std::string MinisignKey::sign(const fs::path& file, bool legacy, const std::string& comment) const {
  // The suffix keeps both kinds of signature for one file apart: "setup" gives setup.ed.minisig or
  // setup.ED.minisig.
  fs::path sig = dir_ / (file.filename().string() + (legacy ? ".ed" : ".ED") + ".minisig");
  std::vector<std::string> argv{"/usr/bin/minisign", "-S", "-s", (dir_ / "key.sec").string(),
                                "-m", file.string(), "-x", sig.string(), "-t", comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return base64(read_file(sig));
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asked once more after the deadline, so a zero limit still gets one real answer.
  return condition();
}

json read_json_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  // With exceptions off, a half-written file gives a discarded value and a polling caller can
  // simply try again.
  return json::parse(read_file(file), nullptr, false);
}

}  // namespace tvx::test
