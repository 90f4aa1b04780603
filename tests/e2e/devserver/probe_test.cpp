// Faults an adversarial client found: each reproduced against the real server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <optional>

#include "tests/e2e/devserver/suite.h"

namespace tvx::test {
namespace {

// A raw TLS connection to the server, for requests no well-behaved client sends.
class RawTls {
 public:
  explicit RawTls(int port) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
  }
  ~RawTls() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  bool ok() const { return ssl_ != nullptr; }
  bool send(const std::string& bytes) {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  // What has arrived, waiting at most a moment for it. The socket reads without blocking here:
  // readable bytes may be TLS records without data (the server's session tickets), after which
  // a blocking read would wait for the server's idle timeout.
  std::string read_available() {
    std::string out;
    char buf[16384];
    int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    pollfd p{fd_, POLLIN, 0};
    while (SSL_pending(ssl_) > 0 || ::poll(&p, 1, 20) > 0) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) {
        if (SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ) continue;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    ::fcntl(fd_, F_SETFL, flags);
    return out;
  }
  // Reads until `done(text so far)` holds, the peer closes, or the deadline passes.
  std::string read_until(const std::function<bool(const std::string&)>& done,
                         std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + deadline;
    char buf[16384];
    while (!done(out) && std::chrono::steady_clock::now() < until) {
      if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
      }
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
};

// One response parsed from the front of `text`: status, declared length and the body bytes
// that actually follow the header (up to the declared length).
struct Parsed {
  int status = 0;
  long long declared = -1;
  std::string body;
  size_t used = 0;
};
std::optional<Parsed> parse_response(const std::string& text) {
  auto end = text.find("\r\n\r\n");
  if (end == std::string::npos || text.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  Parsed p;
  p.status = std::stoi(text.substr(9, 3));
  std::string head = text.substr(0, end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto at = head.find("content-length: "); at != std::string::npos) p.declared = std::stoll(head.substr(at + 16));
  size_t want = p.declared < 0 ? 0 : static_cast<size_t>(p.declared);
  p.body = text.substr(end + 4, want);
  p.used = end + 4 + p.body.size();
  return p;
}

bool has_response(const std::string& text) {
  auto p = parse_response(text);
  return p && p->body.size() == static_cast<size_t>(std::max(0LL, p->declared));
}

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class Probe : public DevserverSuite {
 protected:
  static bool alive() { return api().get("/health").status == 200; }
  static std::string raw_header(const std::string& method, const std::string& path,
                                const std::vector<std::string>& headers) {
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    return out + "\r\n";
  }
};

TEST_F(Probe, DeeplyNestedBodiesAreRefusedAndTheServerStaysUp) {
  json who = api().signup("deep");
  std::string body = R"({"name":"p","session":")" + who["session"].get<std::string>() +
                     R"(","hwid":")" + who["hwid"].get<std::string>() + R"(","data":)" +
                     nested_arrays(60000) + "}";
  Reply r = api().raw_post("/tvx/presets/save", body);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.js()["code"], "BAD_JSON") << r.body;
  EXPECT_TRUE(alive());
  // Nesting that real data uses still passes.
  json ok = api().call(who, "/tvx/presets/save",
                       {{"name", "p"}, {"data", json::parse(R"({"actions":)" + nested_arrays(20) + "}")}});
  EXPECT_EQ(ok["success"], true) << ok;
}

TEST_F(Probe, AnAnswerAfterAHeadCarriesTheBodyItAnnounces) {
  for (const std::string& bad : {std::string("GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n"),
                                 raw_header("POST", "/api/tvx/login", {"Content-Length: 999999999"})}) {
    RawTls tls(server().port());
    ASSERT_TRUE(tls.ok());
    ASSERT_TRUE(tls.send(raw_header("HEAD", "/health", {}) + bad));
    std::string text = tls.read_until([](const std::string&) { return false; });  // until closed
    auto head = parse_response(text);
    ASSERT_TRUE(head) << text;
    EXPECT_EQ(head->status, 200);
    head->body.clear();  // a HEAD answer has no body whatever it declares
    auto end = text.find("\r\n\r\n");
    auto second = parse_response(text.substr(end + 4));
    ASSERT_TRUE(second) << text;
    EXPECT_GE(second->status, 400);
    EXPECT_GT(second->declared, 0);
    EXPECT_EQ(second->body.size(), static_cast<size_t>(second->declared)) << text;
  }
}

TEST_F(Probe, AnUploadWithoutASessionIsRefusedBeforeItsBody) {
  RawTls tls(server().port());
  ASSERT_TRUE(tls.ok());
  // Only the header goes out; the answer must not wait for three megabytes.
  ASSERT_TRUE(tls.send(raw_header("POST", "/api/tvx/account/avatar",
                                  {"Content-Type: image/png", "Content-Length: 3000000"})));
  auto reply = parse_response(tls.read_until(has_response));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(json::parse(reply->body, nullptr, false)["code"], "NO_SESSION") << reply->body;
}

TEST_F(Probe, UnfinishedUploadsHoldABoundedAmount) {
  json who = api().signup("slowpoke");
  const std::vector<std::string> headers = {
      "Content-Type: image/png", "Content-Length: 3145728",
      "x-tvx-session: " + who["session"].get<std::string>(), "x-tvx-hwid: " + who["hwid"].get<std::string>()};
  // Uploads that send their header and then nothing: together they ask for more than the
  // server holds for unfinished bodies, so some must be refused at once instead of kept.
  std::vector<std::unique_ptr<RawTls>> slow;
  for (int i = 0; i < 24; ++i) {
    slow.push_back(std::make_unique<RawTls>(server().port()));
    ASSERT_TRUE(slow.back()->ok());
    ASSERT_TRUE(slow.back()->send(raw_header("POST", "/api/tvx/account/avatar", headers)));
  }
  std::vector<std::string> got(slow.size());
  std::optional<Parsed> refused;
  size_t answered = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!refused && std::chrono::steady_clock::now() < until) {
    answered = 0;
    for (size_t i = 0; i < slow.size(); ++i) {
      got[i] += slow[i]->read_available();
      if (has_response(got[i])) {
        ++answered;
        if (!refused) refused = parse_response(got[i]);
      }
    }
  }
  ASSERT_TRUE(refused) << "every unfinished upload was kept";
  EXPECT_EQ(refused->status, 503);
  EXPECT_LE(answered, slow.size() - 8);  // real uploads side by side still fit
  EXPECT_TRUE(alive());
  slow.clear();  // their places come back once they are gone
  Reply r;
  for (int i = 0; i < 100 && r.status != 415; ++i) {
    r = http("POST", api().url("/api/tvx/account/avatar"), api().ca(), "not a picture",
             {headers[0], headers[2], headers[3]});
    if (r.status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(r.status, 415) << r.body;
}

TEST_F(Probe, WrongPasswordsAreSlowedDownEvenForTheRightOne) {
  json who = api().signup("olivia");
  auto login = [&](const std::string& password) {
    return api().raw_post("/tvx/login", json{{"identifier", "olivia"}, {"password", password},
                                              {"hwid", who["hwid"]}}.dump());
  };
  int refused_at = 0;
  for (int i = 1; i <= 12 && !refused_at; ++i) {
    Reply r = login("wrong-password-" + std::to_string(i));
    if (r.status == 429) refused_at = i;
    else EXPECT_EQ(r.js()["code"], "INVALID_CREDENTIALS") << r.body;
  }
  ASSERT_GT(refused_at, 0) << "wrong guesses were never slowed";
  Reply right = login("password-olivia");
  EXPECT_EQ(right.status, 429);
  EXPECT_EQ(right.js()["code"], "TOO_MANY_ATTEMPTS");
  std::string message = right.js()["message"];
  EXPECT_NE(message.find("วินาที"), std::string::npos) << message;
  // Another account from the same address is not held back by this one.
  json other = api().signup("oscar");
  EXPECT_EQ(api().post("/tvx/login", {{"identifier", "oscar"}, {"password", "password-oscar"},
                                      {"hwid", other["hwid"]}})["success"],
            true);
}

}  // namespace
}  // namespace tvx::test
