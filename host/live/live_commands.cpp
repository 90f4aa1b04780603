#include "host/live/live_commands.h"

#include <map>
#include <mutex>

#include "host/core/host_context.h"
#include "host/live/live_helper.h"
#include "host/live/shortcuts.h"
#include "platform/file_reveal.h"

namespace tvx {
namespace {

struct LiveFamily {
  std::shared_ptr<live::LiveHelper> helper;
  std::unique_ptr<live::Shortcuts> shortcuts;
};

// The command table owns the family (its handlers hold it); this index only finds it, so that
// other families can stop the helper knowing the host alone.
std::mutex g_families_mutex;
// Entries are not erased when a family dies; the weak pointer then locks to null, and registering
// again for the same address overwrites it.
std::map<const HostContext*, std::weak_ptr<LiveFamily>> g_families;

// Null means either that nothing was registered for this host or that its family is gone. The
// returned strong reference keeps the family alive after the lock is released.
std::shared_ptr<LiveFamily> family_of(const HostContext& host) {
  std::lock_guard lock(g_families_mutex);
  auto it = g_families.find(&host);
  return it == g_families.end() ? nullptr : it->second.lock();
}

}  // namespace

void stop_live_helper(HostContext& host) {
  if (auto family = family_of(host)) family->helper->stop();
}

void register_live_commands(HostContext& host) {
  live::LiveSettings settings;
  settings.app_data = host.app_data;
  settings.program = host.config.live_helper_path;
  settings.ready_timeout_ms = host.config.live_ready_timeout_ms;
  settings.make_injector = [] { return platform::make_key_injector(); };
  settings.open_folder = [](const std::filesystem::path& dir) {
    (void)platform::reveal_in_file_manager(dir);
  };
  auto family = std::make_shared<LiveFamily>();
  family->helper = std::make_shared<live::LiveHelper>(std::move(settings));
  family->shortcuts = std::make_unique<live::Shortcuts>(host.events);
  {
    std::lock_guard lock(g_families_mutex);
    g_families[&host] = family;
  }
  auto helper = family->helper;
  auto shortcuts = std::shared_ptr<live::Shortcuts>(family, family->shortcuts.get());
  // The helper never outlives the launcher: stopped at exit, and before an update is installed
  // held stopped until the program ends (or the update gives up).
  auto weak = std::weak_ptr<live::LiveHelper>(helper);
  host.on_exit.push_back([weak] {
    if (auto h = weak.lock()) h->stop();
  });
  host.before_update.push_back([weak] {
    if (auto h = weak.lock()) h->hold_for_update();
  });
  host.update_abandoned.push_back([weak] {
    if (auto h = weak.lock()) h->release_hold();
  });

  auto& table = host.commands;
  // Blocking: a start waits up to the ready timeout for the helper's ready line.
  table.add({"live_start", {{"args", ArgType::ObjectOrNull}}, Mode::Blocking,
             [helper](const json& a) {
               return helper->start_command(a.contains("args") ? a["args"] : json::object());
             }});
  table.add({"live_info", {}, Mode::Immediate,
             [helper](const json&) { return Outcome::ok(helper->info()); }});
  table.add({"live_stop", {}, Mode::Immediate, [helper](const json&) {
               helper->stop();
               return Outcome::ok(helper->info());
             }});
  table.add({"live_send_keys", {{"keys", ArgType::Text}}, Mode::Immediate,
             [helper](const json& a) { return helper->send_keys(a["keys"].get<std::string>()); }});

  table.add({"shortcut_available", {}, Mode::Async,
             [shortcuts](const json&) { return Outcome::ok(shortcuts->available()); }});
  table.add({"shortcut_register", {{"accelerator", ArgType::Text}}, Mode::Async,
             [shortcuts](const json& a) {
               return shortcuts->add(a["accelerator"].get<std::string>());
             }});
  table.add({"shortcut_unregister", {{"accelerators", ArgType::Array}}, Mode::Async,
             [shortcuts](const json& a) {
               std::vector<std::string> list;
               for (const auto& item : a["accelerators"])
                 if (item.is_string()) list.push_back(item.get<std::string>());
               shortcuts->remove(list);
               return Outcome::ok();
             }});
}

}  // namespace tvx
