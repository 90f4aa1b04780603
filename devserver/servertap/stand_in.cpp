#include "devserver/servertap/stand_in.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>

#include "devserver/tls_setup.h"
#include "devserver/util.h"

namespace tvx::dev::servertap {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;

namespace {

constexpr auto kIdle = std::chrono::seconds(30);
constexpr auto kStall = std::chrono::seconds(60);

Answer respond(int status, json body) { return {Answer::Kind::Respond, status, body.dump()}; }

// Binds `acceptor` to 127.0.0.1:port (0: a free one) and listens; the port taken.
uint16_t listen_on(asio::ip::tcp::acceptor& acceptor, uint16_t port) {
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(ep.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}


// The `command` field of a form body; nothing when absent.
std::optional<std::string> form_field(const std::string& body, const std::string& name) {
  std::size_t at = 0;
  while (at <= body.size()) {
    auto amp = body.find('&', at);
    std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = pair.find('=');
    // A pair without '=' has eq at npos, so the whole pair is the key and its value is empty. Keys
    // are compared as sent, without decoding.
    std::string key = pair.substr(0, eq);
    if (key == name) {
      std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      // Plus signs become spaces before percent decoding; the other way round, a real plus sent as
      // %2B would turn into a space too.
      for (char& c : value) {
        if (c == '+') c = ' ';
      }
      return percent_decode(value);
    }
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return std::nullopt;
}

// One connection, plain (beast::tcp_stream) or over TLS (its ssl_stream).
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(asio::ip::tcp::socket socket, StandIn& owner)
      : stream_(std::move(socket)), owner_(owner), stall_(stream_.get_executor()) {}
  // The session holds its context: a rotated certificate does not pull it away mid-connection.
  Session(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> tls, StandIn& owner)
      : tls_(std::move(tls)), stream_(std::move(socket), *tls_), owner_(owner), stall_(stream_.get_executor()) {}

  void start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      read();
    } else {
      beast::get_lowest_layer(stream_).expires_after(kIdle);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return self->close();
        self->read();
      });
    }
  }

  void read() {
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    parser_->header_limit(16 * 1024);
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->on_request(self->parser_->release());
    });
  }

 private:
  void on_request(http::request<http::string_body> req) {
    // A replaced keystore is a restarted server: the connections made with the old one end.
    if (tls_ && tls_ != owner_.tls_context()) return close();
    Answer a = owner_.handle(std::string(req.method_string()), std::string(req.target()), std::string(req["key"]),
                             std::string(req["x-tvx-admin"]), req.body());
    if (a.kind == Answer::Kind::Drop) return close();
    if (a.kind == Answer::Kind::Stall) {
      // Holds the connection without a word, as a hung server does; the client's timeout ends it.
      beast::get_lowest_layer(stream_).expires_never();
      stall_.expires_after(kStall);
      stall_.async_wait([self = this->shared_from_this()](beast::error_code) { self->close(); });
      return;
    }
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.status), req.version());
    res->set(http::field::content_type, "application/json");
    res->keep_alive(req.keep_alive());
    res->body() = std::move(a.body);
    res->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read();
    });
  }
  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  std::shared_ptr<asio::ssl::context> tls_;  // before the stream, which uses it
  Stream stream_;
  StandIn& owner_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::steady_timer stall_;
};

}  // namespace

StandIn::StandIn(asio::io_context& io, std::string key, std::string admin_key)
    : acceptor_(io), key_(std::move(key)), admin_key_(std::move(admin_key)), tls_acceptor_(io) {}

StandIn::~StandIn() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  tls_acceptor_.close(ignored);
}

bool StandIn::new_certificate() {
  std::string cert, key;
  if (!make_self_signed(&cert, &key)) return false;
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  boost::system::error_code ec;
  ctx->use_certificate_chain(asio::buffer(cert), ec);
  if (!ec) ctx->use_private_key(asio::buffer(key), asio::ssl::context::pem, ec);
  if (ec) return false;
  tls_ = std::move(ctx);
  cert_pem_ = std::move(cert);
  return true;
}

std::shared_ptr<asio::ssl::context> StandIn::tls_context() {
  std::lock_guard lock(mu_);
  return tls_;
}

uint16_t StandIn::listen_tls(uint16_t port) {
  {
    std::lock_guard lock(mu_);
    if (!new_certificate()) return 0;
  }
  tls_port_ = listen_on(tls_acceptor_, port);
  accept_tls();
  return tls_port_;
}

void StandIn::accept_tls() {
  tls_acceptor_.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !tls_acceptor_.is_open()) return;
    if (!ec) {
      std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), tls_context(), *this)->start();
    }
    accept_tls();
  });
}

uint16_t StandIn::listen(uint16_t port) {
  port_ = listen_on(acceptor_, port);
  accept();
  return port_;
}

void StandIn::accept() {
  acceptor_.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) std::make_shared<Session<beast::tcp_stream>>(std::move(socket), *this)->start();
    accept();
  });
}

nlohmann::ordered_json StandIn::launcher_settings() const {
  return {{"url", "http://127.0.0.1:" + std::to_string(port_) + kExecPath},
          {"httpsUrl", "https://127.0.0.1:" + std::to_string(tls_port_) + kExecPath},
          {"key", key_}};
}

// Admin paths are settled first, so they work in any mode. For exec calls the order decides the
// result: fail and stall act before the key is checked, while a wrong key gets 401 even in mode
// 500.
Answer StandIn::handle(const std::string& method, const std::string& target, const std::string& key_header,
                       const std::string& admin_header, const std::string& body) {
  if (target.rfind(kAdminPrefix, 0) == 0) {
    if (admin_header.empty() || admin_header != admin_key_) return respond(403, {{"success", false}, {"message", "admin key"}});
    return admin(target.substr(std::string(kAdminPrefix).size()), body);
  }
  if (target != kExecPath) return respond(404, {{"title", "Not Found"}});
  if (method != "POST") return respond(405, {{"title", "Method Not Allowed"}});
  // Taken after the admin branch, because admin locks the same non-recursive mutex itself.
  std::lock_guard lock(mu_);
  ++calls_;
  if (mode_ == "fail") return {Answer::Kind::Drop, 0, {}};
  if (mode_ == "stall") return {Answer::Kind::Stall, 0, {}};
  if (key_header != key_) {
    ++rejected_;
    return respond(401, {{"title", "Unauthorized"}, {"status", 401}});
  }
  if (mode_ == "500") return respond(500, {{"title", "Server Error"}, {"status", 500}});
  auto command = form_field(body, "command");
  if (!command || command->empty()) return respond(400, {{"title", "command is required"}, {"status", 400}});
  commands_.push_back({{"command", *command}, {"at", now_seconds()}});
  // Drops the oldest entry, so the 1001st command pushes out the first and memory stays bounded.
  if (commands_.size() > kMaxRecorded) commands_.pop_front();
  // The body is an empty JSON string, two quote characters, so a client that parses it gets valid
  // JSON.
  return {Answer::Kind::Respond, 200, json("").dump()};
}

Answer StandIn::admin(const std::string& verb, const std::string& body) {
  std::lock_guard lock(mu_);
  if (verb == "state") {
    return respond(200, {{"success", true}, {"mode", mode_}, {"calls", calls_}, {"rejected", rejected_},
                         {"commands", json(commands_)}, {"url", "http://127.0.0.1:" + std::to_string(port_) + kExecPath}});
  }
  if (verb == "clear") {
    commands_.clear();
    calls_ = rejected_ = 0;
    return respond(200, {{"success", true}});
  }
  if (verb == "certificate") {
    json b = json::parse(body, nullptr, false);
    if (b.is_object() && b.value("rotate", false) && !new_certificate())
      return respond(500, {{"success", false}, {"message", "cannot make a certificate"}});
    return respond(200, {{"success", true}, {"pem", cert_pem_}});
  }
  if (verb == "mode") {
    json b = json::parse(body, nullptr, false);
    std::string mode = b.is_object() ? b.value("mode", std::string()) : std::string();
    if (mode != "ok" && mode != "fail" && mode != "stall" && mode != "500") {
      return respond(400, {{"success", false}, {"message", "mode: ok, fail, stall or 500"}});
    }
    mode_ = mode;
    return respond(200, {{"success", true}, {"mode", mode_}});
  }
  return respond(404, {{"success", false}, {"message", "unknown verb"}});
}

}  // namespace tvx::dev::servertap
