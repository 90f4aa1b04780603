#pragma once
// Where the speech services and the audio catalogue are, and the limits of the media endpoint
// and the proxy. Defaults are the real services; the launcher config file (TORVEX_CONFIG)
// overrides them member by member under its "voice" object (the devserver writes loopback
// values there), plus the shared `caFile`.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live::media {

// One saved sound (file.saveSound), decoded: the page's own limit. The largest real call of the
// control channel, so its frame cap follows from it.
inline constexpr uint64_t kMaxSavedSoundBytes = 20u << 20;

struct MediaSettings {
  // The online neural voices' streaming WebSocket.
  std::string edge_url = "wss://speech.platform.bing.com/consumer/speech/synthesize/readaloud/edge/v1";
  std::string edge_client_token = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";  // the service's public client token
  std::string edge_gec_version = "1-143.0.3650.96";  // the Edge version the service accepts
  std::string edge_origin = "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold";
  // The translate text-to-speech endpoint (answers MP3 for at most `google_max_chars`).
  std::string google_url = "https://translate.google.com/translate_tts";
  int google_max_chars = 200;
  // The open audio catalogue's search API.
  std::string search_url = "https://api.openverse.org/v1/audio/";
  int searches_per_minute = 20;
  // Hosts whose audio the proxy fetches: the catalogue's audio sources.
  std::vector<std::string> proxy_hosts = {"api.openverse.org", "openverse.org", "freesound.org", "jamendo.com",
                                          "wikimedia.org", "ccmixter.org"};
  std::string user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/143.0.0.0 Safari/537.36 Edg/143.0.0.0";
  std::string espeak = "espeak-ng";  // the offline voice's program (looked up on PATH)
  std::string ca_file;

  int64_t request_timeout_ms = 15000;           // one speech or search request, whole
  uint64_t max_speech_bytes = 8u << 20;         // audio of one spoken text
  uint64_t max_proxy_bytes = 50u << 20;         // one proxied sound
  uint64_t max_sound_file_bytes = kMaxSavedSoundBytes;  // one saved sound (decoded)
  size_t max_text_chars = 1000;                 // one text to speak
  size_t max_proxy_streams = 8;                 // proxied sounds at once
  int64_t write_timeout_ms = 30000;             // a page that takes nothing for this long is cut off
};

// Reads the "voice" object and `caFile`; members with a wrong type keep their defaults.
MediaSettings media_settings_from(const json& config_file);

}  // namespace tvx::live::media
