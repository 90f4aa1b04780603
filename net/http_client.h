#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx {

struct Config;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bound on the whole call; zero means no bound beyond the connect timeout.
  std::chrono::milliseconds total_timeout{30000};
  // No byte received for this long fails the call with Timeout, whatever its total length;
  // zero means no such bound. For downloads without a total bound.
  std::chrono::seconds stall_timeout{0};
  // Called as the body arrives with the bytes so far and the announced length (if any).
  // Returning false aborts the transfer (HttpResult::Aborted).
  std::function<bool(uint64_t received, std::optional<uint64_t> total)> on_progress;
  // Bodies longer than this fail with TooLarge before they are stored.
  uint64_t max_body = UINT64_MAX;
  // Streaming: with a sink, the body of a successful (2xx) answer is handed over chunk by chunk
  // as it arrives instead of being collected in HttpResult::body, so a large download needs no
  // memory of its size. Other answers' bodies are still collected (at most kMaxCollectedError
  // bytes, the rest is dropped). Returning false stops the transfer (HttpResult::Aborted);
  // more than `max_body` streamed bytes stop it with TooLarge.
  std::function<bool(std::string_view chunk)> body_sink;
  // Called once the headers of a successful (2xx) answer are in, before any of its body, with
  // the status, the announced length and the content type. Returning false stops the transfer
  // (Aborted).
  std::function<bool(long status, std::optional<uint64_t> length, std::string_view content_type)> on_response;
  // Called with every header line of every answer (name and value, trimmed), before
  // on_response; for headers the result does not keep (Content-Range, Accept-Ranges).
  std::function<void(std::string_view name, std::string_view value)> on_header;
  // Upper bound of the one reservation made from the announced length.
  uint64_t max_reserve = UINT64_MAX;
  // Receive buffer for large downloads (fewer, larger writes); 0 keeps the transport's default.
  long receive_buffer = 0;
  // On a fresh connection, hand back the server's own certificate (PEM) once it verified.
  bool want_certificate = false;
  // Off: a redirect is answered as it is (its 3xx status) instead of being followed.
  bool follow_redirects = true;
  // Response headers to hand back in HttpResult::headers (names in lower case).
  std::vector<std::string> keep_headers;
  // The one certificate (PEM) trusted for this call instead of the authorities: a server with a
  // self-signed certificate its user chose to trust. The server must present exactly that key
  // and a certificate valid under it; the host name is not checked (the key is the identity).
  std::string trusted_certificate_pem;
  // Connects and completes the TLS handshake without verifying, only to hand back the server's
  // certificate (server_certificate_pem) for its user to judge; sends no request and keeps no
  // connection.
  bool certificate_only = false;
};

inline constexpr uint64_t kMaxCollectedError = 64 * 1024;
inline constexpr size_t kMaxSetCookies = 64;
inline constexpr size_t kMaxSetCookieSize = 4096;

struct HttpResult {
  enum class Error { None, Connect, Timeout, Tls, CutOff, TooLarge, Aborted, Other };
  Error error = Error::None;
  std::string error_text;  // the transport's own words, for messages that append them
  long status = 0;
  std::string body;
  std::string content_type;
  std::optional<uint64_t> content_length;
  std::string location;  // a redirect's Location header (with follow_redirects off)
  // Set-Cookie header values of every response of the call, in order (redirects included);
  // at most kMaxSetCookies of at most kMaxSetCookieSize bytes each, the rest dropped.
  std::vector<std::string> set_cookies;
  long new_connections = 0;  // connections opened by this call (0 = reused one)
  std::string server_certificate_pem;  // with want_certificate
  // The last response's headers named in keep_headers (lower-case name, value), at most
  // kMaxSetCookies of at most kMaxSetCookieSize bytes each.
  std::vector<std::pair<std::string, std::string>> headers;

  bool ok() const { return error == Error::None; }
};

// "sha256//<Base64>" of a PEM certificate's public key (curl's pin form); empty when unreadable.
std::string public_key_pin(std::string_view certificate_pem);
// The certificate's SHA-256 fingerprint as upper-case hex pairs joined by ":"; empty when unreadable.
std::string certificate_fingerprint(std::string_view certificate_pem);

// One HTTP client per process: keeps connections (and TLS sessions) alive across calls and
// threads. Trusts the system's authorities plus the configured extra authority file.
class HttpClient {
 public:
  explicit HttpClient(const Config& config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult send(const HttpRequest& request);

  // The process-wide client, created on first use from the given configuration.
  static HttpClient& shared(const Config& config);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
