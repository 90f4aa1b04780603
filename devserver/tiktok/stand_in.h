#pragma once
// The TikTok LIVE stand-in: room lookup, gift catalogue, the publisher's sign server (with a
// daily quota and a failure switch), the backup sign route, and the push WebSocket speaking
// TikTok's protobuf frames. Streams and their events are driven by admin calls.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devserver/service.h"
#include "devserver/tiktok/script.h"

namespace tvx::dev::tiktok {

class PushSession;

// Path prefixes the stand-in answers on the devserver's origin.
inline constexpr const char* kRoomLookupPath = "/api-live/user/room/";
inline constexpr const char* kGiftListPath = "/webcast/gift/list/";
inline constexpr const char* kSignFetchPath = "/tiktok-sign/webcast/fetch/";
inline constexpr const char* kSignUrlPath = "/tiktok-sign/webcast/sign_url/";
inline constexpr const char* kEulerSignUrlPath = "/tiktok-euler/webcast/sign_url";
// The backup route: its current form GET <prefix><room id>/connect, and its older fetch form.
inline constexpr const char* kEulerRoomsPrefix = "/tiktok-euler/webcast/rooms/";
inline constexpr const char* kEulerFetchPath = "/tiktok-euler/webcast/fetch/";
inline constexpr const char* kPushPath = "/webcast/im/push/v2/";
inline constexpr const char* kAdminPrefix = "/tiktok-admin/";

class StandIn {
 public:
  StandIn(boost::asio::io_context& io, Db& db, std::string origin, std::string admin_key);
  ~StandIn();

  // Answers the stand-in's HTTP paths; nullopt for every other path.
  std::optional<HttpResp> handle(const HttpReq& req, const std::string& admin_header);
  static bool is_push_path(std::string_view path) { return path.rfind(kPushPath, 0) == 0; }
  // Takes over an upgraded connection for the push channel.
  void accept_push(boost::beast::ssl_stream<boost::beast::tcp_stream> stream,
                   boost::beast::http::request<boost::beast::http::string_body> req);

  // TikTok names with a live stand-in stream.
  std::vector<std::string> live_names();
  // The "tiktok" object of the launcher config the devserver writes.
  nlohmann::ordered_json launcher_settings() const;

  // Called by push sessions.
  void session_closed(const std::string& user, PushSession* s);

 private:
  struct Stream {
    std::string user;
    int64_t room_id = 0;
    bool live = false;
    bool ended = false;
    std::string title;
    int64_t started_at = 0;  // epoch seconds
    int64_t viewers = 0;
    int64_t status = 2;  // what the room lookup reports while live (TikTok: 2, and passing states)
    int64_t total_likes = 0;
    std::deque<std::string> history;  // recent serialised messages, re-sent to a new socket
    std::vector<std::weak_ptr<PushSession>> sessions;
  };
  struct Generator;

  HttpResp room_lookup(const HttpReq& req);
  HttpResp gift_list(const HttpReq& req);
  HttpResp picture(const std::string& rest);
  // Signs a TikTok address of this stand-in (either route): {"signedUrl"} and route cookies.
  HttpResp sign_url(const HttpReq& req, bool backup);
  // The signature the stand-in's sign routes add to `unsigned_url` ("X-Bogus").
  std::string signature_of(const std::string& unsigned_url) const;
  HttpResp sign_fetch(const HttpReq& req);
  // The backup route, both forms (`room` from the path for the current one).
  HttpResp euler(const HttpReq& req, const std::string& path_room, bool current_form);
  // Whether the route's mode lets a call through; the refusal otherwise. Caller holds mu_.
  std::optional<HttpResp> route_refusal(const std::string& mode);
  HttpResp admin(const HttpReq& req, const std::string& verb);
  json start_stream(const json& body);
  json end_stream(const json& body);
  json push_events(const json& body);
  json drop_sockets(const json& body);
  json set_sign(const json& body);
  json stall_sockets(const json& body);
  // The open push sessions of a user's stream (taken under the lock, used without it).
  std::vector<std::shared_ptr<PushSession>> sessions_of(const std::string& user);
  json set_cookies(const json& body);
  json set_pictures(const json& body);
  // Whether a push handshake's Cookie header carries a ttwid this stand-in handed out.
  bool cookie_known(std::string_view cookie_header);
  json generate(const json& body);
  json state_json();
  void run_generator(std::shared_ptr<Generator> g);

  Stream* find_live(const std::string& user);
  bool known_user(const std::string& user);
  // Builds the messages of `events`, stores them in the stream's history and sends them in
  // one frame to every socket of the stream. Caller holds mu_.
  size_t emit(Stream& s, const std::vector<json>& events, std::string* error);

  boost::asio::io_context& io_;
  Db& db_;
  std::string origin_;
  std::string admin_key_;
  std::mutex mu_;
  std::unordered_map<std::string, Stream> streams_;
  int64_t next_room_ = 7'300'000'000'000'000'001;
  int64_t next_msg_id_ = 7'400'000'000'000'000'001;
  // Sign routes: "ok", "down" (HTTP 503), "garbage" (HTML), "stall" (no answer for 30 s).
  std::string sign_mode_ = "ok";
  std::string euler_mode_ = "ok";
  int64_t sign_quota_ = 1000;  // signed fetches left today; 0 = HTTP 429
  int64_t sign_calls_ = 0, euler_calls_ = 0;
  std::vector<std::shared_ptr<Generator>> generators_;
  // The ttwid cookies handed out with room lookups (the newest kIssuedCookies); the push
  // channel refuses a handshake without one of them while cookie_check_ is on.
  std::deque<std::string> issued_cookies_;
  bool cookie_check_ = true;
  // The backup route's key, and the cookie it handed out with each signed address ("wrss"
  // route parameter → ttwid): a push handshake on such an address must present that cookie.
  std::string euler_key_;
  std::string sign_secret_;
  bool pictures_missing_ = false;  // the pictures it hands out answer 404 (a CDN fault)  // what the stand-in's signatures are made with
  std::deque<std::pair<std::string, std::string>> euler_cookies_;
};

}  // namespace tvx::dev::tiktok
