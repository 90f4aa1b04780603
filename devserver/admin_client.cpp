/*
 * Splits admin arguments into values and switches, sends a verb to a server as a JSON POST, and
 * turns the outcome into an exit code. post_verb reads the admin key from the data folder on each
 * call, so that folder must already hold the key file. The request then goes over plain TCP or,
 * when a CA file is given, over verified TLS. A refusal or an unreadable answer becomes an
 * exception; run_verb prints it and returns 1, or 2 for a Usage error.
 */
#include "devserver/admin_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <iostream>

#include "devserver/util.h"

namespace tvx::dev::admin {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;

std::string Args::get(const std::string& k) const {
  auto it = values.find(k);
  return it == values.end() ? "" : it->second;
}

// An empty value counts as missing, so --username "" fails just like leaving the option out.
std::string Args::need(const std::string& k) const {
  std::string v = get(k);
  if (v.empty()) throw Usage("--" + k + " is required");
  return v;
}

// Starts at 1 because v[0] is the verb. With "open" as a switch, set-access --game neon-drift
// --open gives values["game"] = "neon-drift" and switches["open"] = true. A repeated option keeps
// its last value.
Args parse_args(const std::vector<std::string>& v, const std::vector<std::string>& switches) {
  Args a;
  for (size_t i = 1; i < v.size(); ++i) {
    const std::string& k = v[i];
    if (k.rfind("--", 0) != 0) throw Usage("unexpected argument: " + k);
    std::string name = k.substr(2);
    if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
      a.switches[name] = true;
    } else {
      if (i + 1 >= v.size()) throw Usage("missing value for " + k);
      a.values[name] = v[++i];
    }
  }
  return a;
}

json launcher_config(const std::filesystem::path& dir) {
  auto text = read_whole_file(dir / "launcher-config.json");
  if (!text) throw std::runtime_error("the server has not started in this data folder");
  // With exceptions off, broken JSON yields a discarded value, which is not an object either, so
  // one check covers both cases.
  json cfg = json::parse(*text, nullptr, false);
  if (!cfg.is_object()) throw std::runtime_error("the data folder's launcher-config.json is damaged");
  return cfg;
}

namespace {

// A template so that the plain and the TLS stream share the same request and answer handling.
template <class Stream>
json exchange(Stream& stream, const Endpoint& at, const std::string& verb, const std::string& key,
              const json& body) {
  http::request<http::string_body> req(http::verb::post, at.path_prefix + verb, 11);
  req.set(http::field::host, at.host + ":" + at.port);
  req.set(http::field::content_type, "application/json");
  req.set("x-tvx-admin", key);
  req.keep_alive(false);
  req.body() = body.dump();
  // Sets the length header from the body, so it must come after the body is filled in.
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // Allows answers up to 16 MiB (16 << 20 = 16777216 bytes); a larger one makes the read throw.
  parser.body_limit(16u << 20);
  http::read(stream, buf, parser);
  json answer = json::parse(parser.get().body(), nullptr, false);
  // An answer that is not JSON is reported by its HTTP status. A JSON refusal is reported by its
  // own message, and a missing "success" counts as a refusal.
  if (answer.is_discarded()) throw std::runtime_error("the server answered " + std::to_string(parser.get().result_int()));
  if (!answer.value("success", false)) throw std::runtime_error(answer.value("message", std::string("refused")));
  return answer;
}

}  // namespace

json post_verb(const std::filesystem::path& dir, const Endpoint& at, const std::string& verb, const json& body) {
  auto key_text = read_whole_file(dir / kAdminKeyFile);
  if (!key_text) throw std::runtime_error("the server has not started in this data folder");
  // The key is the first line; without a newline, find gives npos and the whole text is used.
  const std::string key = key_text->substr(0, key_text->find('\n'));
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  if (!at.ca_file) {
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(resolver.resolve(at.host, at.port));
    return exchange(stream, at, verb, key, body);
  }
  asio::ssl::context tls(asio::ssl::context::tls_client);
  // The server's certificate must chain to this CA file and match the host name, or the handshake
  // throws before the key is sent.
  tls.load_verify_file(*at.ca_file);
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  stream.set_verify_callback(asio::ssl::host_name_verification(at.host));
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(stream).connect(resolver.resolve(at.host, at.port));
  stream.handshake(asio::ssl::stream_base::client);
  json answer = exchange(stream, at, verb, key, body);
  beast::error_code ec;
  // The answer is already complete, so an error while closing TLS is ignored.
  stream.shutdown(ec);
  return answer;
}

int run_verb(const std::string& verb, const std::function<int()>& work) {
  try {
    return work();
  } catch (const Usage& e) {
    std::cerr << "admin " << verb << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "admin " << verb << ": " << e.what() << "\n";
    return 1;
  }
}

// Takes its own copy, so dropping the "success" field leaves the caller's answer unchanged.
int print_answer(json answer) {
  answer.erase("success");
  std::cout << answer.dump() << "\n";
  return 0;
}

}  // namespace tvx::dev::admin
