#pragma once
#include <memory>
#include <string>

#include "host/shell/serve_protocol.h"

namespace tvx {
struct HostContext;

// The serve shell's HTTP + WebSocket server on a loopback address: the embedded pages with
// their policy header, the bridge script, the asset scope and one bridge socket per page,
// all behind the access token. Runs on its own small thread pool.
class ServeServer {
 public:
  // Binds and listens (throws on failure); serving starts at once.
  ServeServer(HostContext& host, const serve::Address& address, std::string token);
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  unsigned short port() const;
  std::string origin() const;  // "http://127.0.0.1:PORT"
  std::string url() const;     // origin + "/?token=" + token
  // Flushes what was queued for the sockets, closes them and joins the threads.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// SIGINT and SIGTERM, caught from construction on; wait() returns once one has arrived.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 bytes from the system's secure random source, as 64 hex digits.
std::string random_token();

}  // namespace tvx
