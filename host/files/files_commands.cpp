#include "host/files/files_commands.h"

#include <atomic>
#include <memory>

#include "core/app_identity.h"
#include "host/core/host_context.h"
#include "host/files/backup.h"
#include "host/files/downloads.h"
#include "net/http_client.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"

namespace tvx {
namespace {

std::string text(const json& args, const char* key) { return args.at(key).get<std::string>(); }

}  // namespace

void register_files_commands(HostContext& host) {
  auto& table = host.commands;
  // Set at exit so a running download stops between chunks (its part file is removed).
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  host.on_exit.push_back([stopping] { stopping->store(true); });

  table.add({"download_files",
             {{"game", ArgType::Text}, {"items", ArgType::Array}},
             Mode::Blocking,
             [&host, stopping](const json& a) {
               return files::download_files(host, HttpClient::shared(host.config),
                                            {text(a, "game"), a.at("items")}, stopping.get());
             }});
  table.add({"settings_export",
             {{"content", ArgType::Text}, {"fileName", ArgType::Text}},
             Mode::Blocking,
             [&host](const json& a) {
               return files::export_settings(host, text(a, "content"), text(a, "fileName"));
             }});
  table.add({"settings_import", {}, Mode::Blocking, [&host](const json&) {
               return files::import_settings(host);
             }});
  table.add({"autostart_get", {}, Mode::Immediate, [](const json&) {
               return Outcome::ok(platform::autostart_enabled(app::kProductName).value_or(false));
             }});
  table.add({"autostart_set", {{"enabled", ArgType::Boolean}}, Mode::Blocking, [&host](const json& a) {
               bool want = a.at("enabled").get<bool>();
               // An installed copy names its stable entry point, never its own version folder,
               // so the session still starts TORVEX after an update or a rollback.
               auto program = host.entry_point.empty() ? platform::executable_path()
                                                       : std::optional(host.entry_point);
               if (want && !program) return Outcome::fail("cannot find the program's own path");
               if (auto error = platform::set_autostart(app::kProductName, program.value_or(""), want))
                 return Outcome::fail(*error);
               return Outcome::ok(platform::autostart_enabled(app::kProductName).value_or(want));
             }});
}

}  // namespace tvx
