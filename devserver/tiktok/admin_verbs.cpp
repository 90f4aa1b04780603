/*
 * Turns a tiktok- command line into one JSON request for the running server and prints its answer.
 * run_tiktok_verb strips the prefix, parses the options, builds the body that verb needs and posts
 * it to the address endpoint() cuts out of the launcher config. Options it can check itself throw
 * Usage before anything is sent.
 */
#include "devserver/tiktok/admin_verbs.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "devserver/admin_client.h"
#include "devserver/util.h"

namespace tvx::dev::tiktok {
using json = nlohmann::json;

namespace {

using admin::Usage;

// Parses the whole script before returning, so one bad line stops the push with nothing sent. n
// counts skipped lines too, which keeps the number in the error equal to the line in the file.
std::vector<json> read_script(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Usage("cannot read " + file);
  std::vector<json> events;
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    // The blank test comes first, so line[0] exists when it is read; \r is in the set because a
    // blank line of a CRLF file may still hold one.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    json ev = json::parse(line, nullptr, false);
    if (ev.is_discarded()) throw Usage(file + ":" + std::to_string(n) + ": not JSON");
    events.push_back(ev);
  }
  return events;
}

// The stand-in's admin verbs on the server's HTTPS origin, trusting only its own authority.
admin::Endpoint endpoint(const std::filesystem::path& dir) {
  json cfg = admin::launcher_config(dir);
  std::string origin = cfg.value("apiOrigin", std::string());
  auto host_at = origin.find("://");
  auto port_at = host_at == std::string::npos ? host_at : origin.find(':', host_at + 3);
  if (port_at == std::string::npos) throw std::runtime_error("bad apiOrigin in the config");
  return {origin.substr(host_at + 3, port_at - host_at - 3), origin.substr(port_at + 1), "/tiktok-admin/",
          cfg.value("caFile", std::string())};
}

}  // namespace

bool is_tiktok_verb(const std::string& verb) { return verb.rfind("tiktok-", 0) == 0; }

int run_tiktok_verb(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  // Drops the 7 characters of "tiktok-", so args[0] must already have passed is_tiktok_verb.
  const std::string verb = args.at(0).substr(7);
  return admin::run_verb(args[0], [&] {
    const auto f = admin::parse_args(args);
    json body = json::object();
    if (verb == "start") {
      body = {{"user", f.need("user")}};
      if (f.has("title")) body["title"] = f.get("title");
      if (f.has("viewers")) body["viewers"] = std::stoll(f.get("viewers"));
      if (f.has("status")) body["status"] = std::stoll(f.get("status"));
    } else if (verb == "end" || verb == "drop" || verb == "stall") {
      body = {{"user", f.need("user")}};
    } else if (verb == "push") {
      body = {{"user", f.need("user")}};
      // If several sources are given, the first one present wins, in the order event, script,
      // raw-hex, raw-file.
      if (f.has("event")) {
        json ev = json::parse(f.get("event"), nullptr, false);
        if (ev.is_discarded()) throw Usage("--event: not JSON");
        body["event"] = ev;
      } else if (f.has("script")) {
        body["events"] = read_script(f.get("script"));
      } else if (f.has("raw-hex")) {
        body["rawHex"] = f.get("raw-hex");
      } else if (f.has("raw-file")) {
        auto bytes = read_whole_file(f.get("raw-file"));
        if (!bytes) throw Usage("cannot read " + f.get("raw-file"));
        // The server takes raw bytes as hex text inside the JSON body, so a file travels the same
        // way as --raw-hex.
        body["rawHex"] = hex(*bytes);
      } else {
        throw Usage("give --event JSON, --script FILE.jsonl, --raw-hex HEX or --raw-file FILE");
      }
    } else if (verb == "generate") {
      body = {{"user", f.need("user")}, {"rate", std::stod(f.need("rate"))}};
      if (f.has("count")) body["count"] = std::stoll(f.get("count"));
    } else if (verb == "sign") {
      if (f.has("sign")) body["sign"] = f.get("sign");
      if (f.has("euler")) body["euler"] = f.get("euler");
      if (f.has("quota")) body["quota"] = std::stoll(f.get("quota"));
    } else if (verb == "cookies") {
      if (f.has("check")) {
        if (f.get("check") != "on" && f.get("check") != "off") throw Usage("--check on|off");
        // The server refuses a check that is not a JSON boolean, so on/off becomes true/false
        // here.
        body["check"] = f.get("check") == "on";
      }
    } else if (verb == "pictures") {
      if (f.has("mode")) {
        if (f.get("mode") != "ok" && f.get("mode") != "missing") throw Usage("--mode ok|missing");
        body["mode"] = f.get("mode");
      }
    } else if (verb != "state") {
      throw Usage("unknown verb: tiktok-" + verb +
                  " (tiktok-start, tiktok-end, tiktok-push, tiktok-generate, tiktok-drop, tiktok-stall, tiktok-sign, tiktok-cookies, tiktok-pictures, tiktok-state)");
    }
    return admin::print_answer(admin::post_verb(dir, endpoint(dir), verb, body));
  });
}

}  // namespace tvx::dev::tiktok
