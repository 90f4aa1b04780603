/*
 * Connects the host's command table to the game manager: each entry names a command, its arguments
 * and a run mode, and its handler turns the JSON arguments into a manager call and the result into
 * an Outcome. The handlers share ownership of one manager, which therefore lives as long as any of
 * them does. Registration only fills the table; the manager's work starts when a command is
 * called.
 */
#include <memory>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/games_local.h"

namespace tvx::games {
namespace {

// Throws when the key is absent or not a string, so it is only for arguments declared as Text.
std::string text(const json& args, const char* key) { return args.at(key).get<std::string>(); }

// An absent key, a null and a value of another type all read as nothing, which lets optional
// arguments be left out.
std::optional<std::string> text_or_null(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Upper bound on the list entries that one games_hide_shortcuts call looks at.
constexpr size_t kShortcutNames = 64;

}  // namespace

void register_games_commands(HostContext& host) {
  // One manager per host: it holds the process snapshot and the install set.
  auto games = std::make_shared<GameManager>(host);
  auto& table = host.commands;
  const ArgSpec product{"productName", ArgType::Text};
  const ArgSpec exe{"exe", ArgType::TextOrNull};

  table.add({"game_local", {product, exe}, Mode::Immediate, [games](const json& a) {
               return Outcome::ok(games->local_info(text(a, "productName"), text_or_null(a, "exe")).to_json());
             }});
  // Hands over the same manager instead of making a second one, so the batch query and game_local
  // can share one process snapshot.
  register_games_local(table, games);
  table.add({"default_games_folder", {}, Mode::Immediate, [games](const json&) {
               return Outcome::ok(games->default_games_folder());
             }});
  table.add({"pick_folder", {}, Mode::Blocking, [games](const json&) { return games->pick_folder(); }});
  table.add({"games_storage",
             {{"productNames", ArgType::Array}, {"folder", ArgType::TextOrNull}},
             Mode::Blocking,
             [games](const json& a) {
               return games->storage(a.at("productNames"), text_or_null(a, "folder"));
             }});
  table.add({"game_remote", {{"updater", ArgType::Text}}, Mode::Async, [games](const json& a) {
               // Two requests may follow each other here, the manifest with a 20 second limit and
               // the size with 10, so an answer can take about half a minute.
               auto fetched = games->fetch_release(text(a, "updater"));
               // Only a failed manifest fails the command. The size is extra information and
               // becomes null when the server does not announce it.
               if (auto* failure = std::get_if<std::string>(&fetched)) return Outcome::fail(*failure);
               const auto& release = std::get<ReleaseInfo>(fetched);
               ordered_json out = release.to_json();
               // What an install would download, shown before it starts.
               auto size = games->installer_size(release.url);
               out["size"] = size ? ordered_json(*size) : ordered_json(nullptr);
               // rfind with position 0 is a prefix test: the platform text must begin with
               // "windows-". A null "wine" means that no runner is involved.
               auto wine = games->runner_note(release.platform.rfind("windows-", 0) == 0);
               out["wine"] = wine ? ordered_json(*wine) : ordered_json(nullptr);
               return Outcome::ok(json(out));
             }});
  table.add({"game_install",
             {{"gameId", ArgType::Text},
              product,
              exe,
              {"updater", ArgType::Text},
              {"pubkey", ArgType::Text},
              {"folder", ArgType::TextOrNull}},
             Mode::Async,
             [games](const json& a) {
               // The values fill InstallRequest by position, so their order must follow the
               // struct's fields; several are plain strings, and swapping two would still compile.
               return games->install({text(a, "gameId"), text(a, "productName"), text_or_null(a, "exe"),
                                      text(a, "updater"), text(a, "pubkey"), text_or_null(a, "folder")});
             }});
  table.add({"game_launch", {product, exe, {"token", ArgType::Text}}, Mode::Immediate,
             [games](const json& a) {
               return games->launch(text(a, "productName"), text_or_null(a, "exe"), text(a, "token"));
             }});
  // close sleeps between polls, up to about 11 seconds with the default pacing, so it is
  // registered as Blocking, as is game_uninstall, which waits for another program.
  table.add({"game_close", {product, exe}, Mode::Blocking, [games](const json& a) {
               return games->close(text(a, "productName"), text_or_null(a, "exe"));
             }});
  // A null updater limits the check to this machine; with one, the latest release is fetched too.
  table.add({"game_verify", {product, exe, {"updater", ArgType::TextOrNull}}, Mode::Async,
             [games](const json& a) {
               return games->verify(text(a, "productName"), text_or_null(a, "exe"),
                                    text_or_null(a, "updater"));
             }});
  table.add({"game_uninstall", {product, exe}, Mode::Blocking, [games](const json& a) {
               return games->uninstall(text(a, "productName"), text_or_null(a, "exe"));
             }});
  table.add({"games_hide_shortcuts", {{"productNames", ArgType::Array}}, Mode::Immediate,
             [games](const json& a) {
               int deleted = 0;
               size_t n = 0;
               for (const auto& name : a.at("productNames")) {
                 // The counter rises for every entry, including those that are not strings, so the
                 // bound covers the work done. Entries past the 64th are ignored without an error,
                 // and the count returned covers only the shortcuts deleted.
                 if (n++ >= kShortcutNames) break;
                 if (name.is_string()) deleted += games->hide_shortcuts(name.get<std::string>());
               }
               return Outcome::ok(deleted);
             }});
}

}  // namespace tvx::games
