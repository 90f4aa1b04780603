#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/devserver_process.h"

namespace tvx::test {

using json = nlohmann::json;

// One HTTP exchange as it happened on the wire: redirects are not followed, so a test can read
// the Location a browser would be sent to.
struct Reply {
  long status = 0;
  std::string body;
  std::string content_type;
  std::string location;
  long long content_length = -1;
  json js() const { return json::parse(body, nullptr, false); }
};

Reply http(const std::string& method, const std::string& url, const std::string& ca_file,
           const std::string& body = {},
           const std::vector<std::string>& headers = {"Content-Type: application/json"});

std::string hwid_of(char c);

// The suite's one server, started once; `api` posts JSON to /api<path>.
class Api {
 public:
  explicit Api(DevServer& server) : server_(server) {}
  json post(const std::string& path, json body) const;
  Reply raw_post(const std::string& path, const std::string& body) const;
  Reply get(const std::string& path_or_url) const;
  std::string url(const std::string& path) const { return server_.origin() + path; }
  std::string ca() const { return server_.ca_file().string(); }
  DevServer& server() const { return server_; }

  // Registers a fresh account and answers {session, hwid, account}.
  json signup(const std::string& username, char machine = 'a') const;
  json call(const json& who, const std::string& path, json body = json::object()) const;

 private:
  DevServer& server_;
};

}  // namespace tvx::test
