#include "live-helper/tiktok/client_params.h"

namespace tvx::live::tiktok {
namespace {

void apply(Params& p, const std::map<std::string, std::string>& overrides) {
  for (const auto& [k, v] : overrides) {
    if (v.empty())
      p.erase(k);
    else
      p[k] = v;
  }
}

}  // namespace

std::string browser_version_of(const std::string& user_agent) {
  const std::string prefix = "Mozilla/";
  return user_agent.rfind(prefix, 0) == 0 ? user_agent.substr(prefix.size()) : user_agent;
}

Params web_client_params(const TikTokSettings& s) {
  Params p = {
      {"aid", "1988"},
      {"app_language", s.language},
      {"app_name", "tiktok_web"},
      {"browser_language", s.language},
      {"browser_name", "Mozilla"},
      {"browser_online", "true"},
      {"browser_platform", "Win32"},
      {"browser_version", browser_version_of(s.user_agent)},
      {"channel", "tiktok_web"},
      {"cookie_enabled", "true"},
      {"data_collection_enabled", "true"},
      {"device_platform", "web_pc"},
      {"focus_state", "true"},
      {"from_page", "user"},
      {"history_len", "3"},
      {"is_fullscreen", "false"},
      {"is_page_visible", "true"},
      {"os", "windows"},
      {"priority_region", s.region},
      {"region", s.region},
      {"screen_height", "1080"},
      {"screen_width", "1920"},
      {"tz_name", s.time_zone},
      {"user_is_login", "false"},
      {"webcast_language", s.language},
  };
  apply(p, s.client_params);
  return p;
}

Params push_client_params(const TikTokSettings& s) {
  Params p = web_client_params(s);
  const Params push = {
      {"client_enter", "1"},
      {"compress", "gzip"},
      {"device_platform", "web"},
      {"did_rule", "3"},
      {"heartbeat_duration", "0"},
      {"history_comment_count", "6"},
      {"identity", "audience"},
      {"live_id", "12"},
      {"resp_content_type", "protobuf"},
      {"sup_ws_ds_opt", "1"},
      {"update_version_code", "1.3.0"},
      {"version_code", "270000"},
      {"webcast_sdk_version", "1.3.0"},
  };
  for (const auto& [k, v] : push) p[k] = v;
  apply(p, s.push_params);
  return p;
}

}  // namespace tvx::live::tiktok
