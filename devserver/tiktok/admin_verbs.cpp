#include "devserver/tiktok/admin_verbs.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "devserver/util.h"

namespace tvx::dev::tiktok {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;

namespace {

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::map<std::string, std::string> flags(const std::vector<std::string>& v) {
  std::map<std::string, std::string> out;
  for (size_t i = 1; i < v.size(); i += 2) {
    if (v[i].rfind("--", 0) != 0 || i + 1 >= v.size()) throw Usage("expected --flag value pairs");
    out[v[i].substr(2)] = v[i + 1];
  }
  return out;
}

// One HTTPS POST to the running server, trusting only its own authority.
json post(const std::filesystem::path& dir, const std::string& verb, const json& body) {
  auto cfg_text = read_whole_file(dir / "launcher-config.json");
  auto key = read_whole_file(dir / kAdminKeyFile);
  if (!cfg_text || !key) throw std::runtime_error("the server has not started in this data folder");
  json cfg = json::parse(*cfg_text);
  std::string origin = cfg.at("apiOrigin");
  std::string hostport = origin.substr(origin.find("://") + 3);
  std::string host = hostport.substr(0, hostport.find(':'));
  std::string port = hostport.substr(hostport.find(':') + 1);
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(cfg.at("caFile").get<std::string>());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  stream.set_verify_callback(asio::ssl::host_name_verification(host));
  asio::ip::tcp::resolver resolver(io);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(stream).connect(resolver.resolve(host, port));
  stream.handshake(asio::ssl::stream_base::client);
  http::request<http::string_body> req(http::verb::post, std::string("/tiktok-admin/") + verb, 11);
  req.set(http::field::host, hostport);
  req.set(http::field::content_type, "application/json");
  req.set("x-tvx-admin", key->substr(0, key->find('\n')));
  req.body() = body.dump();
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16u << 20);
  http::read(stream, buf, parser);
  beast::error_code ec;
  stream.shutdown(ec);
  json answer = json::parse(parser.get().body(), nullptr, false);
  if (answer.is_discarded()) throw std::runtime_error("the server answered " + std::to_string(parser.get().result_int()));
  if (!answer.value("success", false)) throw std::runtime_error(answer.value("message", std::string("refused")));
  return answer;
}

std::vector<json> read_script(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Usage("cannot read " + file);
  std::vector<json> events;
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    json ev = json::parse(line, nullptr, false);
    if (ev.is_discarded()) throw Usage(file + ":" + std::to_string(n) + ": not JSON");
    events.push_back(ev);
  }
  return events;
}

}  // namespace

bool is_tiktok_verb(const std::string& verb) { return verb.rfind("tiktok-", 0) == 0; }

int run_tiktok_verb(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string verb = args.at(0).substr(7);
  try {
    auto f = flags(args);
    auto need = [&](const char* k) {
      if (!f.count(k) || f[k].empty()) throw Usage(std::string("--") + k + " is required");
      return f[k];
    };
    json body = json::object();
    std::string path = verb;
    if (verb == "start") {
      body = {{"user", need("user")}};
      if (f.count("title")) body["title"] = f["title"];
      if (f.count("viewers")) body["viewers"] = std::stoll(f["viewers"]);
    } else if (verb == "end" || verb == "drop" || verb == "stall") {
      body = {{"user", need("user")}};
    } else if (verb == "push") {
      body = {{"user", need("user")}};
      if (f.count("event")) {
        json ev = json::parse(f["event"], nullptr, false);
        if (ev.is_discarded()) throw Usage("--event: not JSON");
        body["event"] = ev;
      } else if (f.count("script")) {
        body["events"] = read_script(f["script"]);
      } else if (f.count("raw-hex")) {
        body["rawHex"] = f["raw-hex"];
      } else if (f.count("raw-file")) {
        auto bytes = read_whole_file(f["raw-file"]);
        if (!bytes) throw Usage("cannot read " + f["raw-file"]);
        body["rawHex"] = hex(*bytes);
      } else {
        throw Usage("give --event JSON, --script FILE.jsonl, --raw-hex HEX or --raw-file FILE");
      }
    } else if (verb == "generate") {
      body = {{"user", need("user")}, {"rate", std::stod(need("rate"))}};
      if (f.count("count")) body["count"] = std::stoll(f["count"]);
    } else if (verb == "sign") {
      if (f.count("sign")) body["sign"] = f["sign"];
      if (f.count("euler")) body["euler"] = f["euler"];
      if (f.count("quota")) body["quota"] = std::stoll(f["quota"]);
    } else if (verb == "cookies") {
      if (f.count("check")) {
        if (f["check"] != "on" && f["check"] != "off") throw Usage("--check on|off");
        body["check"] = f["check"] == "on";
      }
    } else if (verb == "state") {
    } else {
      throw Usage("unknown verb: tiktok-" + verb +
                  " (tiktok-start, tiktok-end, tiktok-push, tiktok-generate, tiktok-drop, tiktok-stall, tiktok-sign, tiktok-cookies, tiktok-state)");
    }
    json answer = post(dir, path, body);
    answer.erase("success");
    std::cout << answer.dump() << "\n";
    return 0;
  } catch (const Usage& e) {
    std::cerr << "admin " << args[0] << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "admin " << args[0] << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tvx::dev::tiktok
