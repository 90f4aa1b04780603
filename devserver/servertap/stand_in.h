#pragma once
// The ServerTap stand-in: a Minecraft server's ServerTap add-on as the live helper meets it.
// Plain HTTP (as ServerTap serves by default) on its own loopback port:
//   POST /v1/server/exec   header `key`, form body `command=...`  -> 200, or 401 for a wrong key
// Every accepted command is recorded. Admin calls on the same port (header x-tvx-admin):
//   POST /servertap-admin/state | clear | mode {"mode":"ok"|"fail"|"stall"|"500"}
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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
  // {"url": exec address, "key": the key it expects} for the launcher config.
  nlohmann::ordered_json launcher_settings() const;

  Answer handle(const std::string& method, const std::string& target, const std::string& key_header,
                const std::string& admin_header, const std::string& body);

 private:
  void accept();
  Answer admin(const std::string& verb, const std::string& body);

  boost::asio::ip::tcp::acceptor acceptor_;
  std::string key_;
  std::string admin_key_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::string mode_ = "ok";
  std::deque<nlohmann::json> commands_;
  int64_t calls_ = 0, rejected_ = 0;
};

}  // namespace tvx::dev::servertap
