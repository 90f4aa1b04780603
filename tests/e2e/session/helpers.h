#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/core/host_context.h"
#include "tests/support/devserver_process.h"

namespace tvx::test {

// Polls `ready` until it holds or the deadline passes.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A launcher core (no window) with the session commands registered.
std::unique_ptr<HostContext> make_host(const Config& config, const std::filesystem::path& app_data);

// The launcher configuration the devserver wrote for itself.
Config devserver_config(const DevServer& server);

// One HTTP exchange as a browser makes it, redirects not followed.
struct BrowserReply {
  long status = 0;
  std::string body;
  std::string location;
  std::string error;  // transport failure
};
BrowserReply browser_get(const std::string& url, const std::string& ca_file = {});

// Sends raw bytes to 127.0.0.1:port and returns whatever comes back before the peer closes.
std::string raw_exchange(int port, const std::string& bytes);

// The suite's one devserver: the process-wide HTTP client trusts the first authority it saw.
DevServer& shared_devserver();

struct LocalRequest {
  std::string target;
  std::string head;  // request line and headers
  std::string body;
};

// A plain-HTTP server on 127.0.0.1 answering each request with what `answer` returns for it
// (a complete HTTP response). Stands in for proxies and odd servers.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::function<std::string(const LocalRequest&)> answer);
  ~LocalHttpServer();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

std::string http_response(int status, const std::string& content_type, const std::string& body);

}  // namespace tvx::test
