#include "demo-game/bridge_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace demo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

constexpr std::size_t kKeep = 20;            // events kept in the file
constexpr std::size_t kMaxFrame = 256 * 1024;  // the bridge's frames are small

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps the number as JSON spells it, so 3 becomes "3"; a missing or non-numeric count shows as
// "?", as in "gift Rose x?".
std::string number(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->dump() : std::string("?");
}

struct Shown {
  std::deque<json> events;
  bool connected = false;
  void save(const std::filesystem::path& file) const {
    write_atomically(file, json{{"connected", connected}, {"events", json(events)}});
  }
};

}  // namespace

void write_atomically(const std::filesystem::path& file, const json& doc) {
  auto temp = file;
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << doc.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
}

std::vector<std::string> bridge_summary(const std::filesystem::path& events_file, std::size_t max_events) {
  std::ifstream in(events_file);
  json doc = json::parse(in, nullptr, false);
  if (!doc.is_object()) return {};
  std::vector<std::string> lines{doc.value("connected", false) ? "bridge: connected" : "bridge: not connected"};
  const json events = doc.value("events", json::array());
  if (!events.is_array()) return lines;
  for (auto it = events.rbegin(); it != events.rend() && lines.size() <= max_events; ++it) {
    std::string line = describe_frame(*it);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

uint16_t bridge_port_from_env() {
  const char* path = std::getenv("TORVEX_CONFIG");
  if (!path || !*path) return 21213;
  std::ifstream in(path);
  // With exceptions off, a missing file or broken JSON gives a discarded value, which is not an
  // object and so leads to the default port.
  json doc = json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("gameBridge") || !doc["gameBridge"].is_object()) return 21213;
  const json& port = doc["gameBridge"].value("port", json());
  if (!port.is_number_integer() || port.get<int64_t>() <= 0 || port.get<int64_t>() > 65535) return 21213;
  return static_cast<uint16_t>(port.get<int64_t>());
}

std::string describe_frame(const json& frame) {
  if (!frame.is_object()) return {};
  const std::string t = text(frame, "t");
  const json d = frame.value("d", json::object());
  if (t == "action") return "action " + d.dump();
  // d.value() below throws on anything but an object, so other kinds of "d" stop here.
  if (t != "event" || !d.is_object()) return {};
  const std::string e = text(frame, "e");
  if (e == "status") return "status " + text(d, "state");
  if (e == "smart-gift") return "gift done " + text(d, "giftName") + " x" + number(d, "count") + " · @" + text(d, "uniqueId");
  if (e != "tiktok") return {};
  const json data = d.value("data", json::object());
  const std::string type = text(d, "type");
  const std::string who = data.is_object() ? " · @" + text(data, "uniqueId") : "";
  if (type == "gift") return "gift " + text(data, "giftName") + " x" + number(data, "repeatCount") + who;
  if (type == "like") return "like x" + number(data, "likeCount") + who;
  if (type == "chat") return "chat \"" + text(data, "comment") + "\"" + who;
  return type + who;
}

void run_bridge_client(uint16_t port, const std::filesystem::path& events_file, const std::atomic<bool>& stop) {
  Shown shown;
  // Replaces what an earlier run left with an empty, disconnected state before the first attempt.
  shown.save(events_file);
  while (!stop) {
    try {
      asio::io_context ioc;
      websocket::stream<tcp::socket> ws(ioc);
      ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
      // A larger message makes the read throw, which ends this connection and leads to a new
      // attempt.
      ws.read_message_max(kMaxFrame);
      ws.handshake("127.0.0.1:" + std::to_string(port), "/");
      ws.write(asio::buffer(json{{"t", "hello"}, {"game", "torvex-demo"}, {"name", "TORVEX Demo Game"}}.dump()));
      std::printf("[bridge] connected to 127.0.0.1:%u\n", port);
      std::fflush(stdout);
      shown.connected = true;
      shown.save(events_file);
      beast::flat_buffer buffer;
      while (!stop) {
        // Blocks until a frame arrives or the connection fails; stop is not looked at meanwhile.
        ws.read(buffer);
        json frame = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        // Reads append to the buffer, so without this the next frame would be parsed together with
        // this one.
        buffer.consume(buffer.size());
        const std::string line = describe_frame(frame);
        if (line.empty()) continue;
        std::printf("[bridge] %s\n", line.c_str());
        std::fflush(stdout);
        shown.events.push_back(frame);
        if (shown.events.size() > kKeep) shown.events.pop_front();
        shown.save(events_file);
      }
    } catch (const std::exception&) {
      // The launcher (or its live system) is not running: try again shortly.
    }
    // Saves only after a connection was really up, so failed attempts do not rewrite the file.
    if (shown.connected) {
      shown.connected = false;
      shown.save(events_file);
    }
    for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace demo
