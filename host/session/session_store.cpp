#include "host/session/session_store.h"

#include <algorithm>
#include <chrono>

#include "core/json.h"
#include "platform/atomic_file.h"
#include "host/session/crypto.h"
#include "core/json_depth.h"

namespace tvx {
namespace fs = std::filesystem;

std::string session_signature(std::string_view key, std::string_view token,
                              std::string_view machine_id) {
  std::string text;
  text.reserve(key.size() + token.size() + machine_id.size() + 2);
  text.append(key).append("|").append(token).append("|").append(machine_id);
  return sha256_hex(text);
}

std::string encode_session_file(std::string_view token, std::string_view sig) {
  ordered_json doc;
  doc["session"] = token;
  doc["sig"] = sig;
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SessionFile> parse_session_file(std::string_view text) {
  json doc = json_depth_ok(text) ? json::parse(text, nullptr, false) : json(json::value_t::discarded);
  if (!doc.is_object()) return std::nullopt;
  auto s = doc.find("session");
  auto g = doc.find("sig");
  if (s == doc.end() || g == doc.end() || !s->is_string() || !g->is_string()) return std::nullopt;
  return SessionFile{s->get<std::string>(), g->get<std::string>()};
}

fs::path SessionStore::file() const {
  return folder_.empty() ? fs::path() : folder_ / kSessionFileName;
}

std::optional<std::string> SessionStore::load() const {
  if (folder_.empty()) return std::nullopt;
  const fs::path path = file();
  auto stamp = platform::file_stamp(path);
  if (!stamp) return std::nullopt;
  {
    std::lock_guard lock(cache_mutex_);
    if (verified_stamp_ == stamp) return verified_token_;
  }
  // A real session file is far smaller; anything bigger is not one of ours.
  auto text = platform::read_small_file(path, kMaxSessionFileBytes);
  if (!text) return std::nullopt;
  auto parsed = parse_session_file(*text);
  if (!parsed) return std::nullopt;  // left in place
  if (session_signature(key_, parsed->session, machine_id_()) != parsed->sig) {
    std::error_code ec;
    fs::remove(path, ec);
    return std::nullopt;
  }
  // File times advance with the kernel's clock tick, so a file written a moment ago could be
  // rewritten within the same tick without a new stamp: only a settled file is remembered.
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const bool settled = now_ns - std::max(stamp->changed_ns, stamp->modified_ns) > 50'000'000;
  {
    std::lock_guard lock(cache_mutex_);
    verified_stamp_ = settled ? stamp : std::nullopt;
    verified_token_ = settled ? parsed->session : std::string();
  }
  return std::move(parsed->session);
}

void SessionStore::save(std::string_view token) const {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // A failed write leaves the old state; the next start asks the user to sign in again.
  platform::write_private_file_atomically(
      file(), encode_session_file(token, session_signature(key_, token, machine_id_())));
}

void SessionStore::clear() const {
  if (folder_.empty()) return;
  {
    std::lock_guard lock(cache_mutex_);
    verified_stamp_.reset();
    verified_token_.clear();
  }
  std::error_code ec;
  fs::remove(file(), ec);
}

}  // namespace tvx
