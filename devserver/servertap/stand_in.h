#pragma once
// The ServerTap stand-in: a Minecraft server's ServerTap add-on as the live helper meets it.
// Plain HTTP (as ServerTap serves by default) on its own loopback port, and the same over TLS
// with a self-signed certificate (as ServerTap's README recommends) on a second port:
//   POST /v1/server/exec   header `key`, form body `command=...`  -> 200, or 401 for a wrong key
// Every accepted command is recorded. Admin calls on the same port (header x-tvx-admin):
//   POST /servertap-admin/state | clear | mode {"mode":"ok"|"fail"|"stall"|"500"}
//   POST /servertap-admin/certificate {"rotate": true}: the https port's certificate (PEM),
//        replaced by a new self-signed one first when asked (a changed keystore)
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace tvx::dev::servertap {

inline constexpr const char* kExecPath = "/v1/server/exec";
inline constexpr const char* kAdminPrefix = "/servertap-admin/";
inline constexpr std::size_t kMaxRecorded = 1000;

// What the stand-in does with one request (pure, for tests and the session).
struct Answer {
  enum class Kind { Respond, Drop, Stall } kind = Kind::Respond;
  int status = 200;
  std::string body;  // JSON
};

class StandIn {
 public:
  StandIn(boost::asio::io_context& io, std::string key, std::string admin_key);
  ~StandIn();

  // Starts listening on 127.0.0.1 (port 0: a free one); returns the port.
  uint16_t listen(uint16_t port = 0);
  // The https port with a fresh self-signed certificate; returns the port (0 when it fails).
  uint16_t listen_tls(uint16_t port = 0);
  // {"url": exec address, "httpsUrl": the same over TLS, "key": the key it expects}.
  nlohmann::ordered_json launcher_settings() const;

  Answer handle(const std::string& method, const std::string& target, const std::string& key_header,
                const std::string& admin_header, const std::string& body);

 private:
  void accept();
  void accept_tls();
  bool new_certificate();

 public:
  // The https port's current context (a new one after every rotation).
  std::shared_ptr<boost::asio::ssl::context> tls_context();

 private:
  Answer admin(const std::string& verb, const std::string& body);

  boost::asio::ip::tcp::acceptor acceptor_;
  std::string key_;
  std::string admin_key_;
  uint16_t port_ = 0;
  boost::asio::ip::tcp::acceptor tls_acceptor_;
  uint16_t tls_port_ = 0;
  std::shared_ptr<boost::asio::ssl::context> tls_;  // under mu_; a rotation affects new connections
  std::string cert_pem_;
  std::mutex mu_;
  std::string mode_ = "ok";
  std::deque<nlohmann::json> commands_;
  int64_t calls_ = 0, rejected_ = 0;
};

}  // namespace tvx::dev::servertap
