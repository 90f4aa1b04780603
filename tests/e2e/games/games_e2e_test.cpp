// The game manager end to end: real HTTPS (the devserver, and a small local server for the
// failures the devserver never produces), the real demo installer, game and uninstaller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/shell/serve_protocol.h"
#include "tests/e2e/games/tiny_https_server.h"
#include "tests/support/devserver_process.h"
#include "tests/support/sanitizers.h"
#include "tests/unit/games/games_test_support.h"

using tvx::test::TinyResponse;

namespace tvx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The path is only joined from the build's programs folder, not checked, so a demo program that
// was not built shows up when something tries to run it.
fs::path demo_bin(const std::string& name) { return fs::path(TVX_PROGRAMS_DIR) / "demo-game" / name; }

// Servers and the trusted-authority bundle live for the whole process: the shared HTTP client
// is made once, with the first configuration it sees.
struct Servers {
  test::DevServer dev;
  test::TinyHttpsServer tiny;
  test::TempDir dir{"tvx-games-e2e"};
  // Initialised from `dir`, so it has to stay declared after it.
  fs::path bundle = dir / "ca-bundle.pem";
  json dev_config;
  // Both servers are already up when this body runs, because members are built first; their
  // certificates can therefore be read here. The newline between them keeps the last line of one
  // PEM block from running into the first line of the next.
  Servers() {
    test::write_file(bundle, test::read_file(dev.ca_file()) + "\n" + test::read_file(tiny.cert_file()));
    dev_config = json::parse(test::read_file(dev.config_file()));
  }
  std::string dev_pubkey() const { return dev_config.at("updatePubkey").get<std::string>(); }
};
// A pointer rather than a global object, so the servers start in SetUp() and not during static
// initialisation. It is null until then, so nothing that runs before the tests may use it.
Servers* servers = nullptr;

class Env : public ::testing::Environment {
 public:
  void SetUp() override { servers = new Servers(); }
  void TearDown() override { delete servers; }
};
// The initialiser runs before main(), which registers the environment in time for the first test.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

// The keys of a bridge reply's value, in the order the frame's text lists them.
std::vector<std::string> key_order(const std::string& frame) {
  // Keys are collected while the text is parsed, because a parsed nlohmann::json object sorts its
  // keys and the order under test would be lost.
  std::vector<std::string> keys;
  nlohmann::json::parser_callback_t collect = [&](int depth, nlohmann::json::parse_event_t event,
                                                 nlohmann::json& parsed) {
    // Depth counts the objects around a key: in {"a":{"b":1}} "a" arrives at depth 1 and "b" at
    // depth 2. Only the members of objects directly inside the frame are kept, so the frame's own
    // keys and anything nested deeper stay out.
    if (depth == 2 && event == nlohmann::json::parse_event_t::key) keys.push_back(parsed.get<std::string>());
    return true;
  };
  [[maybe_unused]] nlohmann::json parsed = nlohmann::json::parse(frame, collect);
  return keys;
}

// The head of a Windows program: what the launcher reads to tell one.
std::string windows_program_bytes() {
  // 512 zero bytes hold the few fields that are filled in below; there is no code in it, so it can
  // be recognised but not run.
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // The field at 0x3C is a 32-bit little-endian offset to the PE signature. Setting its low byte
  // to 0x80 is enough, since the other three are already zero, and it must match the position
  // written on the next line.
  pe[0x3C] = static_cast<char>(0x80);
  // The length is passed because a string built from the bare literal would end at its first NUL
  // and lose the two zero bytes of the signature.
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  return pe;
}

// Polls about every 20 ms. The limit bounds the waiting between checks, not the condition itself:
// a condition that blocks can overrun it. The steady clock keeps changes of the system time out of
// the deadline.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last check, so a condition that came true during the final sleep still counts; with a
  // limit of zero this is the only check.
  return condition();
}

// GoogleTest builds a new fixture for each test, so the user's home, the host, the progress log
// and the counter start afresh, while the servers and their routes are shared. Tests talk to the
// host through its commands and judge an install by its outcome, the recorded progress events and
// what is left on disk.
class GamesE2E : public ::testing::Test {
 protected:
  GamesE2E() {
    ::setenv("TMPDIR", (user.home() / "tmp").c_str(), 1);
    // Setting TMPDIR does not make the folder, so it is created here before the host exists.
    fs::create_directories(user.home() / "tmp");
    Config config;
    apply_config(config, servers->dev_config);
    // Set after apply_config() so that the joint bundle wins over any value from the devserver's
    // configuration; with only one authority in it, HTTPS to the other server would fail.
    config.ca_file = servers->bundle.string();
    config.registry_root.clear();  // the isolated user's TORVEX_REGISTRY
    host = std::make_unique<HostContext>(config);
    register_games_commands(*host);
    // The callback keeps only progress events and takes the mutex, because they can arrive on
    // another thread while a test reads the log.
    host->events.subscribe([this](const std::string& event, const json& payload) {
      if (event != "tvx://progress") return;
      std::lock_guard lock(mutex);
      progress.push_back(payload);
    });
  }
  ~GamesE2E() override {
    // Members are destroyed in reverse order, so `progress` and `mutex` go before `host`. The
    // pools are stopped here, while both still exist, because the subscriber writes to them.
    host->pools.stop();
    ::unsetenv("TMPDIR");
  }

  // A one-file demo installer for a product.
  fs::path pack(const std::string& product, const std::string& exe, const std::string& version,
                std::vector<std::string> extra = {}) {
    // The counter makes each file name unique: the first pack of a test may be NeonDrift-1.0.0-0,
    // and packing the same version again gives another file instead of overwriting it.
    // tiny_release() draws from the same counter.
    fs::path out = user.home() / "packs" / (exe + "-" + version + "-" + std::to_string(packs++));
    fs::create_directories(out.parent_path());
    std::vector<std::string> argv{demo_bin("torvex-demo-pack").string(),
                                  "--stub", demo_bin("torvex-demo-installer-stub").string(),
                                  "--game", demo_bin("torvex-demo-game").string(),
                                  "--uninstaller", demo_bin("torvex-demo-uninstaller").string(),
                                  "--product", product, "--exe", exe, "--version", version, "--out", out.string()};
    // The extra options go last; tests use them for padding, a forced failure or a different
    // registered name.
    argv.insert(argv.end(), extra.begin(), extra.end());
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The path
    // is returned even when packing failed.
    EXPECT_EQ(test::run_program(argv), 0);
    return out;
  }
  void publish(const std::string& id, const std::string& version, const fs::path& file) {
    std::string output;
    // A fatal failure leaves only this helper; the calling test carries on and will usually fail
    // again at its next step.
    ASSERT_EQ(servers->dev.admin({"publish", "--game", id, "--version", version, "--file", file.string()}, &output), 0)
        << output;
  }
  // The address depends on the game alone, not on the version, so one updater string keeps working
  // after a newer release is published.
  std::string dev_updater(const std::string& id) const {
    return servers->dev.origin() + "/releases/" + id + "/latest.json";
  }
  // Serves `installer` signed by `key` from the small server under a fresh name.
  std::string tiny_release(const fs::path& installer, const test::MinisignKey& key, const std::string& version,
                           bool legacy = false, const std::string& file = "setup") {
    // Taking the number here means that directly after the call the release is "/r" + (packs - 1).
    // With one pack() before it, the installer took 0 and the release takes 1, giving "/r1/setup".
    // Tests rely on this to replace the installer's answer, so nothing else may draw a number in
    // between.
    std::string name = "/r" + std::to_string(packs++);
    servers->tiny.route(name + "/" + file, {200, test::read_file(installer)});
    // The manifest lists a Windows member only. Its signature is made from the file as it is now,
    // so replacing the route later leaves a signature that still belongs to the original bytes.
    json manifest{{"version", version},
                  {"platforms", {{"windows-x86_64", {{"url", servers->tiny.url(name + "/" + file)},
                                                     {"signature", key.sign(installer, legacy)}}}}}};
    servers->tiny.route(name + "/latest.json", {200, manifest.dump()});
    return servers->tiny.url(name + "/latest.json");
  }
  json install_args(const std::string& id, const std::string& product, const std::string& exe,
                    const std::string& updater, const std::string& pubkey, json folder) const {
    // `folder` is JSON so that a test can pass nullptr, which becomes null and leaves the choice
    // to the default games folder.
    return {{"gameId", id}, {"productName", product}, {"exe", exe}, {"updater", updater},
            {"pubkey", pubkey}, {"folder", folder}};
  }
  Outcome call(const std::string& name, const json& args) { return host->commands.call(name, args); }
  json ok(const std::string& name, const json& args) {
    // The error text goes into the failure message, so a refused command can be told from a wrong
    // value further down.
    auto r = call(name, args);
    EXPECT_TRUE(r.is_ok()) << name << ": " << r.error();
    return r.value();
  }
  std::vector<std::string> phases() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& p : progress) out.push_back(p["phase"]);
    return out;
  }
  // Returns a copy, so callers can loop and assert without holding the lock that the subscriber
  // needs.
  std::vector<json> events() {
    std::lock_guard lock(mutex);
    return progress;
  }
  // Lies below the TMPDIR set in the constructor, which keeps one test's installers apart from
  // those of another.
  fs::path temp_installers() const { return user.home() / "tmp" / "TORVEX"; }
  // A folder that was never made counts the same as an empty one: an install may fail before it
  // needs the folder, or clean up and leave it behind.
  bool no_installer_files() const {
    std::error_code ec;
    return !fs::exists(temp_installers(), ec) || fs::is_empty(temp_installers(), ec);
  }

  // Declared first because `games` is computed from it, and so that the isolated home is destroyed
  // after the host that uses it.
  test::IsolatedUser user;
  fs::path games = user.home() / "Games";
  std::unique_ptr<HostContext> host;
  std::mutex mutex;
  std::vector<json> progress;
  int packs = 0;
};

// One long scenario in which each step needs the state left by the one before: the launch needs
// the install, the update needs the older version in place, and the uninstall needs the game
// closed.
TEST_F(GamesE2E, InstallLaunchCloseVerifyUpdateUninstall) {
  publish("neon-drift", "1.0.0", pack("Neon Drift", "NeonDrift", "1.0.0"));
  const std::string updater = dev_updater("neon-drift");
  const json game = {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}};

  auto remote = ok("game_remote", {{"updater", updater}});
  EXPECT_EQ(remote["version"], "1.0.0");
  // The bridge frame lists the keys in their documented order, not sorted.
  EXPECT_EQ(key_order(serve::encode_reply(1, call("game_remote", {{"updater", updater}}))),
            (std::vector<std::string>{"version", "notes", "pub_date", "url", "signature", "size", "wine"}));
  // The installer's size, known before an install starts: the file the server publishes.
  EXPECT_GT(remote["size"].get<uint64_t>(), 0u);
  EXPECT_EQ(key_order(serve::encode_reply(2, call("game_local", game))),
            (std::vector<std::string>{"installed", "version", "dir", "exe", "uninstaller", "running", "wine"}));

  // Install: progress in its phases, shortcuts hidden, the game found.
  auto info = ok("game_install", install_args("neon-drift", "Neon Drift", "NeonDrift", updater,
                                              servers->dev_pubkey(), games.string()));
  const fs::path dir = games / "Neon Drift";
  EXPECT_EQ(info["installed"], true);
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["dir"], dir.string());
  EXPECT_EQ(info["exe"], (dir / "NeonDrift").string());
  EXPECT_EQ(info["running"], false);
  auto ev = events();
  // The checks below index back from the end, so a shorter list must stop the test here. Five is
  // the least a complete run gives: the opening download event, a last download event, verify,
  // install and done. With exactly five, size() - 4 is index 1, the event after the opening one.
  ASSERT_GE(ev.size(), 5u);
  // The opening event goes out before the length is known, hence zero for both numbers.
  EXPECT_EQ(ev.front(), json({{"game", "neon-drift"}, {"phase", "download"}, {"received", 0}, {"total", 0}}));
  const json& last_download = ev[ev.size() - 4];
  EXPECT_EQ(last_download["phase"], "download");
  EXPECT_GT(last_download["received"].get<uint64_t>(), 0u);
  EXPECT_EQ(last_download["received"], last_download["total"]);
  EXPECT_EQ(remote["size"], last_download["total"]);  // known before the install started
  EXPECT_EQ(ev[ev.size() - 3], json({{"game", "neon-drift"}, {"phase", "verify"}, {"received", 0}, {"total", 0}}));
  EXPECT_EQ(ev[ev.size() - 2]["phase"], "install");
  EXPECT_EQ(ev.back()["phase"], "done");
  EXPECT_FALSE(fs::exists(user.desktop() / "Neon Drift.desktop"));
  EXPECT_FALSE(fs::exists(user.start_menu() / "Neon Drift.desktop"));
  EXPECT_TRUE(no_installer_files());
  EXPECT_EQ(ok("game_local", game)["installed"], true);

  // Launch: the token and the working folder reach the game, whatever folder we run in.
  auto args = game;
  args["token"] = "tok.EN-1_x";
  EXPECT_TRUE(call("game_launch", args).is_ok());
  // The game writes this file from its own process after the launch command has returned, so its
  // appearance has to be waited for.
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "launch-info.json"); }));
  auto launched = json::parse(test::read_file(dir / "launch-info.json"));
  EXPECT_EQ(launched["token"], "tok.EN-1_x");
  EXPECT_EQ(launched["cwd"], dir.string());
  ASSERT_TRUE(wait_for([&] { return ok("game_local", game)["running"] == true; }));
  EXPECT_EQ(call("game_launch", args).error(), "เกมนี้เปิดอยู่แล้ว");

  // Installing while the game runs fails before any request.
  auto before = servers->tiny.requests().size();
  EXPECT_EQ(call("game_install", install_args("neon-drift", "Neon Drift", "NeonDrift",
                                              servers->tiny.url("/never.json"), servers->dev_pubkey(), nullptr))
                .error(),
            "ปิดเกมก่อนแล้วค่อยอัปเดต");
  // The small server logs the paths it is asked for, so an unchanged count shows that the refusal
  // came before the manifest was fetched.
  EXPECT_EQ(servers->tiny.requests().size(), before);
  EXPECT_EQ(call("game_uninstall", game).error(), "ปิดเกมก่อนแล้วค่อยถอนการติดตั้ง");

  // Polite close.
  EXPECT_EQ(ok("game_close", game), true);
  // Checked without polling: the close command must not return until the game has ended.
  EXPECT_EQ(ok("game_local", game)["running"], false);
  // False is not an error here; it says there was no running game to close.
  EXPECT_EQ(ok("game_close", game), false);

  // Verify, then outdated once a newer release is out.
  auto verify_args = game;
  verify_args["updater"] = updater;
  EXPECT_EQ(ok("game_verify", verify_args),
            json({{"ok", true}, {"issues", json::array()}, {"version", "1.0.0"}, {"remote", "1.0.0"}, {"outdated", false}}));
  publish("neon-drift", "1.1.0", pack("Neon Drift", "NeonDrift", "1.1.0"));
  // Same arguments as before: the installed version is still 1.0.0, and only the manifest behind
  // the address has moved to 1.1.0.
  auto report = ok("game_verify", verify_args);
  EXPECT_EQ(report["remote"], "1.1.0");
  EXPECT_EQ(report["outdated"], true);

  // Update after the games-folder setting changed: the game stays where it is.
  auto updated = ok("game_install", install_args("neon-drift", "Neon Drift", "NeonDrift", updater,
                                                 servers->dev_pubkey(), (user.home() / "Elsewhere").string()));
  // The folder argument matters for a first install only; an update follows the folder where the
  // game already is, otherwise the user would end up with two copies.
  EXPECT_EQ(updated["dir"], dir.string());
  EXPECT_EQ(updated["version"], "1.1.0");
  EXPECT_FALSE(fs::exists(user.home() / "Elsewhere" / "Neon Drift"));

  // Uninstall: the uninstaller exits at once, a copy of it finishes about a second later.
  auto removed = ok("game_uninstall", game);
  EXPECT_EQ(removed["installed"], false);
  EXPECT_EQ(removed["version"], nullptr);
  // No polling here either, so the command has to wait for the copy that does the removing, not
  // just for the uninstaller it started.
  EXPECT_FALSE(fs::exists(dir));
}

// `field` includes its colon. For a line such as "VmRSS:   51200 kB" the prefix is cut off, stoull
// skips the blanks and stops before the unit, giving 51200. A field that is not found gives 0.
uint64_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
  return 0;
}

TEST_F(GamesE2E, ALargeInstallerFitsInConstantMemory) {
  if (tvx::test::kUnderAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the peak says nothing "
                    "about the install; the ordinary build checks this bound";
  // 200 MB: held in memory, the download alone would raise the peak by that much.
  const uint64_t pad = 200ull * 1000 * 1000;
  // Packing and publishing come before the peak is reset, so whatever they cost this process is
  // not charged to the install.
  publish("vault-zero", "1.0.0", pack("Big Game", "BigGame", "1.0.0", {"--pad", std::to_string(pad)}));
  // Start the peak over from here (the kernel's "reset peak RSS" request).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // The baseline is the memory in use now, while VmHWM below is the highest value since the reset,
  // so their difference is what the install added at its worst moment.
  const uint64_t before = status_kib("VmRSS:");
  auto info = ok("game_install", install_args("vault-zero", "Big Game", "BigGame", dev_updater("vault-zero"),
                                              servers->dev_pubkey(), games.string()));
  EXPECT_EQ(info["installed"], true);
  const uint64_t peak = status_kib("VmHWM:");
  // Both numbers are unsigned, so the min() turns a peak below the baseline into 0 instead of a
  // huge wrapped value. The bound is 65536 KiB; the 200 MB of padding is about 195312 KiB, so
  // holding the installer in memory would break it clearly.
  EXPECT_LT(peak - std::min(peak, before), 64u * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  EXPECT_TRUE(no_installer_files());
}

TEST_F(GamesE2E, GameIgnoringTheCloseRequestIsForced) {
  publish("sky-forge", "1.0.0", pack("Sky Forge", "SkyForge", "1.0.0"));
  const json game = {{"productName", "Sky Forge"}, {"exe", "SkyForge"}};
  ok("game_install", install_args("sky-forge", "Sky Forge", "SkyForge", dev_updater("sky-forge"),
                                  servers->dev_pubkey(), nullptr));
  auto dir = fs::path(ok("game_local", game)["dir"].get<std::string>());
  EXPECT_EQ(dir, user.data() / "TORVEX/Games/Sky Forge");  // the default games folder
  // This marker in the game's folder makes the demo game ignore the polite request. It is written
  // after the install, which creates the folder, and before the launch.
  test::write_file(dir / "ignore-close", "");
  auto args = game;
  args["token"] = "t";
  ASSERT_TRUE(call("game_launch", args).is_ok());
  ASSERT_TRUE(wait_for([&] { return ok("game_local", game)["running"] == true; }));
  auto pid = [&] { return json::parse(test::read_file(dir / "launch-info.json"))["pid"].get<int>(); };
  // A running process may not have written its file yet, so both waits are needed before the pid
  // is read.
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "launch-info.json"); }));
  int game_pid = pid();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ok("game_close", game), true);
  // The polite request was ignored for its whole grace period before the forced end.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
  // Looks at the exe link and not at the process folder: an ended process that its parent has not
  // yet collected keeps its folder in /proc, but the link no longer resolves.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(game_pid) + "/exe"));
}

TEST_F(GamesE2E, BadSignatureWritesNothingAndNeverInstalls) {
  // The installer is signed with `other` while the install is given the public key of `key`, so
  // the file is intact and only the signer is wrong.
  test::MinisignKey key, other;
  auto installer = pack("Neon Drift", "NeonDrift", "2.0.0");
  for (bool legacy : {false, true}) {
    auto updater = tiny_release(installer, other, "2.0.0", legacy);
    EXPECT_EQ(call("game_install", install_args("neon-drift", "Neon Drift", "NeonDrift", updater, key.pubkey(), games.string()))
                  .error(),
              "ไฟล์ติดตั้งไม่ผ่านการตรวจลายเซ็น — ไฟล์เสียหายหรือไม่ใช่ของแท้ ยกเลิกการติดตั้ง");
    // The log is not cleared between the two rounds. The count therefore covers both kinds of
    // signature, while back() looks at the latest round.
    auto p = phases();
    EXPECT_EQ(std::count(p.begin(), p.end(), "install"), 0);
    EXPECT_EQ(p.back(), "verify");
    EXPECT_TRUE(no_installer_files());
    EXPECT_FALSE(fs::exists(games / "Neon Drift"));
    EXPECT_EQ(ok("game_local", {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}})["installed"], false);
  }
}

TEST_F(GamesE2E, DownloadFailures) {
  test::MinisignKey key;
  // The signature "x" cannot be a valid one, yet the cases expect download messages: a failed
  // download has to be reported as such and not as a bad signature.
  auto manifest = [&](const std::string& installer_path) {
    std::string name = "/m" + std::to_string(packs++) + ".json";
    servers->tiny.route(name, {200, json{{"version", "1"},
                                         {"platforms", {{"windows-x86_64", {{"url", servers->tiny.url(installer_path)},
                                                                            {"signature", "x"}}}}}}
                                        .dump()});
    return servers->tiny.url(name);
  };
  // 300000 bytes are sent where 900000 are announced, so the body ends 600000 bytes short.
  servers->tiny.route("/short", {200, std::string(300000, 's'), 900000});
  // A server that goes silent mid-body (connection open, nothing more) fails the install once
  // the stall bound passes, instead of holding it for ever.
  TinyResponse silent{200, std::string(300000, 'q'), 900000};
  silent.stall = true;
  servers->tiny.route("/silent", silent);
  // Shortens the wait for the silent server to about a second. It is set on the live host, so it
  // must come before the installs below.
  host->config.download_stall_seconds = 1;
  // Filling the array already calls manifest(), which adds the routes, so the addresses are ready
  // when the loop starts.
  struct Case {
    std::string updater, message;
  } cases[] = {
      {manifest("/missing"), "ดาวน์โหลดไม่สำเร็จ (HTTP 404)"},
      {manifest("/short"), "การดาวน์โหลดขาดหาย — ลองใหม่อีกครั้ง"},
      {manifest("/silent"), "การดาวน์โหลดขาดหาย — ลองใหม่อีกครั้ง"},
      {"https://127.0.0.1:1/latest.json", "เชื่อมต่อเซิร์ฟเวอร์ไม่ได้"},
      {"http://127.0.0.1/latest.json", "updater URL ต้องเป็น https"},
      {servers->tiny.url("/no-manifest.json"), "ไม่พบไฟล์ติดตั้งสำหรับ Windows"},  // a JSON 404 page
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("game_install", install_args("g", "G", "G", c.updater, key.pubkey(), nullptr)).error(), c.message)
        << c.updater;
  EXPECT_TRUE(no_installer_files());
  // A cut-off body with a key and signature that read well: bytes were saved, then removed.
  auto signed_updater = tiny_release(pack("Cut Game", "CutGame", "1.0.0"), key, "1.0.0");
  // Only the installer's answer is replaced; the manifest keeps its genuine signature and the
  // matching key, so the failure can come from nothing but the short body.
  servers->tiny.route("/r" + std::to_string(packs - 1) + "/setup", {200, std::string(300000, 'c'), 900000});
  EXPECT_EQ(call("game_install", install_args("cut", "Cut Game", "CutGame", signed_updater, key.pubkey(), nullptr)).error(),
            "การดาวน์โหลดขาดหาย — ลองใหม่อีกครั้ง");
  auto p = phases();
  EXPECT_EQ(std::count(p.begin(), p.end(), "install"), 0);
  EXPECT_TRUE(no_installer_files());
  // The manifest leads to the cut-off download, so getting the message about the name shows that
  // the name is checked before anything is fetched. A slash would make the game's folder a nested
  // path. The relative folder below is tested the same way.
  EXPECT_EQ(call("game_install", install_args("g", "a/b", "G", manifest("/short"), key.pubkey(), nullptr)).error(),
            "ชื่อเกมไม่ถูกต้อง");
  EXPECT_EQ(call("game_install", install_args("g", "G", "G", manifest("/short"), key.pubkey(), "relative")).error(),
            "โฟลเดอร์เกมไม่ถูกต้อง — เลือกโฟลเดอร์ใหม่ในหน้าตั้งค่า");
}

TEST_F(GamesE2E, NotEnoughSpaceFailsBeforeAnyByteIsSaved) {
  test::MinisignKey key;
  auto installer = pack("Huge Game", "HugeGame", "1.0.0");
  auto updater = tiny_release(installer, key, "1.0.0");
  // The server announces far more than any disk here holds (and then sends a little).
  std::string name = "/r" + std::to_string(packs - 1) + "/setup";
  // Announces 2^60 bytes, one exbibyte, and sends 200000. The signature in the manifest is still
  // the real installer's, so size is the only thing wrong.
  servers->tiny.route(name, {200, std::string(200000, 'h'), size_t{1} << 60});
  // Second round: the temporary folder cannot be made, as on a volume that a neighbour has just
  // filled; the announced size still decides the message, whatever the shared volume holds.
  for (bool temp_blocked : {false, true}) {
    SCOPED_TRACE(temp_blocked ? "temporary folder blocked" : "plain");
    // An empty file at that path stops a folder from being created there.
    if (temp_blocked) test::write_file(temp_installers(), "");  // a file where the folder goes
    {
      std::lock_guard lock(mutex);
      // Without this the second round would see the first round's events, and the exact comparison
      // of phases below would fail.
      progress.clear();
    }
    std::string error =
        call("game_install", install_args("huge", "Huge Game", "HugeGame", updater, key.pubkey(), games.string()))
            .error();
    // Only the fixed start of the message is compared, because the amounts and the folder that
    // follow differ from machine to machine.
    EXPECT_EQ(error.rfind("พื้นที่ว่างไม่พอสำหรับติดตั้ง — ต้องการ ", 0), 0u) << error;
    EXPECT_NE(error.find(" ที่ "), std::string::npos) << error;  // names the folder
    EXPECT_NE(error.find("(ว่างอยู่ "), std::string::npos) << error;
    for (const auto& e : events()) EXPECT_EQ(e["received"], 0) << e;
    // Exactly one event: the install must stop after the opening download event, before it reports
    // any bytes.
    EXPECT_EQ(phases(), std::vector<std::string>{"download"});
    // This also works in the blocked round, where the path is a file: fs::is_empty() is true for a
    // regular file of size zero, so bytes written into it would be noticed.
    EXPECT_TRUE(no_installer_files());
    EXPECT_FALSE(fs::exists(games / "Huge Game"));
    // Clears the path for the next round, which has to put a file where the first round may have
    // left a folder.
    fs::remove_all(temp_installers());
  }
}

TEST_F(GamesE2E, SecondInstallOfTheSameGameFailsAtOnce) {
  test::MinisignKey key;
  // The last argument holds the answer back until release(), which keeps the first install in its
  // download for as long as the test needs.
  servers->tiny.route("/held", {404, "{}", std::nullopt, true});
  servers->tiny.route("/held.json", {200, json{{"version", "1"},
                                               {"platforms", {{"windows-x86_64", {{"url", servers->tiny.url("/held")},
                                                                                  {"signature", "x"}}}}}}
                                              .dump()});
  auto args = install_args("held-game", "Held Game", "HeldGame", servers->tiny.url("/held.json"), key.pubkey(), nullptr);
  auto held_requests = [&] {
    auto r = servers->tiny.requests();
    return std::count(r.begin(), r.end(), "/held");
  };
  const auto held_before = held_requests();  // the server outlives a test when they repeat
  // The outcome arrives through a callback, so the promise carries it back to the test; it must
  // outlive the dispatched command.
  std::promise<Outcome> first;
  host->commands.dispatch("game_install", args, [&](Outcome o) { first.set_value(std::move(o)); });
  // The second install may start only once the first is known to be waiting at the server;
  // otherwise either of them could be the one that is refused.
  ASSERT_TRUE(wait_for([&] { return held_requests() > held_before; }));
  EXPECT_EQ(call("game_install", args).error(), "กำลังติดตั้งเกมนี้อยู่แล้ว");
  servers->tiny.release();
  // Blocks until the callback has run, so the promise and the captured references are no longer
  // needed when the test ends.
  auto result = first.get_future().get();
  EXPECT_EQ(result.error(), "ดาวน์โหลดไม่สำเร็จ (HTTP 404)");  // the first one went on undisturbed
}

TEST_F(GamesE2E, InstallerFailures) {
  test::MinisignKey key;
  // The first case is an installer that ends with code 2. The second one succeeds but registers
  // the game under another name, so looking it up by product name finds nothing.
  struct Case {
    std::vector<std::string> pack_options;
    std::string message;
  } cases[] = {
      {{"--fail"}, "ติดตั้งไม่สำเร็จ (รหัส 2)"},
      {{"--register-as", "Other Name"}, "ติดตั้งเสร็จแต่หาเกมในเครื่องไม่เจอ — แจ้งแอดมิน (productName)"},
  };
  for (const auto& c : cases) {
    // Signed with the right key, so the install gets past the signature check and reaches the
    // installer itself.
    auto updater = tiny_release(pack("Odd Game", "OddGame", "1.0.0", c.pack_options), key, "1.0.0");
    EXPECT_EQ(call("game_install", install_args("odd game", "Odd Game", "OddGame", updater, key.pubkey(), nullptr)).error(),
              c.message);
    EXPECT_TRUE(no_installer_files());  // the installer file is gone after it ran
  }
}

// A Windows installer where Wine is missing: the hint to install it, nothing left behind. An
// address that names a Windows program fails before the download; otherwise the downloaded
// file itself tells.
TEST_F(GamesE2E, WindowsInstallerWithoutWineFailsWithTheHint) {
  test::MinisignKey key;
  fs::path installer = user.home() / "Setup.exe";
  test::write_file(installer, windows_program_bytes());
  // A command name that does not exist stands for a machine without Wine, whatever the machine
  // running the test has installed.
  host->config.wine_command = "tvx-no-such-wine";
  host->config.wine_prefix = (user.home() / "prefix").string();
  const std::string hint =
      "เกมนี้เป็นโปรแกรม Windows ต้องมี Wine จึงจะติดตั้งและเล่นได้ — ติดตั้ง Wine ก่อน (เช่น sudo apt install wine) แล้วลองใหม่";
  for (const char* file : {"Setup.exe", "setup"}) {
    {
      std::lock_guard lock(mutex);
      progress.clear();
    }
    // Both rounds serve the same bytes, and only the name in the address differs. That separates
    // the early refusal, made from the name, from the later one, made from the content.
    auto updater = tiny_release(installer, key, "1.0.0", false, file);
    EXPECT_EQ(call("game_install", install_args("win-game", "Win Game", "WinGame.exe", updater, key.pubkey(), games.string()))
                  .error(),
              hint) << file;
    auto p = phases();
    // "Setup.exe" is refused before any download event. For "setup" there are two: the opening one
    // with zeros and one for the 512 bytes, which fit in a single step.
    EXPECT_EQ(std::count(p.begin(), p.end(), "download"), std::string(file) == "setup" ? 2 : 0) << file;
    EXPECT_TRUE(no_installer_files()) << file;
    EXPECT_FALSE(fs::exists(user.home() / "prefix")) << file;
  }
}

// What the pages learn on Linux: a release taken from the manifest's Windows member runs
// through Wine (or needs it installed first), a Linux build runs as itself; an installed game
// is told by its executable.
TEST_F(GamesE2E, ThePagesLearnWhatRunsThroughWine) {
  test::MinisignKey key;
  const fs::path runner = user.home() / "bin" / "wine";  // there, and never run here
  test::write_file(runner, "#!/bin/sh\nexit 3\n");
  fs::permissions(runner, fs::perms::owner_all);
  host->config.wine_prefix = (user.home() / "prefix").string();
  const fs::path setup = user.home() / "Setup.exe";
  test::write_file(setup, windows_program_bytes());
  const std::string windows_only = tiny_release(setup, key, "1.0.0", false, "Setup.exe");
  // Neither installer address of this manifest gets a route. The case below asks only about the
  // release's `wine` value, so the files are never needed.
  const json linux_build{{"url", servers->tiny.url("/native/setup")}, {"signature", key.sign(setup, false)}};
  servers->tiny.route("/native/latest.json",
                      {200, json{{"version", "1.0.0"},
                                 {"platforms", {{"windows-x86_64", {{"url", servers->tiny.url("/native/Setup.exe")},
                                                                    {"signature", key.sign(setup, false)}}},
                                                {"linux-x86_64", linux_build}}}}
                                .dump()});
  const std::string both = servers->tiny.url("/native/latest.json");

  // Installed: one Windows executable, one Linux one, each under its uninstall entry.
  const fs::path win_exe = user.home() / "Games" / "Win Game" / "WinGame.exe";
  const fs::path native_exe = user.home() / "Games" / "Native Game" / "NativeGame";
  test::write_file(win_exe, windows_program_bytes());
  test::write_file(native_exe, "#!/bin/sh\nexit 0\n");
  fs::permissions(native_exe, fs::perms::owner_all);
  platform::Registry reg(user.registry());
  // Each entry is named after the game's folder, for example "Win Game", which is the product name
  // the cases ask for. The cases pass no executable name, so the entry's values have to lead to
  // it.
  for (const auto& exe : {win_exe, native_exe})
    ASSERT_TRUE(reg.write_values(platform::Hive::CurrentUser,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                     exe.parent_path().filename().string(),
                                 {{"DisplayVersion", {"REG_SZ", "1.0.0"}},
                                  {"InstallLocation", {"REG_SZ", exe.parent_path().string()}},
                                  {"DisplayIcon", {"REG_SZ", exe.string()}}}));

  // JSON null means that Wine plays no part, which is different from "missing", where it is needed
  // and not there.
  const json ready = "ready", missing = "missing", none = nullptr;
  // An empty `updater` selects game_local with `product`; otherwise game_remote is asked. The
  // Linux cases use a missing runner on purpose, to show that the absence of Wine does not affect
  // them.
  struct Case {
    const char* what;
    std::string runner;
    std::string updater;   // game_remote when set
    std::string product;   // else game_local
    json wine;
  } cases[] = {
      {"Windows release, Wine there", runner.string(), windows_only, "", ready},
      {"Windows release, Wine missing", "tvx-no-such-wine", windows_only, "", missing},
      {"Linux build beside a Windows one", "tvx-no-such-wine", both, "", none},
      {"installed Windows executable", runner.string(), "", "Win Game", ready},
      {"installed Windows executable, Wine gone", "tvx-no-such-wine", "", "Win Game", missing},
      {"installed Linux executable", "tvx-no-such-wine", "", "Native Game", none},
  };
  for (const auto& c : cases) {
    // Changed on the live host for each case, so the answer has to follow the current setting and
    // not one remembered from an earlier call.
    host->config.wine_command = c.runner;
    json got = c.updater.empty() ? ok("game_local", {{"productName", c.product}, {"exe", nullptr}})
                                 : ok("game_remote", {{"updater", c.updater}});
    if (c.updater.empty()) {
      // Checked first, because a game that was not found would make the comparison of `wine`
      // meaningless.
      EXPECT_EQ(got["installed"], true) << c.what;
    }
    EXPECT_EQ(got["wine"], c.wine) << c.what;
  }
  EXPECT_FALSE(fs::exists(user.home() / "prefix"));  // telling makes no prefix
}

TEST_F(GamesE2E, UnannouncedLengthGivesTotalZero) {
  test::MinisignKey key;
  auto installer = pack("Plain Game", "PlainGame", "1.0.0");
  auto updater = tiny_release(installer, key, "1.0.0", /*legacy=*/true);  // checked from the file
  std::string name = "/r" + std::to_string(packs - 1) + "/setup";
  TinyResponse unannounced(200, test::read_file(installer));
  // The body is complete; only the Content-Length is left out, so the client learns the end from
  // the closing connection.
  unannounced.unannounced = true;
  servers->tiny.route(name, unannounced);
  EXPECT_TRUE(ok("game_remote", {{"updater", updater}})["size"].is_null());  // nothing announced
  auto info = ok("game_install", install_args("plain", "Plain Game", "PlainGame", updater, key.pubkey(), nullptr));
  EXPECT_EQ(info["installed"], true);
  // Tracks the highest count so far: progress may repeat a value but must not go back, even when
  // there is no total to measure it against.
  uint64_t last = 0;
  for (const auto& e : events()) {
    // Other phases are passed over, since events such as verify carry a received count of 0 and
    // would look like a step backwards.
    if (e["phase"] != "download") continue;
    EXPECT_EQ(e["total"], 0);
    EXPECT_GE(e["received"].get<uint64_t>(), last);
    last = e["received"].get<uint64_t>();
  }
  // With no announced length to compare with, the final count against the file's size is what
  // shows that the whole installer arrived.
  EXPECT_EQ(last, fs::file_size(installer));
}

}  // namespace
}  // namespace tvx
