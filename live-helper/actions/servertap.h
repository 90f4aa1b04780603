#pragma once
// ServerTap (the Minecraft server's HTTP add-on): one console command per call,
//   POST <serverTapUrl>   key: <serverTapKey>   body: command=<url-encoded command>
// The pure parts (command lines, placeholders, the request, error texts) apart from the client.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "net/http_client.h"

namespace tvx::live::actions {

namespace bounds {
inline constexpr std::size_t kMaxMcLines = 100;         // lines of one "mc" action
inline constexpr int kMaxDelayMs = 60000;               // one "delay" line
inline constexpr std::size_t kMaxNameBytes = 40;        // {username} / {playername}
inline constexpr std::size_t kServerTapQueue = 256;     // commands waiting for ServerTap
inline constexpr std::chrono::milliseconds kServerTapTimeout{5000};
}  // namespace bounds

// What `config` pushed (settings part).
struct ServerTapSettings {
  std::string url;
  std::string key;
  std::string player_name;
  // The server's own certificate (PEM) the streamer chose to trust for an https address with a
  // self-signed certificate, or read from a certificate file; empty: the usual authorities.
  std::string certificate;
};
ServerTapSettings servertap_settings_from(const json& settings);

// One line of an "mc" action: a console command, or a wait.
struct McStep {
  std::string command;  // empty for a wait
  int delay_ms = 0;
};

// A viewer's or player's name as it may appear inside a console command: only the characters
// of a Minecraft or TikTok user name, so a name can neither start a second command nor add
// selectors, quotes or JSON text.
std::string command_safe_name(std::string_view name);

// The action's lines with {username} and {playername} filled in (after splitting, so a name
// never adds a line); empty lines dropped, a leading "/" removed (the console takes commands
// without it), "delay N" lines as waits (0..60000 ms).
std::vector<McStep> mc_steps(std::string_view command, std::string_view username, std::string_view player);

// The reason the address cannot be used (Thai), or nothing.
std::optional<std::string> servertap_url_problem(const std::string& url);
std::string form_encode(std::string_view text);
HttpRequest servertap_request(const ServerTapSettings& s, const std::string& command);
// Nothing for a 2xx answer; otherwise the streamer's text for what went wrong.
std::optional<std::string> servertap_failure(const HttpResult& r);

// Sends commands one at a time, in order, on the worker pool; the io_context never waits.
// At most kServerTapQueue commands wait; more are refused at once.
class ServerTapClient {
 public:
  using Post = std::function<void(std::function<void()>)>;        // runs a job on a worker
  using Send = std::function<HttpResult(const HttpRequest&)>;     // blocking HTTP call
  using Done = std::function<void(std::optional<std::string> error)>;

  ServerTapClient(boost::asio::io_context& io, Post post, Send send);
  ~ServerTapClient();
  ServerTapClient(const ServerTapClient&) = delete;
  ServerTapClient& operator=(const ServerTapClient&) = delete;

  // `done` runs later on the io_context thread, never inside this call.
  void exec(const ServerTapSettings& settings, std::string command, Done done);
  // The certificate an https address presents, unverified, for the streamer to judge:
  // {pem, fingerprint} or {error}. No command and no key are sent.
  void fetch_certificate(const std::string& url, std::function<void(json)> done);
  std::size_t waiting() const;

 private:
  struct State;
  static void pump(const std::shared_ptr<State>& st);
  std::shared_ptr<State> state_;
};

inline constexpr const char* kServerTapQueueFull = "คิวคำสั่ง ServerTap เต็ม — ข้ามคำสั่งนี้";

}  // namespace tvx::live::actions
