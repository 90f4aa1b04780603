/*
 * Gives the session tests both ends of an HTTP exchange: blocking clients built on libcurl or a
 * bare socket, and a loopback server whose replies come from a callback. The server listens from
 * construction on, and one background thread finishes each connection before it accepts the next;
 * the destructor wakes and joins that thread. A client that cannot connect says so as text in its
 * result instead of throwing. The remaining helpers prepare a test: restored environment
 * variables, a shared devserver and a host context.
 */
#include "tests/e2e/session/helpers.h"

#include <curl/curl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "host/session/session_commands.h"
#include "tests/support/temp_dir.h"
#include <gtest/gtest.h>

namespace tvx::test {
namespace asio = boost::asio;
using asio::ip::tcp;

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A last check after the deadline counts a condition that came true during the final sleep, and
  // tests it once even with a zero limit.
  return ready();
}

// Only the pointer to the name is kept, so that string must outlive the object, as a literal does.
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

EnvVar::~EnvVar() {
  // A variable that was unset before is unset again, not left empty. Objects for the same name
  // must end in reverse order to bring back the first value.
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

DevServer& shared_devserver() {
  static DevServer server;
  return server;
}

std::unique_ptr<HostContext> make_host(const Config& config, const std::filesystem::path& app_data) {
  auto host = std::make_unique<HostContext>(config);
  host->app_data = app_data;
  register_session_commands(*host);
  return host;
}

Config devserver_config(const DevServer& server) {
  Config config;
  auto overrides = json::parse(read_file(server.config_file()));
  // A configuration warning fails the running test but does not stop it; the config is still
  // returned.
  for (const auto& warning : apply_config(config, overrides)) ADD_FAILURE() << warning;
  return config;
}

namespace {
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // Any count other than the one received makes libcurl abort the transfer.
  return size * count;
}
}  // namespace

BrowserReply browser_get(const std::string& url, const std::string& ca_file) {
  BrowserReply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty path leaves libcurl's default certificate authorities in force.
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    reply.error = curl_easy_strerror(rc);
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location) reply.location = location;
  }
  curl_easy_cleanup(curl);
  return reply;
}

std::string raw_exchange(int port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                 ec);
  if (ec) return "connect: " + ec.message();
  asio::write(socket, asio::buffer(bytes), ec);
  std::string got;
  char buf[4096];
  while (true) {
    size_t n = socket.read_some(asio::buffer(buf), ec);
    // The bytes are kept before the error is looked at; end of file is an error here too, and the
    // normal way out.
    got.append(buf, n);
    if (ec) break;
  }
  return got;
}

std::string http_response(int status, const std::string& content_type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

struct LocalHttpServer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port. Clients can already queue before the thread reaches
  // accept.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::function<std::string(const LocalRequest&)> answer;
  std::thread thread;

  // One request per connection: read the head and any announced body, answer, close.
  void serve_one(tcp::socket socket) {
    boost::system::error_code ec;
    std::string data;
    size_t head_end = asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", ec);
    if (ec) return;
    std::string head = data.substr(0, head_end);
    size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "})
      if (auto at = head.find(name); at != std::string::npos)
        length = std::stoul(head.substr(at + std::strlen(name)));
    // read_until may take in bytes beyond the blank line, and these open the body. With
    // Content-Length 10 and 4 bytes already here, 6 more are read.
    size_t have = data.size() - head_end;
    LocalRequest request;
    request.head = head;
    request.body = data.substr(head_end);
    if (length > have) {
      std::string rest(length - have, '\0');
      asio::read(socket, asio::buffer(rest), ec);
      request.body += rest;
    }
    // The target lies between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    std::string target = head.substr(head.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    request.target = target;
    asio::write(socket, asio::buffer(answer(request)), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  void run() {
    while (true) {
      boost::system::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec) return;
      serve_one(std::move(socket));
    }
  }
};

LocalHttpServer::LocalHttpServer(std::function<std::string(const LocalRequest&)> answer)
    : impl_(std::make_unique<Impl>()) {
  // Set before the thread starts, because the thread reads it without a lock. The callback runs on
  // that thread, so state it shares with the test needs its own synchronisation.
  impl_->answer = std::move(answer);
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->thread = std::thread([this] { impl_->run(); });
}

LocalHttpServer::~LocalHttpServer() {
  boost::system::error_code ec;
  // Unblock accept(): shut the listening socket down, then join.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  impl_->thread.join();
  // Closed only after the join, so the acceptor is not changed while the thread may still use it.
  impl_->acceptor.close(ec);
}

}  // namespace tvx::test
