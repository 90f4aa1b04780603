/*
 * Lays the config file's values over the built-in defaults, one member at a time. caFile is read
 * from the top level first, so it takes effect even when the voice object is missing. take() picks
 * the accepted JSON type from the field's C++ type and leaves the field alone on a mismatch.
 */
#include "live-helper/media/media_settings.h"

#include <type_traits>

namespace tvx::live::media {

namespace {
template <typename T>
void take(const json& obj, const char* key, T& into) {
  auto it = obj.find(key);
  if (it == obj.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) into = it->get<std::string>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!it->is_array()) return;
    // A list replaces the default hosts as a whole, and entries that are not strings are dropped,
    // so an empty array leaves no hosts.
    std::vector<std::string> v;
    for (const auto& e : *it)
      if (e.is_string()) v.push_back(e.get<std::string>());
    into = std::move(v);
  } else {
    // Zero, -5 and 2.5 all keep the default.
    if (it->is_number_integer() && it->template get<int64_t>() > 0) into = static_cast<T>(it->template get<int64_t>());
  }
}
}  // namespace

MediaSettings media_settings_from(const json& config_file) {
  MediaSettings s;
  if (!config_file.is_object()) return s;
  take(config_file, "caFile", s.ca_file);
  auto v = config_file.find("voice");
  if (v == config_file.end() || !v->is_object()) return s;
  take(*v, "edgeUrl", s.edge_url);
  take(*v, "edgeClientToken", s.edge_client_token);
  take(*v, "edgeGecVersion", s.edge_gec_version);
  take(*v, "edgeOrigin", s.edge_origin);
  take(*v, "googleUrl", s.google_url);
  take(*v, "googleMaxChars", s.google_max_chars);
  take(*v, "searchUrl", s.search_url);
  take(*v, "searchesPerMinute", s.searches_per_minute);
  take(*v, "proxyHosts", s.proxy_hosts);
  take(*v, "userAgent", s.user_agent);
  take(*v, "espeak", s.espeak);
  take(*v, "requestTimeoutMs", s.request_timeout_ms);
  take(*v, "maxSpeechBytes", s.max_speech_bytes);
  take(*v, "maxProxyBytes", s.max_proxy_bytes);
  take(*v, "maxSoundFileBytes", s.max_sound_file_bytes);
  take(*v, "writeTimeoutMs", s.write_timeout_ms);
  return s;
}

}  // namespace tvx::live::media
