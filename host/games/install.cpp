// Release fetch, installer download, verification and run.
#include <chrono>
#include <filesystem>
#include <future>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/game_rules.h"
#include "host/games/installer_signature.h"
#include "host/games/messages.h"
#include "host/net/http_client.h"
#include "host/platform/known_folders.h"
#include "host/platform/private_files.h"
#include "host/platform/processes.h"

namespace tvx::games {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kProgressBytes = 262144;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr uint64_t kMaxReserve = 2147483648ULL;

// Ends the install set membership on every way out.
class Claim {
 public:
  Claim(std::mutex& m, std::set<std::string>& set, std::string id) : m_(m), set_(set), id_(std::move(id)) {}
  ~Claim() {
    std::lock_guard lock(m_);
    set_.erase(id_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

 private:
  std::mutex& m_;
  std::set<std::string>& set_;
  std::string id_;
};

}  // namespace

std::variant<ReleaseInfo, std::string> GameManager::fetch_release(const std::string& updater) {
  if (auto refused = check_updater_url(updater)) return *refused;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  HttpRequest request;
  request.url = with_cache_buster(updater, now);
  request.total_timeout = std::chrono::seconds(20);
  HttpResult result = HttpClient::shared(host_.config).send(request);
  if (!result.ok()) return std::string(msg::kCannotReachServer);
  return parse_release_manifest(result.body);
}

void GameManager::progress(const std::string& game, const char* phase, uint64_t received,
                           uint64_t total) {
  host_.events.emit("tvx://progress",
                    json{{"game", game}, {"phase", phase}, {"received", received}, {"total", total}});
}

Outcome GameManager::install(const InstallRequest& request) {
  if (!check_game_name(request.product_name)) return Outcome::fail(msg::kBadGameName);
  {
    std::lock_guard lock(install_mutex_);
    if (!installing_.insert(request.game_id).second) return Outcome::fail(msg::kAlreadyInstalling);
  }
  Claim claim(install_mutex_, installing_, request.game_id);
  return install_claimed(request);
}

Outcome GameManager::install_claimed(const InstallRequest& request) {
  const std::string& game = request.game_id;
  auto before = local_info(request.product_name, request.exe);
  if (before.running) return Outcome::fail(msg::kCloseBeforeUpdate);
  auto games_folder = resolve_games_folder(request.folder, default_games_folder());
  if (!games_folder) return Outcome::fail(msg::kBadFolder);
  std::string target = install_folder(before.dir, *games_folder, request.product_name);

  auto fetched = fetch_release(request.updater);
  if (auto* failure = std::get_if<std::string>(&fetched)) return Outcome::fail(*failure);
  const auto& release = std::get<ReleaseInfo>(fetched);

  progress(game, "download", 0, 0);
  uint64_t total = 0;
  uint64_t last_bytes = 0;
  auto last_time = std::chrono::steady_clock::now();
  HttpRequest get;
  get.url = release.url;
  get.total_timeout = std::chrono::milliseconds(0);
  get.max_reserve = kMaxReserve;
  get.receive_buffer = 512 * 1024;
  get.on_progress = [&](uint64_t received, std::optional<uint64_t> announced) {
    total = announced.value_or(0);
    auto now = std::chrono::steady_clock::now();
    if (received - last_bytes > kProgressBytes && now - last_time > kProgressInterval) {
      last_bytes = received;
      last_time = now;
      progress(game, "download", received, total);
    }
    return true;
  };
  HttpResult result = HttpClient::shared(host_.config).send(get);
  if (result.status == 0) return Outcome::fail(msg::kDownloadFailed);
  if (result.status < 200 || result.status > 299)
    return Outcome::fail(std::string(msg::kDownloadHttpPrefix) + std::to_string(result.status) + ")");
  if (!result.ok()) return Outcome::fail(msg::kDownloadCutOff);
  total = result.content_length.value_or(0);

  fs::path temp_folder = *platform::known_folders().temp / "TORVEX";
  platform::make_private_folder(temp_folder);
  fs::path installer = temp_folder / installer_file_name(game, release.version);

  progress(game, "download", result.body.size(), total);
  progress(game, "verify", 0, 0);
  if (auto bad = verify_installer(result.body, request.pubkey, release.signature))
    return Outcome::fail(*bad);

  auto write_error = platform::write_executable(installer, result.body);
  std::string().swap(result.body);
  if (write_error) return Outcome::fail(msg::kCannotSaveInstaller + *write_error);

  progress(game, "install", 0, 0);
  std::error_code ec;
  fs::create_directories(target, ec);

  // The installer may run for minutes: wait for it on the pool kept for long waits.
  platform::StartSpec spec{installer, {"/S", "/KX", "/D=" + target}, std::nullopt};
  std::promise<platform::RunResult> done;
  auto ran = done.get_future();
  host_.pools.post_blocking([&spec, &done] { done.set_value(platform::run_and_wait(spec)); });
  platform::RunResult run = ran.get();
  if (run.error) return Outcome::fail(msg::kCannotStartInstaller + run.error->text);
  fs::remove(installer, ec);
  if (run.exit_code != 0)
    return Outcome::fail(std::string(msg::kInstallExitPrefix) + std::to_string(run.exit_code) + ")");

  hide_shortcuts(request.product_name);
  auto after = local_info(request.product_name, request.exe);
  if (!after.installed) return Outcome::fail(msg::kInstalledButNotFound);
  progress(game, "done", 0, 0);
  return Outcome::ok(after.to_json());
}

}  // namespace tvx::games
