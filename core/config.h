#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx {

// Everything that differs between the publisher's production setup and a local one.
// Built-in defaults, overridden member by member by the JSON file named in TORVEX_CONFIG.
struct Config {
  std::string api_origin = "https://api.torvex.gg";
  // Pictures (gallery, covers) come from here; the pages' policy and media check trust the API
  // origin, so the publisher serves both from one host.
  std::string media_origin = "https://api.torvex.gg";
  // Prefix of Discord's authorization page; the sign-in opens <prefix>/oauth2/authorize?...
  std::string discord_site = "https://discord.com";
  std::string discord_cdn = "https://cdn.discordapp.com";
  std::string font_style_host = "https://fonts.googleapis.com";
  std::string font_file_host = "https://fonts.gstatic.com";
  std::vector<std::string> tiktok_image_hosts = {
      "https://*.tiktokcdn.com",     "https://*.tiktokcdn-us.com", "https://*.tiktokcdn-eu.com",
      "https://*.ibyteimg.com",      "https://*.muscdn.com"};
  // Registrable domains `open_external` may open, in their fixed roles: publisher, publisher's
  // second site, Discord, Discord invites, TikTok, Roblox, YouTube, YouTube short links.
  std::vector<std::string> link_domains = {"torvex.gg",  "quillon.gg", "discord.com",
                                           "discord.gg", "tiktok.com", "roblox.com",
                                           "youtube.com", "youtu.be"};
  std::string update_endpoint =
      "https://files.torvex.gg/files/TORVEX/updater.json?v={{current_version}}";
  std::string update_pubkey;  // Base64 of the minisign public key file; empty = no updates
  std::string session_key = "tvx-sess-7Qm2-Lr9x-Kd4wZp";           // 25 ASCII characters
  std::string launcher_secret = "tvx-launcher-Hq8v-Nc3tWy6j-Bf5";  // 30 ASCII characters
  std::string ca_file;        // extra trusted authority (PEM) on top of the system's
  std::string registry_root;  // empty = $TORVEX_REGISTRY, else $XDG_DATA_HOME/torvex/registry
  // "system", or "record:<file>" to append each URL as a line instead of opening a browser.
  std::string link_opener = "system";
  // "system", or "script:<file>": each call takes the next line (an empty line = cancelled).
  std::string folder_picker = "system";
  // Save/open file dialogs: "system", or "script:<file>" like the folder picker.
  std::string file_dialogs = "system";
  int discord_timeout_seconds = 300;
  // An installer download that receives nothing for this long fails (a server gone silent
  // would otherwise hold the install, which has no total bound, for ever).
  int download_stall_seconds = 60;
  // The live helper program; empty = `tvx-live` beside the launcher's executable.
  std::string live_helper_path;
  int live_ready_timeout_ms = 20000;  // how long a start waits for the helper's ready line
  // Where Windows programs (the publisher's installers and games) need a runner (Linux): the
  // runner's command, a name on PATH or a full path (a Proton build's wrapper, say), and its
  // prefix; empty = $XDG_DATA_HOME/torvex/wine.
  std::string wine_command = "wine";
  std::string wine_prefix;

  // API base URL for the gateway ("<origin>/api").
  std::string api_base() const { return api_origin + "/api"; }
};

// Applies the members present in `overrides`; returns a warning for each member that has the
// wrong type (that member keeps its default).
std::vector<std::string> apply_config(Config& config, const json& overrides);

// The JSON object in the file named by TORVEX_CONFIG; an empty object when it is unset,
// unreadable or not an object (reported on stderr). tvx-live reads its own settings from it.
json read_config_file();

// Reads TORVEX_CONFIG (if set). Problems are reported on stderr and never stop the launcher.
Config load_config();

}  // namespace tvx
