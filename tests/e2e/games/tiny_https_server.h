#pragma once
// A small HTTPS server on loopback for cases the real server never produces: a body cut off
// mid-way, an answer held back, a connection gone silent, any status. Its certificate is made at
// start-up and is its own authority (cert_file()). Each connection has its own thread, and every
// socket call is bounded, so one client that stops reading never holds the others.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tvx::test {

struct TinyResponse {
  TinyResponse() = default;
  TinyResponse(int s, std::string b, std::optional<size_t> announced = std::nullopt, bool held = false)
      : status(s), body(std::move(b)), announced_length(announced), hold(held) {}
  int status = 200;
  std::string body;
  std::optional<size_t> announced_length;  // a longer value cuts the body off
  bool unannounced = false;                // no Content-Length: the body ends with the connection
  bool hold = false;                       // wait for the next release() before answering
  bool stall = false;                      // after the body, keep the connection open and silent
};

class TinyHttpsServer {
 public:
  TinyHttpsServer();
  ~TinyHttpsServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  std::filesystem::path cert_file() const { return dir_ / "cert.pem"; }

  void route(const std::string& path, TinyResponse response);
  // Paths requested so far (without the query), in order.
  std::vector<std::string> requests() const;
  // Lets the answers held now go (later ones wait for the next call).
  void release();

 private:
  void serve();
  void handle(int fd);
  void answer(void* ssl);

  TempDir dir_{"tvx-tiny-https"};
  int listen_fd_ = -1;
  int port_ = 0;
  void* ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // only the accept thread touches it
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  uint64_t releases_ = 0;
  std::map<std::string, TinyResponse> routes_;
  std::vector<std::string> requests_;
};

}  // namespace tvx::test
