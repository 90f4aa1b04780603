#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tvx::test {

// A real torvex-devserver on a free loopback port with its own data folder, for the life of
// the object. Start-up waits for its ready line:
//   {"event":"ready","port":N,"config":"<launcher config file>","data":"<data folder>"}
class DevServer {
 public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& data_dir() const { return data_.path(); }
  const std::filesystem::path& config_file() const { return config_; }
  // The authority the server's certificate chains to (PEM), for clients that must trust it.
  std::filesystem::path ca_file() const;

  // Runs `torvex-devserver --data DIR admin <args...>`; returns its exit code, fills `output`
  // with what it printed (stdout then stderr).
  int admin(const std::vector<std::string>& args, std::string* output = nullptr) const;

  // Stops the server (a later call to start() brings it back on the same port and data).
  void stop();
  void start();

 private:
  TempDir data_{"tvx-devserver"};
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path config_;
};

std::filesystem::path devserver_binary();

}  // namespace tvx::test
