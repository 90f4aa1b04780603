#include "devserver/servertap/admin_verbs.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <iostream>

#include <nlohmann/json.hpp>

#include "devserver/servertap/stand_in.h"
#include "devserver/tiktok/admin_verbs.h"
#include "devserver/util.h"

namespace tvx::dev::servertap {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;

namespace {

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

json post(const std::filesystem::path& dir, const std::string& verb, const json& body) {
  auto cfg_text = read_whole_file(dir / "launcher-config.json");
  auto key = read_whole_file(dir / tiktok::kAdminKeyFile);
  if (!cfg_text || !key) throw std::runtime_error("the server has not started in this data folder");
  // Parsing with exceptions off gives a discarded value for broken JSON, which the is_object test
  // on the next line then refuses.
  json cfg = json::parse(*cfg_text, nullptr, false);
  if (!cfg.is_object() || !cfg.contains("serverTap")) throw std::runtime_error("no ServerTap stand-in in the config");
  std::string url = cfg["serverTap"].value("url", std::string());
  // http://127.0.0.1:PORT/v1/server/exec
  auto host_at = url.find("://");
  auto port_at = url.find(':', host_at + 3);
  auto path_at = url.find('/', host_at + 3);
  // With a four-letter host and port 8080, the three finds give 4, 11 and 16: host is 4 characters
  // from 7, port is 4 characters from 12.
  if (host_at == std::string::npos || port_at == std::string::npos || path_at == std::string::npos) {
    throw std::runtime_error("bad ServerTap address in the config");
  }
  std::string host = url.substr(host_at + 3, port_at - host_at - 3);
  std::string port = url.substr(port_at + 1, path_at - port_at - 1);
  asio::io_context io;
  beast::tcp_stream stream(io);
  asio::ip::tcp::resolver resolver(io);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(resolver.resolve(host, port));
  http::request<http::string_body> req(http::verb::post, std::string(kAdminPrefix) + verb, 11);
  req.set(http::field::host, host + ":" + port);
  req.set(http::field::content_type, "application/json");
  // Sends the first line of the key file; without a newline, find gives npos and substr takes the
  // whole text.
  req.set("x-tvx-admin", key->substr(0, key->find('\n')));
  req.keep_alive(false);
  req.body() = body.dump();
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16u << 20);
  http::read(stream, buf, parser);
  json answer = json::parse(parser.get().body(), nullptr, false);
  // The HTTP status is used just here, when the body is not JSON; otherwise the "success" field
  // decides.
  if (answer.is_discarded()) throw std::runtime_error("the server answered " + std::to_string(parser.get().result_int()));
  if (!answer.value("success", false)) throw std::runtime_error(answer.value("message", std::string("refused")));
  return answer;
}

}  // namespace

bool is_servertap_verb(const std::string& verb) { return verb.rfind("servertap-", 0) == 0; }

int run_servertap_verb(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  // "servertap-" is 10 characters, so servertap-mode leaves "mode". This runs before the try
  // block, so args[0] must already have passed is_servertap_verb.
  const std::string verb = args.at(0).substr(10);
  try {
    json body = json::object();
    if (verb == "mode") {
      if (args.size() != 3 || args[1] != "--mode") throw Usage("give --mode ok|fail|stall|500");
      body["mode"] = args[2];
    } else if (verb != "state" && verb != "clear") {
      throw Usage("unknown verb: servertap-" + verb + " (servertap-state, servertap-clear, servertap-mode)");
    } else if (args.size() != 1) {
      throw Usage("takes no flags");
    }
    json answer = post(dir, verb, body);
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

}  // namespace tvx::dev::servertap
