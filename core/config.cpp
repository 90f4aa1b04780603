#include "core/config.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tvx {
namespace {

template <typename T>
void take(const json& src, const char* key, T& out, std::vector<std::string>& warnings) {
  auto it = src.find(key);
  if (it == src.end() || it->is_null()) return;
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    warnings.push_back(std::string("config: ignoring `") + key + "` (wrong type)");
  }
}

}  // namespace

std::vector<std::string> apply_config(Config& c, const json& o) {
  std::vector<std::string> w;
  if (!o.is_object()) {
    w.emplace_back("config: the file must hold a JSON object");
    return w;
  }
  take(o, "apiOrigin", c.api_origin, w);
  take(o, "mediaOrigin", c.media_origin, w);
  take(o, "discordSite", c.discord_site, w);
  take(o, "discordCdn", c.discord_cdn, w);
  take(o, "fontStyleHost", c.font_style_host, w);
  take(o, "fontFileHost", c.font_file_host, w);
  take(o, "tiktokImageHosts", c.tiktok_image_hosts, w);
  take(o, "linkDomains", c.link_domains, w);
  take(o, "updateEndpoint", c.update_endpoint, w);
  take(o, "updatePubkey", c.update_pubkey, w);
  take(o, "sessionKey", c.session_key, w);
  take(o, "launcherSecret", c.launcher_secret, w);
  take(o, "caFile", c.ca_file, w);
  take(o, "registryRoot", c.registry_root, w);
  take(o, "linkOpener", c.link_opener, w);
  take(o, "folderPicker", c.folder_picker, w);
  take(o, "fileDialogs", c.file_dialogs, w);
  take(o, "discordTimeoutSeconds", c.discord_timeout_seconds, w);
  take(o, "downloadStallSeconds", c.download_stall_seconds, w);
  take(o, "liveHelperPath", c.live_helper_path, w);
  take(o, "liveReadyTimeoutMs", c.live_ready_timeout_ms, w);
  take(o, "wineCommand", c.wine_command, w);
  take(o, "winePrefix", c.wine_prefix, w);
  return w;
}

json read_config_file() {
  const char* path = std::getenv("TORVEX_CONFIG");
  if (!path || !*path) return json::object();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "config: cannot read " << path << "; using built-in settings\n";
    return json::object();
  }
  std::stringstream text;
  text << in.rdbuf();
  json overrides = json::parse(text.str(), nullptr, false);
  if (overrides.is_discarded() || !overrides.is_object()) {
    std::cerr << "config: " << path << " is not a JSON object; using built-in settings\n";
    return json::object();
  }
  return overrides;
}

Config load_config() {
  Config config;
  for (const auto& warning : apply_config(config, read_config_file())) std::cerr << warning << '\n';
  return config;
}

}  // namespace tvx
