#include "host/session/discord.h"

#include "core/outcome.h"
#include "host/session/crypto.h"
#include "host/session/url.h"

namespace tvx {
namespace {

// application/x-www-form-urlencoded: "+" is a space, then percent-decoding (so "%2B" stays "+").
std::string form_decode(std::string_view s) {
  std::string spaced(s);
  for (auto& c : spaced)
    if (c == '+') c = ' ';
  return percent_decode(spaced);
}

// The first value of `name` in a query string.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  size_t start = 0;
  // The last pair sets `start` to size + 1, which ends the loop. With `<=` an empty query runs one
  // round, finds an empty pair and falls out to nothing.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Names are decoded before the comparison. A pair without "=" is all name and yields an
      // empty string, not nothing, so a bare "error" still counts as an error.
      std::string key = form_decode(pair.substr(0, eq));
      if (key == name)
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// A line feed is not in the list because the caller has already cut the line there.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Pkce make_pkce(std::string_view random) {
  Pkce p;
  p.verifier = base64url_nopad(random);
  // The hash covers the verifier's text, not the random bytes behind it, since the server receives
  // that text and must be able to repeat the calculation.
  p.challenge = base64url_nopad(sha256_raw(p.verifier));
  return p;
}

std::string clean_error_code(std::string_view error) {
  std::string out;
  for (char c : error) {
    // Skipped characters do not count towards the 32, so "access-denied!" gives "accessdenied".
    if (out.size() == 32) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out += c;
  }
  return out;
}

std::string discord_error_message(std::string_view error) {
  if (error == "BANNED") return "บัญชีนี้ถูกระงับการใช้งาน";
  if (error == "EXPIRED" || error == "LOGIN_EXPIRED")
    return "ลิงก์เข้าสู่ระบบหมดอายุ — ลองใหม่อีกครั้ง";
  if (error == "CANCELLED" || error == "access_denied")
    return "ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว";
  return kDiscordFailedMessage;
}

bool discord_url_ok(const json& url, std::string_view site) {
  if (!url.is_string() || site.substr(0, 8) != "https://") return false;
  const auto& text = url.get_ref<const std::string&>();
  // The size test makes the index valid. The "/" must follow at once, or a longer host name that
  // merely starts with the site would pass.
  return text.size() > site.size() && text.compare(0, site.size(), site) == 0 &&
         text[site.size()] == '/';
}

std::optional<LoopbackRequest> parse_loopback_request(std::string_view head) {
  size_t lf = head.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The second word is the request target.
  size_t p = 0;
  while (p < line.size() && is_space(line[p])) ++p;
  while (p < line.size() && !is_space(line[p])) ++p;
  while (p < line.size() && is_space(line[p])) ++p;
  size_t end = p;
  while (end < line.size() && !is_space(line[end])) ++end;
  std::string_view target = line.substr(p, end - p);

  LoopbackRequest r;
  constexpr std::string_view prefix = "/tvx-callback?";
  // Another target is still a valid request: `callback` stays false and the listener answers it
  // with 404.
  if (target.substr(0, prefix.size()) != prefix) return r;
  r.callback = true;
  std::string_view query = target.substr(prefix.size());
  query = query.substr(0, query.find('#'));
  r.ticket = query_value(query, "ticket");
  r.error = query_value(query, "error");
  return r;
}

// `message` goes into the page as HTML without escaping, and the success text relies on that for
// its <b>. Pass fixed texts here, never values from the request.
std::string result_page(bool success, std::string_view message) {
  std::string page =
      "<!doctype html><html lang=\"th\"><head><meta charset=\"utf-8\"><title>TORVEX</title><style>\n"
      "body{margin:0;min-height:100vh;display:grid;place-items:center;"
      "background:radial-gradient(ellipse at 50% 35%,#3a0509,#08080a 62%);color:#f5f5f7;"
      "font-family:'Segoe UI','Leelawadee UI',sans-serif}\n"
      ".c{text-align:center;padding:42px 48px;border-radius:20px;background:rgba(18,18,22,.88);"
      "border:1px solid rgba(255,40,56,.25);box-shadow:0 30px 80px rgba(0,0,0,.6)}\n"
      ".i{width:64px;height:64px;border-radius:50%;margin:0 auto 18px;display:grid;"
      "place-items:center;font-size:30px;background:";
  page += success ? "linear-gradient(135deg,#ff2a3a,#a3000f)" : "#2a2a30";
  page +=
      "}\n"
      "h1{margin:0 0 8px;font-size:22px}\n"
      "p{margin:0;color:#a0a0ab}\n"
      "b{color:#ff2a3a}\n"
      "</style></head><body><div class=\"c\"><div class=\"i\">";
  page += success ? "✓" : "!";
  page += "</div><h1>";
  page += success ? "เข้าสู่ระบบสำเร็จ" : "เข้าสู่ระบบไม่สำเร็จ";
  page += "</h1><p>";
  page += message;
  page += "</p></div></body></html>";
  return page;
}

std::string callback_response(const LoopbackRequest& r) {
  const bool success = r.ticket && !r.error;
  // An absent error becomes "", which selects the generic message. The error value itself only
  // picks a text and does not appear on the page.
  std::string page =
      success ? result_page(true, "กลับไปที่โปรแกรม <b>TORVEX</b> ได้เลย — ปิดหน้านี้ได้")
              : result_page(false, discord_error_message(r.error.value_or("")));
  // Content-Length counts bytes, as size() does; a Thai letter takes three of them in UTF-8.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
         "no-store\r\nConnection: close\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

std::optional<json> callback_failure(const LoopbackRequest& r) {
  if (r.error) {
    // Cleaning keeps known codes such as "access_denied" unchanged, so the message lookup still
    // matches. A value with no permitted character gives an empty code and the generic message.
    std::string code = clean_error_code(*r.error);
    return failure_result(code, discord_error_message(code));
  }
  if (r.ticket) return std::nullopt;
  return failure_result("DISCORD_FAILED", kDiscordFailedMessage);
}

}  // namespace tvx
