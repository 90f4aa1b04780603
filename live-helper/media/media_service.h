#pragma once
// The helper's voice and sound services: speech engines (online neural voices, the translate
// endpoint, the offline espeak-ng voice), saved sound files, the audio catalogue's search and
// the loopback media server. Calls start on the io_context thread and answer there; blocking
// work (HTTP, the espeak-ng child, file writes) runs on the helper's worker pool.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "live-helper/media/media_server.h"
#include "live-helper/media/media_settings.h"
#include "live-helper/media/sound_search.h"

namespace tvx {
class HttpClient;
}

namespace tvx::live::media {

// An answer: data, or an error text for the streamer (Thai) when `error` is not empty.
using Answer = std::function<void(json data, std::string error)>;
using PostBlocking = std::function<void(std::function<void()>)>;

class MediaService {
 public:
  MediaService(boost::asio::io_context& io, PostBlocking post_blocking, std::filesystem::path data_dir,
               const json& config_file);
  ~MediaService();

  // Starts the media server; returns the system's error text when it cannot listen.
  std::optional<std::string> start();
  void stop();
  // Adds mediaBase and proxyBase (empty while the server is not listening).
  void fill_snapshot(json& snapshot) const;
  const MediaSettings& settings() const { return settings_; }
  const std::filesystem::path& sounds_folder() const { return sounds_; }

  void speak_edge(const json& args, Answer answer);
  void speak_google(const json& args, Answer answer);
  void speak_local(const json& args, Answer answer);
  void save_sound(const json& args, Answer answer);
  void search(const json& args, Answer answer);

 private:
  // Runs `work` on the worker pool and answers with its result on the io_context thread.
  void blocking(std::function<std::pair<json, std::string>()> work, Answer answer);
  // Runs `then` on the io_context thread once the TLS context for the neural voice exists.
  void with_tls(std::function<void()> then);

  boost::asio::io_context& io_;
  PostBlocking post_blocking_;
  std::filesystem::path data_dir_;
  std::filesystem::path sounds_;
  MediaSettings settings_;
  HttpClient* http_ = nullptr;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  RateWindow search_rate_;
  std::unique_ptr<MediaServer> server_;
};

// Base64 (standard alphabet with padding) both ways; nothing when malformed.
std::string encode_base64(std::string_view bytes);
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tvx::live::media
