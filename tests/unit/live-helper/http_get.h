#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>

namespace tvx::live::test {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string content_type;
  std::string body;
};

// Sends `raw` (a whole request, "Connection: close" recommended) to 127.0.0.1:`port` and reads
// one response; every wait bounded.
inline HttpAnswer http_raw(uint16_t port, const std::string& raw) {
  namespace beast = boost::beast;
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  HttpAnswer answer;
  // Set once and not renewed, so the ten seconds cover connecting, writing and reading together.
  // Beast applies this timeout to asynchronous operations only, hence the handlers.
  stream.expires_after(std::chrono::seconds(10));
  stream.async_connect({boost::asio::ip::make_address("127.0.0.1"), port}, [&](beast::error_code ec) {
    if (ec) return;
    boost::asio::async_write(stream, boost::asio::buffer(raw), [&](beast::error_code wec, std::size_t) {
      if (wec) return;
      beast::http::async_read(stream, buffer, res, [&](beast::error_code rec, std::size_t) {
        if (rec) return;
        answer.status = static_cast<int>(res.result_int());
        answer.content_type = std::string(res[beast::http::field::content_type]);
        answer.body = res.body();
      });
    });
  });
  ioc.run_for(std::chrono::seconds(15));
  return answer;
}

// `target` goes into the request line unchanged, so it must already be encoded. `host` changes
// only the header; the connection still goes to 127.0.0.1.
inline HttpAnswer http_get(uint16_t port, const std::string& target, const std::string& host = "127.0.0.1") {
  return http_raw(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

// Connects to 127.0.0.1:`port`, writes `start` (may be empty) and waits at most 5 s: true once
// the server has closed the connection (end of stream or reset).
inline bool closed_after(uint16_t port, const std::string& start) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  if (!start.empty()) boost::asio::write(s, boost::asio::buffer(start));
  char byte;
  bool done = false;
  boost::system::error_code result;
  s.async_read_some(boost::asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  ioc.run_for(std::chrono::seconds(5));
  return done && result;
}

}  // namespace tvx::live::test
