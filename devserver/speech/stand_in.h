#pragma once
// Stand-ins for the voice and sound services the live helper talks to: the online neural
// voices' WebSocket, the translate text-to-speech endpoint and the open audio catalogue's
// search with its audio files. The audio is real speech and tones, made with espeak-ng and
// sox the first time it is asked for. Admin calls switch each service to fail, stall, answer
// HTML, cut its answer short or refuse with "too many requests".
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devserver/service.h"

namespace tvx::dev::speech {

inline constexpr const char* kVoicePath = "/consumer/speech/synthesize/readaloud/edge/v1";
inline constexpr const char* kTranslatePath = "/translate_tts";
inline constexpr const char* kSearchPath = "/v1/audio/";
inline constexpr const char* kAudioPrefix = "/audio-files/";
inline constexpr const char* kRedirectPath = "/audio-redirect";
inline constexpr const char* kAdminPrefix = "/speech-admin/";

class StandIn {
 public:
  StandIn(std::filesystem::path data_dir, std::string origin, std::string admin_key);

  std::optional<HttpResp> handle(const HttpReq& req);
  // What the service checks of a voice socket's handshake before it upgrades: the trusted
  // client token, a Sec-MS-GEC token of this 5-minute window (or the one next to it), a
  // Sec-MS-GEC-Version not below the floor, and the Edge extension's Origin. Empty when the
  // handshake passes, else why not.
  std::string voice_refusal(std::string_view target, std::string_view origin, int64_t now_unix);
  static bool is_voice_path(std::string_view path) { return path == kVoicePath; }
  void accept_voice(boost::beast::ssl_stream<boost::beast::tcp_stream> stream,
                    boost::beast::http::request<boost::beast::http::string_body> req);
  // The "voice" object of the launcher config the devserver writes.
  nlohmann::ordered_json launcher_settings() const;

  // Shared with the voice sockets.
  std::string mode(const std::string& service);
  void record_ssml(const std::string& ssml);
  // The made audio file `name` ("voice.mp3", "bell.mp3", ...), made on first use; empty when
  // it cannot be made.
  std::filesystem::path audio(const std::string& name);

 private:
  HttpResp admin(const HttpReq& req, const std::string& verb);
  HttpResp translate(const HttpReq& req);
  HttpResp search(const HttpReq& req);
  HttpResp audio_file(const std::string& name, const std::string& range_header);
  bool make_audio();

  std::filesystem::path dir_;
  std::string origin_;
  std::string admin_key_;
  std::mutex mu_;
  std::map<std::string, std::string> modes_;  // service → ok | fail | stall | html | truncated | rate | empty
  std::map<std::string, int64_t> calls_;
  std::vector<std::string> google_queries_;  // the last requests' texts
  std::string last_ssml_;
  std::string version_floor_ = "143.0.0.0";  // the oldest Edge version the service still serves
  int64_t refused_ = 0;                       // voice handshakes refused
  std::mutex make_mu_;
  bool made_ = false;
  bool make_failed_ = false;
};

}  // namespace tvx::dev::speech
