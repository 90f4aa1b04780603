/*
 * Looks for a newer version at the configured endpoint and installs it into the per-user layout.
 * Both commands begin with fetch_offer, so an install reads the update document again and does not
 * depend on an earlier check. The package is hashed while it streams to disk, and the signature
 * over that hash must pass before the before_update hooks run or anything is unpacked.
 * put_in_place then unpacks, records the pending mark and switches `current`, in that order; the
 * restart comes last. The mark lets the next start confirm the new version or roll it back.
 */
#include "host/update/self_update.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/app_identity.h"
#include "host/core/host_context.h"
#include "net/http_client.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/program_folders.h"
#include "host/update/layout.h"
#include "host/update/package_archive.h"
#include "host/update/package_signature.h"
#include "host/update/start_check.h"
#include "host/update/update_rules.h"

namespace tvx::update {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDownloadFailed = "ดาวน์โหลดอัปเดตไม่สำเร็จ: ";
constexpr const char* kInstallFailed = "ติดตั้งอัปเดตไม่สำเร็จ: ";
constexpr uint64_t kMaxDocumentBytes = 1 << 20;
// Progress goes to the pages at most every tenth of a percent (and always at the end): a
// piece is often a single TLS record, and an event per record would flood the window.
constexpr double kProgressStep = 0.1;

std::optional<Layout> layout_of(const UpdateEnvironment& env) {
  if (env.root) return Layout{*env.root};
  return Layout::for_user();
}

// Reads at most 4096 bytes; a longer file is cut there. A file that cannot be opened gives an
// empty string, so callers need no separate test for a missing one.
std::string read_small_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The offer, nothing when up to date, or the error text.
std::variant<std::optional<Offer>, std::string> fetch_offer(HostContext& host,
                                                            const UpdateEnvironment& env) {
  const Config& config = host.config;
  if (config.update_pubkey.empty()) return std::string("the updater has no public key configured");
  if (config.update_endpoint.rfind("https://", 0) != 0)
    return std::string("the update endpoint must use https");
  HttpRequest request;
  request.url = endpoint_for(config.update_endpoint, env.running_version);
  request.headers = {{"Accept", "application/json"}};
  request.total_timeout = std::chrono::seconds(20);
  request.max_body = kMaxDocumentBytes;
  HttpResult answer = HttpClient::shared(config).send(request);
  if (!answer.ok()) return "could not fetch the update document: " + answer.error_text;
  if (answer.status == 204) return std::optional<Offer>();
  if (answer.status < 200 || answer.status > 299)
    return "the update server answered with status: " + std::to_string(answer.status);
  auto parsed = parse_update_document(answer.body, env.platform_key);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  Offer offer = std::get<Offer>(std::move(parsed));
  // Equal counts as up to date, also across different lengths: 1.2 offered to a running 1.2.0
  // compares as 0 and gives no offer.
  if (compare_versions(offer.version, env.running_version) <= 0) return std::optional<Offer>();
  // A version that already failed to start here is not offered again; a newer one will be.
  if (auto layout = layout_of(env)) {
    // With exceptions off, a missing or broken mark parses to a discarded value, which is not an
    // object, so the offer stands. Versions are matched as exact text.
    json refused = json::parse(read_small_file(layout->refused_mark()), nullptr, false);
    if (refused.is_object() && refused.value("version", "") == offer.version)
      return std::optional<Offer>();
  }
  return std::optional<Offer>(std::move(offer));
}

struct Download {
  std::string hash;
  std::string error;  // empty on success
};

// Streams the package into `file`, hashing it on the way; memory stays flat whatever its size.
Download download_package(HostContext& host, const UpdateEnvironment& env, const Offer& offer,
                          const fs::path& file) {
  Download out;
  std::ofstream sink(file, std::ios::binary | std::ios::trunc);
  if (!sink) return {{}, "cannot write " + file.string()};
  PackageHash hash;
  uint64_t received = 0;
  // Starting below zero lets the first piece pass the step test: at 0.05 percent, 0.05 - (-1) is
  // 1.05.
  double last_sent = -1;
  std::string write_error;
  auto last_byte = std::chrono::steady_clock::now();
  uint64_t seen = 0;

  HttpRequest request;
  request.url = offer.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.total_timeout = std::chrono::milliseconds(0);
  request.receive_buffer = 256 * 1024;
  std::optional<uint64_t> total;
  request.on_response = [&](long, std::optional<uint64_t> length, std::string_view) {
    total = length;
    return true;
  };
  request.body_sink = [&](std::string_view piece) {
    // Tested before the write, so the file never grows past the limit. With a limit of 100 and 90
    // received, a piece of 10 passes and one of 11 ends the download.
    if (received + piece.size() > env.max_package_bytes) {
      write_error = "the package is larger than " + std::to_string(env.max_package_bytes) + " bytes";
      return false;
    }
    sink.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!sink) {
      write_error = "cannot write " + file.string();
      return false;
    }
    // Hashed after the write, so the hash covers the same bytes in the same order as were handed
    // to the file.
    hash.update(piece);
    received += piece.size();
    if (total && *total > 0) {
      double percent = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
      // For a package of 200,000,000 bytes a step is 200,000 bytes, so pieces of 16,384 bytes
      // cause an event about every thirteenth piece. The second test lets the final piece through
      // even when it adds less than a step.
      if (percent - last_sent >= kProgressStep || received >= *total) {
        last_sent = percent;
        host.events.emit("tvx://self-update", percent);
      }
    }
    return true;
  };
  // Called about once a second even while nothing arrives: a silent server is dropped.
  request.on_progress = [&](uint64_t now_received, std::optional<uint64_t>) {
    auto now = std::chrono::steady_clock::now();
    if (now_received != seen) {
      seen = now_received;
      last_byte = now;
    }
    if (now - last_byte > env.stall_limit) {
      write_error = "the download stalled";
      return false;
    }
    return true;
  };
  HttpResult answer = HttpClient::shared(host.config).send(request);
  // Closing flushes what the stream still buffers and sets its fail state if that fails, so the
  // later test of sink also catches a disk that filled up at the very end.
  sink.close();
  if (!write_error.empty()) return {{}, write_error};
  if (!answer.ok()) return {{}, answer.error_text};
  if (answer.status < 200 || answer.status > 299)
    return {{}, "Download request failed with status: " + std::to_string(answer.status)};
  if (!sink) return {{}, "cannot write " + file.string()};
  out.hash = hash.finish();
  return out;
}

// Unpacks the verified package beside the running version and switches `current` from
// `previous` to it.
std::optional<std::string> put_in_place(const Layout& layout, const Offer& offer,
                                        const fs::path& package, const std::string& previous) {
  const std::string& version = offer.version;
  // Staging beside the final folder keeps the rename within one directory, and a half-unpacked
  // tree never carries a version's name. The leading dot lets folders_to_remove pick up a leftover
  // such as .unpack-1.4.0.
  fs::path staging = layout.versions() / (".unpack-" + version);
  fs::path folder = layout.folder(version);
  std::error_code ec;
  fs::remove_all(staging, ec);
  {
    std::ifstream in(package, std::ios::binary);
    if (!in) return "cannot read " + package.string();
    if (auto error = unpack_tar(in, staging)) {
      fs::remove_all(staging, ec);
      return error;
    }
  }
  // A missing program gives a not-found status, so the same test refuses it. This has to be
  // settled before the switch: the rollback is run by the new version itself at its start, which
  // needs a program that can run.
  auto program = fs::status(staging / kProgramName, ec);
  if (!fs::is_regular_file(program) ||
      (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    fs::remove_all(staging, ec);
    return std::string("the package holds no torvex program");
  }
  // A folder of this version left by an earlier failed attempt is replaced.
  fs::remove_all(folder, ec);
  fs::rename(staging, folder, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return "cannot move the new version into place: " + ec.message();
  }
  // The mark is written before the link moves. In the other order, a process dying between the two
  // would leave the new version current with no mark to roll it back by. In this order the old
  // version is still current, and decide_start ignores a mark whose target is not the running
  // version. Pid 0 means no trial has started.
  PendingMark mark{version, previous, 0, 0};
  if (auto error = platform::write_private_file_atomically(layout.pending_mark(), mark.to_text()))
    return "cannot record the update: " + *error;
  // The switch did not happen, so the mark goes too: no version is on trial.
  if (auto error = platform::switch_link(layout.current(), fs::path("versions") / version)) {
    fs::remove(layout.pending_mark(), ec);
    return "cannot switch to the new version: " + *error;
  }
  return std::nullopt;
}

}  // namespace

// restart only records the program and asks this process to end; run_pending_restart starts it
// later. The record must come before the exit request, since an empty record starts nothing.
UpdateEnvironment default_environment() {
  UpdateEnvironment env;
  env.running_version = app::kVersion;
  env.platform_key = platform::package_platform();
  env.restart = [](const fs::path& program) {
    restart_after_exit(program.string());
    platform::request_own_exit();
  };
  return env;
}

Outcome check_for_update(HostContext& host, const UpdateEnvironment& env) {
  auto offer = fetch_offer(host, env);
  if (auto* error = std::get_if<std::string>(&offer)) return Outcome::fail(*error);
  const auto& found = std::get<std::optional<Offer>>(offer);
  if (!found) return Outcome::ok(nullptr);
  ordered_json result;
  result["version"] = found->version;
  result["current"] = env.running_version;
  result["notes"] = found->notes ? ordered_json(*found->notes) : ordered_json(nullptr);
  return Outcome::ok(json(result));
}

// The before_update hooks divide the work. A failure ahead of them (no layout, download,
// signature) returns without having stopped anything; a failure after them must also run
// update_abandoned, so that what was stopped can go on.
Outcome install_update(HostContext& host, const UpdateEnvironment& env) {
  auto fetched = fetch_offer(host, env);
  if (auto* error = std::get_if<std::string>(&fetched)) return Outcome::fail(*error);
  const auto& found = std::get<std::optional<Offer>>(fetched);
  if (!found) return Outcome::ok(nullptr);
  const Offer& offer = *found;

  auto layout = layout_of(env);
  if (!layout || layout->current_version().empty())
    return Outcome::fail(std::string(kInstallFailed) +
                         "this copy of TORVEX is not installed (run scripts/install once)");
  // Known before anything is downloaded or stopped (a version started from its own folder, not
  // through `current`, is offered the current one).
  std::string previous = layout->current_version();
  if (previous == offer.version)
    return Outcome::fail(std::string(kInstallFailed) + "this version is already the current one");
  std::error_code ec;
  fs::create_directories(layout->versions(), ec);
  fs::path package = layout->versions() / (".download-" + offer.version + ".tar");
  Download download = download_package(host, env, offer, package);
  if (download.error.empty()) {
    // A refused signature is stored as a download error, so both failures share the exit that
    // deletes the package.
    if (auto refused = verify_package_hash(download.hash, host.config.update_pubkey, offer.signature))
      download.error = *refused;
  }
  if (!download.error.empty()) {
    fs::remove(package, ec);
    return Outcome::fail(kDownloadFailed + download.error);
  }

  host.events.emit("tvx://before-update", nullptr);
  for (auto& stop : host.before_update) stop();
  std::this_thread::sleep_for(env.settle);

  auto error = put_in_place(*layout, offer, package, previous);
  fs::remove(package, ec);
  if (error) {
    for (auto& go_on : host.update_abandoned) go_on();
    return Outcome::fail(kInstallFailed + *error);
  }
  env.restart(layout->entry_point());
  return Outcome::ok(nullptr);
}

void register_update_commands(HostContext& host) {
  register_update_commands(host, default_environment());
}

// Fills in members left empty, so a caller may set just the ones it wants to change. The commands
// share one environment and hold host by reference, so host must outlive them.
void register_update_commands(HostContext& host, UpdateEnvironment env) {
  auto shared = std::make_shared<UpdateEnvironment>(std::move(env));
  if (shared->running_version.empty()) shared->running_version = app::kVersion;
  if (shared->platform_key.empty()) shared->platform_key = platform::package_platform();
  if (!shared->restart) shared->restart = default_environment().restart;
  // Started from the installed layout: the desktop and the URL scheme go through `current`.
  auto layout = layout_of(*shared);
  auto exe = platform::executable_path();
  // A copy run from outside the layout keeps the entry point the host already has.
  if (layout && exe && !layout->version_of(*exe).empty()) host.entry_point = layout->entry_point();
  host.commands.add({"launcher_update_check", {}, Mode::Async,
                     [&host, shared](const json&) { return check_for_update(host, *shared); }});
  // A package download holds its thread for minutes: it goes to the pool kept for long waits.
  host.commands.add({"launcher_update_install", {}, Mode::Blocking,
                     [&host, shared](const json&) { return install_update(host, *shared); }});
  host.on_ready.push_back([] { confirm_started(); });
}

}  // namespace tvx::update
