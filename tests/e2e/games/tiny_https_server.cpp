/*
 * Serves canned answers over TLS from a loopback port, with a certificate created by the openssl
 * program at construction. An accept thread polls the listening socket and gives each connection a
 * thread of its own, which does the handshake, reads one request head, answers from the route
 * table and closes. One mutex guards the routes, the recorded paths and the release count, and one
 * condition variable wakes both held and stalled answers. Destruction sets the stop flag, wakes
 * the waiters and joins the threads before the TLS context is freed.
 */
#include "tests/e2e/games/tiny_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/unit/games/games_test_support.h"

namespace tvx::test {

TinyHttpsServer::TinyHttpsServer() {
  // A client that hangs up mid-answer (an install refused at its headers) must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  if (run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", (dir_ / "key.pem").string(),
                   "-out", cert_file().string(), "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE",
                   "-days", "2"}) != 0)
    throw std::runtime_error("openssl req failed");
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_file(ctx, cert_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (dir_ / "key.pem").c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TLS set-up failed");
  ctx_ = ctx;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one, and getsockname()
  // reads it back for url().
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("listen failed");
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() and the handlers use listen_fd_ and ctx_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

TinyHttpsServer::~TinyHttpsServer() {
  // Must be set before release(), so that woken waiters find it true. The accept thread is joined
  // next, after which connections_ can no longer grow while it is walked.
  stop_ = true;
  release();
  thread_.join();
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TinyHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TinyHttpsServer::route(const std::string& path, TinyResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::vector<std::string> TinyHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TinyHttpsServer::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
  released_cv_.notify_all();
}

namespace {
constexpr timeval kSocketTimeout{10, 0};
}

void TinyHttpsServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
    connections_.emplace_back([this, fd] { handle(fd); });
  }
}

void TinyHttpsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) answer(ssl);
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
}

void TinyHttpsServer::answer(void* handle) {
  auto* ssl = static_cast<SSL*>(handle);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  // "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1" and the path "/a"; without a query, find()
  // returns npos and the whole target is kept.
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string path = target.substr(0, target.find('?'));
  TinyResponse response{404, "{\"code\":\"NOT_FOUND\"}", std::nullopt, false};
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(path);
    if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
    // Recorded and held under one lock: a release() seen after the request lets it go.
    const uint64_t held_at = releases_;
    if (response.hold) released_cv_.wait(lock, [&] { return releases_ != held_at || stop_; });
  }
  // With a 10-byte body and an announced length of 100, the client gets 10 bytes and then the end
  // of the connection.
  size_t length = response.announced_length.value_or(response.body.size());
  std::string out = "HTTP/1.1 " + std::to_string(response.status) +
                    " X\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  if (!response.unannounced) out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += "\r\n" + response.body;
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  // A release() wakes this wait too, but only stop_ ends it.
  if (response.stall) {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [&] { return stop_.load(); });
  }
}

}  // namespace tvx::test
