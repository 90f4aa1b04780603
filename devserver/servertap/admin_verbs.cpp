#include "devserver/servertap/admin_verbs.h"

#include <nlohmann/json.hpp>

#include "devserver/admin_client.h"
#include "devserver/servertap/stand_in.h"

namespace tvx::dev::servertap {
using json = nlohmann::json;

namespace {

using admin::Usage;

// The stand-in's admin verbs on its plain-HTTP port, as the config names it
// (http://127.0.0.1:PORT/v1/server/exec).
admin::Endpoint endpoint(const std::filesystem::path& dir) {
  json cfg = admin::launcher_config(dir);
  if (!cfg.contains("serverTap")) throw std::runtime_error("no ServerTap stand-in in the config");
  std::string url = cfg["serverTap"].value("url", std::string());
  auto host_at = url.find("://");
  auto port_at = host_at == std::string::npos ? host_at : url.find(':', host_at + 3);
  auto path_at = host_at == std::string::npos ? host_at : url.find('/', host_at + 3);
  if (host_at == std::string::npos || port_at == std::string::npos || path_at == std::string::npos) {
    throw std::runtime_error("bad ServerTap address in the config");
  }
  return {url.substr(host_at + 3, port_at - host_at - 3), url.substr(port_at + 1, path_at - port_at - 1),
          kAdminPrefix, std::nullopt};
}

}  // namespace

bool is_servertap_verb(const std::string& verb) { return verb.rfind("servertap-", 0) == 0; }

int run_servertap_verb(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const std::string verb = args.at(0).substr(10);
  return admin::run_verb(args[0], [&] {
    json body = json::object();
    if (verb == "mode") {
      if (args.size() != 3 || args[1] != "--mode") throw Usage("give --mode ok|fail|stall|500");
      body["mode"] = args[2];
    } else if (verb == "certificate") {
      if (args.size() > 2 || (args.size() == 2 && args[1] != "--rotate")) throw Usage("[--rotate]");
      body["rotate"] = args.size() == 2;
    } else if (verb != "state" && verb != "clear") {
      throw Usage("unknown verb: servertap-" + verb +
                  " (servertap-state, servertap-clear, servertap-mode, servertap-certificate)");
    } else if (args.size() != 1) {
      throw Usage("takes no flags");
    }
    return admin::print_answer(admin::post_verb(dir, endpoint(dir), verb, body));
  });
}

}  // namespace tvx::dev::servertap
