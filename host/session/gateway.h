#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "host/core/events.h"
#include "core/json.h"
#include "core/outcome.h"
#include "host/session/machine_id.h"
#include "host/session/session_store.h"

namespace tvx {

struct HttpRequest;
struct HttpResult;

inline constexpr size_t kMaxImageBytes = 3145728;

inline constexpr const char* kOfflineMessage =
    "เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่";
inline constexpr const char* kBadResponseMessage = "เซิร์ฟเวอร์ตอบกลับไม่ถูกต้อง — ลองใหม่อีกครั้ง";
inline constexpr const char* kNoSessionMessage = "กรุณาเข้าสู่ระบบ";
inline constexpr const char* kBadImageMessage = "ไฟล์รูปใหญ่เกินไป";
inline constexpr const char* kSignedOutEvent = "tvx://signed-out";

// Which paths each gateway command may reach.
bool api_path_ok(std::string_view path);
bool get_path_ok(std::string_view path);
bool upload_path_ok(std::string_view path);
bool upload_mime_ok(std::string_view mime);

// The JSON body tvx_api sends: the page's object (or an empty one) with `hwid` set and
// `session` set to the stored token or removed.
json api_request_body(const json& page_body, const std::string& machine_id,
                      const std::optional<std::string>& session);

// What an answer asks of the store, and the answer the pages may see.
struct Screened {
  json answer;                               // without `session`
  std::optional<std::string> save;           // a new token to keep
  bool clear = false;                        // end the stored session
  std::optional<std::string> signed_out;     // the code to announce with tvx://signed-out
};
Screened screen_answer(json answer, std::string_view path, bool session_sent);

// True when an answer can go to the page unparsed: well formed, and nothing in it that
// screen_answer would keep, hide or act on (a top-level `session` or `code`, or a member name
// written with escapes), and not the sign-out call.
bool passes_unscreened(std::string_view answer, std::string_view path);

// The server gateway: adds the machine identifier and the stored session, sends through the
// one shared HTTP client, turns transport failures and non-JSON answers into failure results
// and screens the answers. Paths are checked by the callers.
class Gateway {
 public:
  Gateway(const Config& config, SessionStore& store, MachineIdentity& identity, EventHub& events)
      : config_(config), store_(store), identity_(identity), events_(events) {}

  // What tvx_api and tvx_get hand to the page: the server's own text when nothing in it needs
  // screening (members in the server's order, nothing parsed or printed again), else the
  // screened value; failures as failure results.
  Outcome api_for_page(std::string_view path, const json& body);
  Outcome get_for_page(std::string_view path);
  // The same answers as values, for the launcher's own calls.
  json api(std::string_view path, const json& body) { return api_for_page(path, body).value(); }
  json get(std::string_view path) { return get_for_page(path).value(); }
  // Rejects with "bad header" when `extra_headers` (the avatar upload takes none); the size and
  // session checks come first.
  Outcome upload(std::string_view path, std::string bytes, std::string_view mime,
                 bool extra_headers);
  bool has_session() const { return store_.load().has_value(); }

  // Connections the shared client opened for this gateway's calls (0 per call = reused).
  long connections_opened() const { return connections_opened_.load(); }

 private:
  struct Answer {
    json value;
    bool from_server = false;  // false: a failure result made here
  };
  HttpResult transfer(const HttpRequest& request);
  Answer send(const HttpResult& result);
  json apply(Screened screened);

  const Config& config_;
  SessionStore& store_;
  MachineIdentity& identity_;
  EventHub& events_;
  std::atomic<long> connections_opened_{0};
};

}  // namespace tvx
