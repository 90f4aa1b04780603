/*
 * Turns the launcher's JSON config into a settings struct that starts out with every built-in
 * default. Each known key under "tiktok" is copied over its default one at a time, so one bad
 * member costs that member alone and reading never fails as a whole.
 */
#include "live-helper/tiktok/tiktok_settings.h"

namespace tvx::live::tiktok {
namespace {

// A missing or null key leaves `out` alone without a warning. get<T>() throws before the
// assignment happens, so a wrong type also leaves the default whole. Lists and maps are replaced,
// not merged, and one non-string element rejects the entire list or map.
template <typename T>
void take(const nlohmann::json& src, const char* key, T& out, std::vector<std::string>* warnings) {
  auto it = src.find(key);
  if (it == src.end() || it->is_null()) return;
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    if (warnings) warnings->push_back(std::string("config: ignoring `tiktok.") + key + "` (wrong type)");
  }
}

}  // namespace

TikTokSettings tiktok_settings_from(const nlohmann::json& file, std::vector<std::string>* warnings) {
  TikTokSettings s;
  if (!file.is_object()) return s;
  // Sits at the top level, not under "tiktok", so it is read before the early return below and
  // works without that object.
  if (auto ca = file.find("caFile"); ca != file.end() && ca->is_string()) s.ca_file = ca->get<std::string>();
  auto it = file.find("tiktok");
  if (it == file.end() || !it->is_object()) return s;
  const auto& t = *it;
  take(t, "webOrigin", s.web_origin, warnings);
  take(t, "roomLookupPath", s.room_lookup_path, warnings);
  take(t, "webcastOrigin", s.webcast_origin, warnings);
  take(t, "giftListPath", s.gift_list_path, warnings);
  take(t, "signOrigin", s.sign_origin, warnings);
  take(t, "signFetchPath", s.sign_fetch_path, warnings);
  take(t, "signUrlPath", s.sign_url_path, warnings);
  take(t, "signApiKey", s.sign_api_key, warnings);
  take(t, "eulerOrigin", s.euler_origin, warnings);
  take(t, "eulerConnectPath", s.euler_connect_path, warnings);
  take(t, "eulerSignUrlPath", s.euler_sign_url_path, warnings);
  take(t, "eulerApiKey", s.euler_api_key, warnings);
  take(t, "pushHosts", s.push_hosts, warnings);
  take(t, "userAgent", s.user_agent, warnings);
  take(t, "language", s.language, warnings);
  take(t, "region", s.region, warnings);
  take(t, "timeZone", s.time_zone, warnings);
  take(t, "clientParams", s.client_params, warnings);
  take(t, "pushParams", s.push_params, warnings);
  take(t, "notLivePollMs", s.not_live_poll_ms, warnings);
  take(t, "reconnectMinMs", s.reconnect_min_ms, warnings);
  take(t, "reconnectMaxMs", s.reconnect_max_ms, warnings);
  take(t, "heartbeatMs", s.heartbeat_ms, warnings);
  take(t, "requestTimeoutMs", s.request_timeout_ms, warnings);
  take(t, "silenceTimeoutMs", s.silence_timeout_ms, warnings);
  return s;
}

}  // namespace tvx::live::tiktok
