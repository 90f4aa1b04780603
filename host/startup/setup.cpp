#include "host/startup/setup.h"

#include <filesystem>
#include <iostream>
#include <thread>

#include "core/app_identity.h"
#include "host/core/host_context.h"
#include "platform/known_folders.h"
#include "platform/url_scheme.h"
#include "host/startup/deep_link.h"

namespace tvx {

void run_setup(HostContext& host, const std::vector<std::string>& argv) {
  // Detached and holding a reference, so `host` must outlive the warm-up. The next thread copies
  // the entry point instead.
  std::thread([&host] { host.warm_up_machine_id(); }).detach();
  std::thread([entry = host.entry_point] {
    auto exe = entry.empty() ? platform::executable_path() : std::optional(entry);
    if (exe) platform::register_url_scheme(*exe, app::kUrlScheme, app::kProductName);
  }).detach();
  // No event for our own link: the pages take it after sign-in.
  if (auto link = parse_deep_link(argv)) host.deep_link.put(std::move(*link));
  std::error_code ec;
  // A missing live folder is only logged; start-up goes on.
  if (host.app_data.empty()) {
    std::cerr << "[tvx-live] the application data folder is unknown\n";
  } else if (std::filesystem::create_directories(host.app_data / "live", ec); ec) {
    std::cerr << "[tvx-live] " << ec.message() << '\n';
  }
}

void take_second_start(HostContext& host, const std::vector<std::string>& argv) {
  if (auto link = parse_deep_link(argv)) {
    // Stored before the event, so a page that reacts at once finds the link.
    host.deep_link.put(std::move(*link));
    host.events.emit("tvx://deep-link", nullptr);
  }
}

void run_ready(HostContext& host) {
  for (auto& ready : host.on_ready) ready();
}

void run_exit(HostContext& host) {
  host.events.emit("tvx://exit", nullptr);
  for (auto& stop : host.on_exit) stop();
}

}  // namespace tvx
