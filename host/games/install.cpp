// Release fetch, installer download, verification and run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/game_rules.h"
#include "host/games/installer_signature.h"
#include "host/games/messages.h"
#include "net/http_client.h"
#include "platform/disks.h"
#include "platform/known_folders.h"
#include "platform/private_files.h"
#include "platform/processes.h"
#include "platform/windows_programs.h"

namespace tvx::games {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kProgressBytes = 262144;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Before the first byte: the temporary folder holds the installer, the games folder's volume
// receives the game (at least as large as its installer). Nothing when both have room.
std::optional<std::string> check_space(uint64_t installer_size, const fs::path& temp_folder,
                                       const fs::path& game_folder) {
  std::vector<SpaceNeed> needs;
  for (const fs::path& where : {temp_folder, game_folder}) {
    auto space = platform::volume_space(where);
    if (!space) continue;  // cannot tell: the write itself will say
    needs.push_back({space->probed.string(), space->volume, space->free, installer_size});
  }
  auto short_of = space_shortfall(needs);
  if (!short_of) return std::nullopt;
  return std::string(msg::kNotEnoughSpacePrefix) + size_text(short_of->need) + " ที่ " +
         short_of->where + " (ว่างอยู่ " + size_text(short_of->free) + ")";
}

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
  return parse_release_manifest(result.body, platform::game_installer_platforms());
}

// Only the answer's headers are read: the transfer stops before the body, so showing what an
// install will download costs one short request.
std::optional<uint64_t> GameManager::installer_size(const std::string& url) {
  HttpRequest get;
  get.url = url;
  get.total_timeout = std::chrono::seconds(10);
  std::optional<uint64_t> size;
  get.on_response = [&](long, std::optional<uint64_t> length, std::string_view) {
    size = length;
    return false;
  };
  HttpClient::shared(host_.config).send(get);
  return size;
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
  // A Windows installer on a system that needs Wine for it fails at once when Wine is missing,
  // before anything is downloaded (the file itself decides once it is here).
  const auto wine = windows_programs();
  if (platform::windows_programs_need_runner() && names_windows_program(release.url) &&
      std::holds_alternative<platform::RunnerProblem>(platform::windows_program_start(wine, {})))
    return Outcome::fail(msg::kNeedsWine);

  progress(game, "download", 0, 0);
  // The body goes straight into a private file while it is hashed: memory stays the same
  // whatever the installer's size. The file is not executable and not under its final name
  // until the signature holds; every way out before that removes it.
  fs::path temp_folder = *platform::known_folders().temp / "TORVEX";
  auto folder_error = platform::make_private_folder(temp_folder);
  const std::string file_name = installer_file_name(game, release.version);
  std::unique_ptr<platform::PartialFile> partial;
  std::string save_error;
  if (folder_error) {
    save_error = *folder_error;
  } else {
    auto created = platform::PartialFile::create(temp_folder, file_name);
    if (auto* e = std::get_if<std::string>(&created))
      save_error = *e;
    else
      partial = std::move(std::get<std::unique_ptr<platform::PartialFile>>(created));
  }
  // A key or signature that cannot be read still lets the download run: its failures come
  // first, as before; the bytes are then only counted.
  auto started = InstallerVerifier::start(request.pubkey, release.signature);
  std::string signature_error;
  std::unique_ptr<InstallerVerifier> verifier;
  if (auto* e = std::get_if<std::string>(&started))
    signature_error = *e;
  else
    verifier = std::move(std::get<std::unique_ptr<InstallerVerifier>>(started));

  uint64_t total = 0;
  uint64_t last_bytes = 0;
  auto last_time = std::chrono::steady_clock::now();
  std::string space_error;
  HttpRequest get;
  get.url = release.url;
  get.total_timeout = std::chrono::milliseconds(0);
  get.stall_timeout = std::chrono::seconds(std::max(1, host_.config.download_stall_seconds));
  get.receive_buffer = 512 * 1024;
  uint64_t body_bytes = 0;
  get.on_response = [&](long, std::optional<uint64_t> length, std::string_view) {
    if (!verifier) return true;
    // The space check comes first: on a full volume the private file may already have failed,
    // and "not enough space" with the figures is the message that tells the user what to do.
    if (length) {
      if (auto short_of = check_space(*length, temp_folder, target)) {
        space_error = *short_of;
        return false;
      }
    }
    return save_error.empty();
  };
  get.body_sink = [&](std::string_view chunk) {
    body_bytes += chunk.size();
    if (!verifier) return true;
    if (!partial) return false;
    verifier->update(chunk);
    if (auto e = partial->write(chunk)) {
      save_error = *e;
      return false;
    }
    return true;
  };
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
  if (!space_error.empty()) return Outcome::fail(space_error);
  if (result.status == 0) return Outcome::fail(msg::kDownloadFailed);
  if (result.status < 200 || result.status > 299)
    return Outcome::fail(std::string(msg::kDownloadHttpPrefix) + std::to_string(result.status) + ")");
  if (!save_error.empty()) return Outcome::fail(msg::kCannotSaveInstaller + save_error);
  if (!result.ok()) return Outcome::fail(msg::kDownloadCutOff);
  total = result.content_length.value_or(0);

  progress(game, "download", body_bytes, total);
  progress(game, "verify", 0, 0);
  if (!verifier) return Outcome::fail(signature_error);
  if (auto e = partial->close_for_writing()) return Outcome::fail(msg::kCannotSaveInstaller + *e);
  std::optional<std::string> bad;
  if (verifier->needs_whole_file()) {
    // The legacy form signs the whole file: read it through a read-only mapping.
    auto mapped = platform::MappedFile::open(partial->path());
    if (auto* e = std::get_if<std::string>(&mapped)) return Outcome::fail(msg::kCannotSaveInstaller + *e);
    bad = verifier->finish(std::get<std::unique_ptr<platform::MappedFile>>(mapped)->bytes());
  } else {
    bad = verifier->finish();
  }
  if (bad) return Outcome::fail(*bad);

  fs::path installer = temp_folder / file_name;
  if (auto e = partial->publish_executable(installer))
    return Outcome::fail(msg::kCannotSaveInstaller + *e);

  progress(game, "install", 0, 0);
  std::error_code ec;
  fs::create_directories(target, ec);

  // Through Wine the installer runs in the launcher's prefix (made now on first use) and takes
  // the games folder as the prefix's programs see it.
  const bool through_runner =
      platform::windows_programs_need_runner() && is_windows_program(installer);
  std::string destination = target;
  if (through_runner) {
    std::optional<platform::RunnerProblem> problem;
    std::promise<void> prepared;
    host_.pools.post_blocking([&] {
      problem = platform::ensure_runner_prefix(wine, [&] { progress(game, "install", 0, 0); });
      prepared.set_value();
    });
    prepared.get_future().wait();
    if (problem) {
      fs::remove(installer, ec);
      return Outcome::fail(problem->kind == platform::RunnerProblem::Missing
                               ? std::string(msg::kNeedsWine)
                               : msg::kWinePrefixFailed + problem->detail);
    }
    auto seen = platform::windows_path_of(wine, target);
    if (!seen) {
      fs::remove(installer, ec);
      return Outcome::fail(msg::kBadFolder);
    }
    destination = *seen;
  }
  auto start = program_start({installer, {"/S", "/KX", "/D=" + destination}, std::nullopt});
  if (auto* refused = std::get_if<std::string>(&start)) {
    fs::remove(installer, ec);
    return Outcome::fail(*refused);
  }
  // The installer may run for minutes: wait for it on the pool kept for long waits.
  const auto& spec = std::get<platform::StartSpec>(start);
  std::promise<platform::RunResult> done;
  auto ran = done.get_future();
  host_.pools.post_blocking([&spec, &done, &wine, through_runner] {
    auto finished = platform::run_and_wait(spec);
    // Wine writes the prefix's registry, where the installer left its entry, a moment later.
    if (through_runner) platform::settle_runner_prefix(wine, std::chrono::seconds(30));
    done.set_value(finished);
  });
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
