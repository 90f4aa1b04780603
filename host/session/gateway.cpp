#include "host/session/gateway.h"

#include "core/outcome.h"
#include "net/http_client.h"
#include "core/json_depth.h"
#include "core/json_scan.h"

namespace tvx {
namespace {

bool lower_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool api_path_ok(std::string_view path) {
  constexpr std::string_view prefix = "/tvx/";
  // The prefix has 5 characters, so at least one must follow it.
  if (path.size() < 6 || path.size() > 80 || path.substr(0, prefix.size()) != prefix) return false;
  if (path.find("//") != std::string_view::npos) return false;
  std::string_view rest = path.substr(prefix.size());
  // With no ".", "%" or "?" in the permitted set, a path cannot climb out of its folder, hide
  // characters or carry a query.
  for (char c : rest)
    if (!lower_digit(c) && c != '-' && c != '_' && c != '/') return false;
  // Compares the first five characters, so "admin/users" and "administrator" are both refused.
  return rest.substr(0, 5) != "admin";
}

bool get_path_ok(std::string_view path) {
  if (path == "/tvx/catalog") return true;
  constexpr std::string_view head = "/kx/games/", tail = "/gallery";
  // The length test comes first so that head and tail cannot share a slash: "/kx/games/gallery"
  // has 17 characters, fewer than 10 + 8, and is refused.
  if (path.size() < head.size() + tail.size() || path.substr(0, head.size()) != head ||
      path.substr(path.size() - tail.size()) != tail)
    return false;
  std::string_view id = path.substr(head.size(), path.size() - head.size() - tail.size());
  if (id.size() < 2 || id.size() > 64) return false;
  for (char c : id)
    if (!lower_digit(c) && c != '-') return false;
  return true;
}

bool upload_path_ok(std::string_view path) { return path == "/tvx/account/avatar"; }

bool upload_mime_ok(std::string_view mime) {
  return mime == "image/jpeg" || mime == "image/webp" || mime == "image/png";
}

json api_request_body(const json& page_body, const std::string& machine_id,
                      const std::optional<std::string>& session) {
  json body = page_body.is_object() ? page_body : json::object();
  // Overwrites what the page supplied; `session` is likewise replaced or erased, so a page cannot
  // choose its own.
  body["hwid"] = machine_id;
  if (session)
    body["session"] = *session;
  else
    body.erase("session");
  return body;
}

bool passes_unscreened(std::string_view answer, std::string_view path) {
  // A logout must reach screen_answer even with a plain answer, because the path alone clears the
  // store.
  if (path == "/tvx/logout") return false;
  JsonScan scan = scan_json(answer);
  if (!scan.well_formed) return false;
  // A name with a backslash could spell "session" or "code" in escapes, which this raw comparison
  // would miss, so it takes the parsed route.
  for (std::string_view key : scan.top_keys)
    if (key == "session" || key == "code" || key.find('\\') != std::string_view::npos) return false;
  return true;
}

Screened screen_answer(json answer, std::string_view path, bool session_sent) {
  Screened s;
  if (answer.is_object()) {
    auto it = answer.find("session");
    if (it != answer.end() && it->is_string()) {
      auto token = it->get<std::string>();
      // A token over the limit is not saved, but it is still removed from the answer below.
      if (token.size() <= kMaxSessionBytes) s.save = std::move(token);
      answer.erase("session");
    }
  }
  const bool sign_in = path == "/tvx/login" || path == "/tvx/register" ||
                       path == "/tvx/discord/finish";
  // On a sign-in path a code such as BANNED concerns the attempt, not the stored session, so it
  // clears nothing.
  if (!sign_in) {
    // If no token was sent, a code like NO_SESSION says nothing about a stored one.
    if (session_sent && answer.is_object()) {
      auto code = answer.find("code");
      if (code != answer.end() && code->is_string()) {
        const auto& c = code->get_ref<const std::string&>();
        if (c == "BANNED" || c == "HWID_MISMATCH" || c == "NO_SESSION") {
          s.clear = true;
          s.signed_out = c;
        }
      }
    }
    if (path == "/tvx/logout") s.clear = true;
  }
  s.answer = std::move(answer);
  return s;
}

// Saving comes before clearing, so an answer asking for both leaves no session. The event goes out
// last, when the store is already up to date.
json Gateway::apply(Screened s) {
  if (s.save) store_.save(*s.save);
  if (s.clear) store_.clear();
  if (s.signed_out) events_.emit(kSignedOutEvent, *s.signed_out);
  return std::move(s.answer);
}

Outcome Gateway::api_for_page(std::string_view path, const json& body) {
  const std::string& hwid = identity_.get();
  HttpRequest request;
  request.method = "POST";
  request.url = config_.api_base() + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  request.total_timeout = std::chrono::seconds(30);
  bool session_sent = false;
  {
    auto session = store_.load();  // held only while the request is built
    session_sent = session.has_value();
    // The replace handler swaps invalid UTF-8 for a replacement character; the default would
    // throw.
    request.body = api_request_body(body, hwid, session)
                       .dump(-1, ' ', false, json::error_handler_t::replace);
  }
  HttpResult result = transfer(request);
  if (result.ok() && passes_unscreened(result.body, path))
    return Outcome::ok_text(std::move(result.body));
  Answer answer = send(result);
  // A failure made here skips screening, so being offline never signs the user out.
  if (!answer.from_server) return Outcome::ok(std::move(answer.value));
  return Outcome::ok(apply(screen_answer(std::move(answer.value), path, session_sent)));
}

Outcome Gateway::get_for_page(std::string_view path) {
  HttpRequest request;
  request.method = "GET";
  request.url = config_.api_base() + std::string(path);
  request.total_timeout = std::chrono::seconds(20);
  HttpResult result = transfer(request);
  // Malformed or failed results go through send(), which turns them into a failure result.
  if (result.ok() && scan_json(result.body).well_formed) return Outcome::ok_text(std::move(result.body));
  return Outcome::ok(send(result).value);
}

Outcome Gateway::upload(std::string_view path, std::string bytes, std::string_view mime,
                        bool extra_headers) {
  // The order of these checks decides which error the page sees: image size, then session, then
  // extra headers.
  if (bytes.empty() || bytes.size() > kMaxImageBytes)
    return Outcome::ok(failure_result("BAD_IMAGE", kBadImageMessage));
  auto session = store_.load();
  if (!session) return Outcome::ok(failure_result("NO_SESSION", kNoSessionMessage));
  if (extra_headers) return Outcome::fail("bad header");  // the avatar upload takes none
  HttpRequest request;
  request.method = "POST";
  request.url = config_.api_base() + std::string(path);
  request.total_timeout = std::chrono::seconds(60);
  request.headers = {{"Content-Type", std::string(mime)},
                     {"x-tvx-session", *session},
                     {"x-tvx-hwid", identity_.get()}};
  // The session is let go once the header is built, before a transfer that may last 60 seconds.
  session.reset();
  request.body = std::move(bytes);
  Answer answer = send(transfer(request));
  if (!answer.from_server) return Outcome::ok(std::move(answer.value));
  return Outcome::ok(apply(screen_answer(std::move(answer.value), path, true)));
}

HttpResult Gateway::transfer(const HttpRequest& request) {
  HttpResult result = HttpClient::shared(config_).send(request);
  // Counted for failed transfers too, as the result is not examined first.
  connections_opened_ += result.new_connections;
  return result;
}

Gateway::Answer Gateway::send(const HttpResult& result) {
  if (!result.ok()) return {failure_result("OFFLINE", kOfflineMessage), false};
  // The nesting depth is checked before parsing. With exceptions turned off, bad JSON comes back
  // as a discarded value, the same mark used for an answer nested too deeply.
  json answer = json_depth_ok(result.body) ? json::parse(result.body, nullptr, false)
                                            : json(json::value_t::discarded);
  if (answer.is_discarded()) return {failure_result("BAD_RESPONSE", kBadResponseMessage), false};
  return {std::move(answer), true};
}

}  // namespace tvx
