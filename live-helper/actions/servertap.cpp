/*
 * Turns an action's command text into ServerTap steps and sends the commands over HTTP. mc_steps
 * splits the text into commands and waits; exec checks the URL, builds the request and queues it,
 * and pump sends one queued request at a time on a worker. Results return to the io_context thread
 * before a callback runs. The shared State outlives the client while work is outstanding, and its
 * queue and flags have no lock because the worker code leaves them alone.
 */
#include "live-helper/actions/servertap.h"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <charconv>

namespace tvx::live::actions {
namespace {

// A missing or non-string value reads as empty, so a malformed settings document still gives
// usable defaults.
std::string text_setting(const json& s, const char* key) {
  auto it = s.find(key);
  return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string_view trim_blanks(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The search resumes after the inserted text, so a replacement that contained the placeholder
// would not loop.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// "delay 1000" (any letter case, spaces around): the milliseconds, clamped; nothing otherwise.
std::optional<int> delay_of(std::string_view line) {
  if (line.size() < 5) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i) {
    // Setting bit 0x20 lower-cases an ASCII letter: 'D' (0x44) becomes 'd' (0x64).
    if ((line[i] | 0x20) != "delay"[i]) return std::nullopt;
  }
  std::string_view rest = trim_blanks(line.substr(5));
  if (line.size() > 5 && line[5] != ' ' && line[5] != '\t') return std::nullopt;  // "delayed ..."
  int64_t ms = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
  // A number too large for int64_t becomes the longest wait. Text that is not wholly a number,
  // such as "10s" or nothing at all, becomes 0, and the line still counts as a delay.
  if (ec == std::errc::result_out_of_range) ms = bounds::kMaxDelayMs;
  else if (ec != std::errc() || end != rest.data() + rest.size()) ms = 0;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, bounds::kMaxDelayMs));
}

}  // namespace

ServerTapSettings servertap_settings_from(const json& settings) {
  if (!settings.is_object()) return {};
  // Only the URL is trimmed, and not of line feeds; one left in it is turned down by
  // servertap_url_problem.
  return {std::string(trim_blanks(text_setting(settings, "serverTapUrl"))), text_setting(settings, "serverTapKey"),
          text_setting(settings, "playerName"), text_setting(settings, "serverTapCert")};
}

std::string command_safe_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    // Other bytes are dropped, not replaced: "Ann B!" becomes "AnnB", and a name wholly in Thai
    // becomes empty. With no spaces left, a name stays one word of the command.
    if (ok && out.size() < bounds::kMaxNameBytes) out += c;
  }
  return out;
}

std::vector<McStep> mc_steps(std::string_view command, std::string_view username, std::string_view player) {
  const std::string user = command_safe_name(username);
  const std::string name = command_safe_name(player);
  std::vector<McStep> out;
  std::size_t at = 0;
  // After the last line `at` is set to size() + 1, which ends the loop. Skipped blank lines do not
  // count towards the limit, but delays do.
  while (at <= command.size() && out.size() < bounds::kMaxMcLines) {
    const auto nl = command.find('\n', at);
    std::string_view line = trim_blanks(command.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    at = nl == std::string_view::npos ? command.size() + 1 : nl + 1;
    if (line.empty()) continue;
    if (auto ms = delay_of(line)) {
      out.push_back({{}, *ms});
      continue;
    }
    // One slash is removed, so "//wand" is sent as "/wand". The delay check comes earlier, so
    // "/delay 5" is a command and not a wait.
    if (line.front() == '/') line.remove_prefix(1);
    std::string text;
    for (char c : line) {
      // The cast keeps bytes from 0x80 up, and with them UTF-8 text such as Thai; as signed chars
      // they would compare below 0x20.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) text += c;  // no control characters
    }
    replace_all(text, "{username}", user);
    replace_all(text, "{playername}", name);
    // A line can end up blank, for example "/" alone or "{username}" for a name with no allowed
    // character. It must not become a step, since run_mc reads an empty command as a wait.
    if (!trim_blanks(text).empty()) out.push_back({std::move(text), 0});
  }
  return out;
}

std::optional<std::string> servertap_url_problem(const std::string& url) {
  if (url.empty()) return std::string("ยังไม่ได้ตั้ง URL ของ ServerTap (หน้าตั้งค่า → ServerTap)");
  const bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const bool clean = url.find_first_of(" \t\r\n") == std::string::npos && url.size() <= 300;
  if (!scheme || !clean || url.size() <= 8) {
    return std::string("URL ของ ServerTap ไม่ถูกต้อง — ต้องขึ้นต้นด้วย http:// หรือ https://");
  }
  return std::nullopt;
}

std::string form_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index into `hex`. For example, "say hi!"
  // becomes "say+hi%21".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Expects a URL that servertap_url_problem has accepted; exec checks it first.
HttpRequest servertap_request(const ServerTapSettings& s, const std::string& command) {
  HttpRequest req;
  req.method = "POST";
  req.url = s.url;
  std::string key;
  for (char c : s.key) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) key += c;  // a header value stays one line
  }
  req.headers = {{"key", key}, {"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  req.body = "command=" + form_encode(command);
  req.total_timeout = bounds::kServerTapTimeout;
  req.max_body = 64 * 1024;
  // Redirects stay off, so the key header goes to the configured URL alone. A 3xx answer then
  // counts as a failure in servertap_failure.
  req.follow_redirects = false;
  if (s.url.rfind("https://", 0) == 0) req.trusted_certificate_pem = s.certificate;
  return req;
}

std::optional<std::string> servertap_failure(const HttpResult& r) {
  using E = HttpResult::Error;
  // Transport errors are sorted out first, because the status means something only once a response
  // has arrived.
  switch (r.error) {
    case E::None: break;
    case E::Timeout:
      return std::string("ServerTap ไม่ตอบภายใน ") + std::to_string(bounds::kServerTapTimeout.count() / 1000) +
             " วินาที — เซิร์ฟเวอร์ Minecraft อาจค้างหรือช้าเกินไป";
    case E::Connect:
      return std::string("เชื่อมต่อ ServerTap ไม่ได้ — ตรวจว่าเซิร์ฟเวอร์ Minecraft เปิดอยู่และ URL ถูกต้อง");
    case E::Tls: return std::string("เชื่อมต่อ ServerTap แบบ https ไม่สำเร็จ: ") + r.error_text;
    default: return std::string("ส่งคำสั่งไป ServerTap ไม่สำเร็จ: ") + r.error_text;
  }
  if (r.status == 401 || r.status == 403) {
    return "ServerTap ปฏิเสธ Key (HTTP " + std::to_string(r.status) +
           ") — ตั้ง Key ในหน้าตั้งค่าให้ตรงกับค่า key ใน config ของ ServerTap";
  }
  if (r.status == 404) return std::string("ไม่พบคำสั่งของ ServerTap ที่ URL นี้ (HTTP 404) — ตรวจ URL (…/v1/server/exec)");
  if (r.status < 200 || r.status >= 300) return "ServerTap ตอบกลับผิดพลาด (HTTP " + std::to_string(r.status) + ")";
  return std::nullopt;
}

struct ServerTapClient::State {
  boost::asio::io_context& io;
  Post post;
  Send send;
  struct Job {
    HttpRequest request;
    Done done;
  };
  std::deque<Job> queue;
  bool busy = false;
  bool alive = true;

  State(boost::asio::io_context& i, Post p, Send s) : io(i), post(std::move(p)), send(std::move(s)) {}
};

ServerTapClient::ServerTapClient(boost::asio::io_context& io, Post post, Send send)
    : state_(std::make_shared<State>(io, std::move(post), std::move(send))) {}

// A request already on a worker still runs to its end; its result is then discarded without
// calling `done`.
ServerTapClient::~ServerTapClient() { state_->alive = false; }

std::size_t ServerTapClient::waiting() const { return state_->queue.size(); }

void ServerTapClient::exec(const ServerTapSettings& settings, std::string command, Done done) {
  // Early failures are posted too, so `done` does not run inside exec and the caller may finish
  // its own setup first.
  auto finish_now = [this, &done](std::string error) {
    boost::asio::post(state_->io, [done = std::move(done), error = std::move(error)] { done(error); });
  };
  if (auto problem = servertap_url_problem(settings.url)) return finish_now(*problem);
  // pump takes a job off the queue before sending it, so the request in flight does not count
  // towards this limit.
  if (state_->queue.size() >= bounds::kServerTapQueue) return finish_now(kServerTapQueueFull);
  // The request is built now, so later settings changes do not affect commands already queued.
  state_->queue.push_back({servertap_request(settings, command), std::move(done)});
  pump(state_);
}

void ServerTapClient::fetch_certificate(const std::string& url, std::function<void(json)> done) {
  auto st = state_;
  if (url.rfind("https://", 0) != 0 || servertap_url_problem(url)) {
    return boost::asio::post(st->io, [done = std::move(done)] {
      done({{"error", "ใบรับรองมีเฉพาะ URL แบบ https://"}});
    });
  }
  // Goes straight to the workers, past the command queue, so it does not wait for commands queued
  // ahead of it.
  st->post([st, url, done = std::move(done)]() mutable {
    HttpRequest req;
    req.url = url;
    req.certificate_only = true;
    req.total_timeout = bounds::kServerTapTimeout;
    HttpResult r = st->send(req);
    json out;
    if (!r.ok() || r.server_certificate_pem.empty())
      out = {{"error", "อ่านใบรับรองของเซิร์ฟเวอร์ไม่ได้: " + (r.error_text.empty() ? std::string("no certificate") : r.error_text)}};
    else
      out = {{"pem", r.server_certificate_pem}, {"fingerprint", certificate_fingerprint(r.server_certificate_pem)}};
    boost::asio::post(st->io, [st, done = std::move(done), out = std::move(out)] {
      if (st->alive) done(out);
    });
  });
}

// One call at a time, so a slow or stalled ServerTap holds one worker, never the pool.
void ServerTapClient::pump(const std::shared_ptr<State>& st) {
  if (st->busy || st->queue.empty() || !st->alive) return;
  // Set before the work is posted and cleared on the io_context thread once the result is back, so
  // an exec in between only adds to the queue.
  st->busy = true;
  // Shared because the worker needs the request and the later io_context callback needs `done`.
  auto job = std::make_shared<State::Job>(std::move(st->queue.front()));
  st->queue.pop_front();
  st->post([st, job] {
    HttpResult result = st->send(job->request);
    std::optional<std::string> failure = servertap_failure(result);
    // An https server whose certificate is not trusted: the failure names the certificate it
    // presents, so the streamer can compare it and trust it on the ServerTap card.
    if (result.error == HttpResult::Error::Tls && job->request.url.rfind("https://", 0) == 0) {
      // A fresh request with only the URL, so neither the key nor the command is sent to a server
      // whose certificate failed. It has its own timeout, so one job can hold the worker for two
      // timeouts.
      HttpRequest probe;
      probe.url = job->request.url;
      probe.certificate_only = true;
      probe.total_timeout = bounds::kServerTapTimeout;
      HttpResult cert = st->send(probe);
      // If the probe fails or yields no fingerprint, the general TLS message from
      // servertap_failure stays. `failure` is set here, as that function returns a text for each
      // Tls error.
      if (std::string fp = certificate_fingerprint(cert.server_certificate_pem); cert.ok() && !fp.empty())
        *failure = "ใบรับรองของ ServerTap ไม่ผ่านการตรวจ (SHA-256 " + fp +
                   ") — ตรวจและเชื่อถือใบรับรองนี้ได้ในหน้าตั้งค่า → ServerTap";
    }
    boost::asio::post(st->io, [st, job, failure = std::move(failure)] {
      // Cleared before `done`, so an exec made from that callback can start the next job at once.
      // That job comes from the front of the queue, so commands already waiting keep their turn,
      // and the pump below then finds the client busy and returns.
      st->busy = false;
      if (!st->alive) return;
      job->done(failure);
      pump(st);
    });
  });
}

}  // namespace tvx::live::actions
