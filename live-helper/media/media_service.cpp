/*
 * Speaks texts through three engines, stores uploaded sounds and searches the audio catalogue,
 * handing each result to the caller's Answer. Arguments get their first checks on the calling
 * thread, and bad ones are answered before the call returns. The rest goes through blocking(),
 * which works on a worker and posts the result back to io_; speak_edge() instead waits for the TLS
 * context in with_tls() and then calls edge_speak(). Workers read settings_ and the folder paths
 * without a lock, because these are fixed after construction. Queued work keeps a bare this, so
 * the service must outlive it.
 */
#include "live-helper/media/media_service.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <boost/asio/post.hpp>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/json_depth.h"
#include "net/http_client.h"
#include "platform/atomic_file.h"
#include "platform/run_tool.h"
#include "live-helper/media/edge_speech.h"
#include "live-helper/media/media_checks.h"
#include "live-helper/media/random_hex.h"
#include "live-helper/media/speech_text.h"

namespace tvx::live::media {
namespace fs = std::filesystem;

namespace {
constexpr const char* kSpeechFailed = "สร้างเสียงพูดไม่สำเร็จ: ";
constexpr const char* kNothingToSay = "ไม่มีข้อความให้พูด";
constexpr const char* kSoundTooLarge = "ไฟล์เสียงใหญ่เกินไป (สูงสุด 20 MB)";
constexpr const char* kNotAudio = "ไฟล์นี้ไม่ใช่ไฟล์เสียงที่รองรับ (WAV, MP3, OGG, FLAC, M4A)";
constexpr const char* kBadFileData = "ข้อมูลไฟล์เสียงไม่ถูกต้อง";
constexpr const char* kSaveFailed = "บันทึกไฟล์เสียงไม่ได้: ";

// A missing member and one of another type both read as empty, so callers need a single empty()
// test for all three cases.
std::string str_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Out-of-range numbers are pulled to the nearer bound: a rate of 500 within -100 to 200 becomes
// 200. NaN takes the fallback, because a clamp would let it through to lround.
double num_arg(const json& args, const char* key, double fallback, double lo, double hi) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number() || !std::isfinite(it->get<double>())) return fallback;
  return std::clamp(it->get<double>(), lo, hi);
}

// Answers from a speech service that are not audio (an HTML error page, a cut-off body).
std::string check_speech_answer(const HttpResult& r) {
  // An empty return means the body can be used. A failed transfer is tested first, since status
  // and body mean nothing without a finished answer.
  if (!r.ok()) return r.error == HttpResult::Error::TooLarge ? "the spoken audio is too large" : r.error_text;
  if (r.status != 200) return "the service answered " + std::to_string(r.status);
  if (r.content_type.find("html") != std::string::npos) return "the service answered a web page, not audio";
  if (!sniff_audio(r.body)) return "the service answered something that is not audio";
  return {};
}

std::optional<std::string> read_file(const fs::path& file, uint64_t max) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > max) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string data(size, '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return data;
}

// A file name's stem kept for the saved copy: no path parts, control or reserved characters.
std::string safe_stem(std::string_view name) {
  // Both separators count on each platform, so C:\fx\boom.v2.mp3 is cut to boom.v2.mp3 and then,
  // at the last dot, to boom.v2.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string stem(name.substr(0, name.rfind('.')));
  std::string cleaned = clean_speech_text(stem, 60), out;
  for (char c : cleaned) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
    out += c == ' ' ? '-' : c;
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? "sound" : out;
}
}  // namespace

std::string encode_base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9. The resize below drops the NUL again and
  // leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // The length must also fit the int that EVP_DecodeBlock takes. Empty text passes and decodes to
  // an empty string, so callers that need data test for that themselves.
  if (text.size() % 4 != 0 || text.size() > INT32_MAX) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here: TQ== gives n
  // = 3 and pad = 2, which leaves the one byte M.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Members are initialised in the order the header declares them: sounds_ needs data_dir_ and
// search_rate_ needs settings_, so moving those declarations could read members not yet built.
MediaService::MediaService(boost::asio::io_context& io, PostBlocking post_blocking, fs::path data_dir,
                           const json& config_file)
    : io_(io), post_blocking_(std::move(post_blocking)), data_dir_(std::move(data_dir)), sounds_(data_dir_ / "sounds"),
      settings_(media_settings_from(config_file)),
      search_rate_(static_cast<size_t>(std::max(1, settings_.searches_per_minute)), std::chrono::minutes(1)) {
  Config cfg;
  cfg.ca_file = settings_.ca_file;
  http_ = &HttpClient::shared(cfg);
}

MediaService::~MediaService() { stop(); }

std::optional<std::string> MediaService::start() {
  std::error_code ec;
  // A failure here is ignored and start() goes on to listen; save_sound() tries to create the
  // folder again before it writes.
  fs::create_directories(sounds_, ec);
  server_ = std::make_unique<MediaServer>(io_, sounds_, settings_, *http_);
  try {
    server_->listen(0);
  } catch (const std::exception& e) {
    // Without a server, fill_snapshot() gives empty bases, while speech, saving and search do not
    // depend on it.
    server_.reset();
    return std::string(e.what());
  }
  return std::nullopt;
}

void MediaService::stop() {
  if (server_) server_->stop();
}

void MediaService::fill_snapshot(json& s) const {
  s["mediaBase"] = server_ ? server_->media_base() : "";
  s["proxyBase"] = server_ ? server_->proxy_base() : "";
}

// Work runs on a worker, so it may use only its captured copies and members that the io_context
// thread does not change. It reports failure through the second string; a throw would skip the
// post and leave the caller without an answer.
void MediaService::blocking(std::function<std::pair<json, std::string>()> work, Answer answer) {
  post_blocking_([this, work = std::move(work), answer = std::move(answer)]() mutable {
    auto result = work();
    boost::asio::post(io_, [answer = std::move(answer), result = std::move(result)]() mutable {
      answer(std::move(result.first), std::move(result.second));
    });
  });
}

void MediaService::speak_edge(const json& args, Answer answer) {
  std::string text = clean_speech_text(str_arg(args, "text"), settings_.max_text_chars);
  if (text.empty()) return answer(nullptr, kNothingToSay);
  std::string voice = str_arg(args, "voice");
  if (voice.empty()) voice = "th-TH-PremwadeeNeural";
  if (!valid_voice_name(voice)) return answer(nullptr, std::string(kSpeechFailed) + "unknown voice");
  Prosody p;
  p.rate = static_cast<int>(std::lround(num_arg(args, "rate", 0, -100, 200)));
  p.pitch = static_cast<int>(std::lround(num_arg(args, "pitch", 0, -100, 100)));
  p.volume = static_cast<int>(std::lround(num_arg(args, "volume", 0, -100, 100)));
  with_tls([this, voice, p, text, answer = std::move(answer)]() mutable {
    edge_speak(io_, tls_, settings_, voice, p, text, [answer = std::move(answer)](std::string audio, std::string error) {
      if (!error.empty()) return answer(nullptr, kSpeechFailed + error);
      answer(json{{"audioBase64", encode_base64(audio)}, {"mime", "audio/mpeg"}}, {});
    });
  });
}

// Loading the system's certificate authorities takes tens of milliseconds: done once, on a
// worker, at the first neural-voice call instead of while the helper starts.
void MediaService::with_tls(std::function<void()> then) {
  if (tls_) return then();
  post_blocking_([this, then = std::move(then)]() mutable {
    auto tls = make_media_tls(settings_.ca_file);
    boost::asio::post(io_, [this, tls = std::move(tls), then = std::move(then)]() mutable {
      // Two early calls can each load a context. The first to arrive here is kept, the other is
      // dropped, and both go on with the kept one. tls_ is read and set only on the io_context
      // thread, so it needs no lock.
      if (!tls_) tls_ = std::move(tls);
      then();
    });
  });
}

void MediaService::speak_google(const json& args, Answer answer) {
  std::string text = clean_speech_text(str_arg(args, "text"), settings_.max_text_chars);
  if (text.empty()) return answer(nullptr, kNothingToSay);
  std::string lang = str_arg(args, "lang");
  if (lang.empty()) lang = "th";
  // The language goes into the URL without url_encode(), so only letters and dashes may pass; an &
  // would add a parameter of its own.
  if (lang.size() > 10 || !std::all_of(lang.begin(), lang.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '-'; }))
    return answer(nullptr, std::string(kSpeechFailed) + "unknown language");
  blocking(
      [this, text, lang]() -> std::pair<json, std::string> {
        const auto pieces = split_for_speech(text, static_cast<size_t>(std::max(1, settings_.google_max_chars)));
        std::string audio;
        // One deadline covers all pieces: with 15000 ms and a first piece that took 9000, the
        // second request gets at most 6000.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.request_timeout_ms);
        for (size_t i = 0; i < pieces.size(); ++i) {
          HttpRequest req;
          req.url = settings_.google_url + "?ie=UTF-8&q=" + url_encode(pieces[i]) + "&tl=" + lang +
                    "&total=" + std::to_string(pieces.size()) + "&idx=" + std::to_string(i) +
                    "&textlen=" + std::to_string(pieces[i].size()) + "&client=tw-ob";
          req.headers.emplace_back("User-Agent", settings_.user_agent);
          // Each piece may use only what earlier ones left of max_speech_bytes. The min keeps the
          // unsigned subtraction from wrapping round should the audio ever exceed the cap.
          req.max_body = settings_.max_speech_bytes - std::min<uint64_t>(audio.size(), settings_.max_speech_bytes);
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) return {nullptr, std::string(kSpeechFailed) + "the service did not answer in time"};
          req.total_timeout = left;
          HttpResult r = http_->send(req);
          // One bad piece fails the whole text, so no speech with a gap is returned.
          if (auto problem = check_speech_answer(r); !problem.empty()) return {nullptr, kSpeechFailed + problem};
          audio += r.body;  // MP3 frames join into one playable stream
        }
        return {json{{"audioBase64", encode_base64(audio)}, {"mime", "audio/mpeg"}}, {}};
      },
      std::move(answer));
}

void MediaService::speak_local(const json& args, Answer answer) {
  std::string text = clean_speech_text(str_arg(args, "text"), settings_.max_text_chars);
  if (text.empty()) return answer(nullptr, kNothingToSay);
  std::string lang = str_arg(args, "lang");
  if (lang != "en") lang = "th";
  const bool female = str_arg(args, "gender") != "male";
  // Both are factors around 1 that are scaled for the program below: rate 0.5 gives 88 and rate 2
  // gives 350, while pitch 2 gives 100, which is cut to 99.
  const double rate = num_arg(args, "rate", 1, 0.5, 2), pitch = num_arg(args, "pitch", 1, 0.5, 2);
  const double volume = num_arg(args, "volume", 100, 0, 100);
  blocking(
      [this, text, lang, female, rate, pitch, volume]() -> std::pair<json, std::string> {
        const fs::path tmp = data_dir_ / "tmp";
        std::error_code ec;
        fs::create_directories(tmp, ec);
        // Eight random bytes make 16 hex digits, so calls running at once on several workers do
        // not share files.
        const std::string id = random_hex(8);
        const fs::path in = tmp / ("tts-" + id + ".txt"), out = tmp / ("tts-" + id + ".wav");
        if (auto err = platform::write_private_file_atomically(in, text)) return {nullptr, kSpeechFailed + *err};
        // The text goes through a file (-f), never the argument list, so it cannot be read as an option.
        std::vector<std::string> argv = {settings_.espeak,
                                         "-v", (lang == "en" ? std::string("en-us") : std::string("th")) + (female ? "+f3" : ""),
                                         "-s", std::to_string(std::lround(175 * rate)),
                                         "-p", std::to_string(std::clamp<long>(std::lround(50 * pitch), 0, 99)),
                                         "-a", std::to_string(std::lround(volume)),
                                         "-w", out.string(), "-f", in.string()};
        auto run = platform::run_tool_bounded(argv, std::chrono::milliseconds(settings_.request_timeout_ms));
        // The audio is read before both files are removed, and they are removed before the result
        // is judged, so a timeout or a failed run also gets its files cleared.
        auto wav = read_file(out, settings_.max_speech_bytes);
        fs::remove(in, ec);
        fs::remove(out, ec);
        // The timeout is tested ahead of the missing exit code, so a slow voice is not reported as
        // one that is not installed.
        if (run.timed_out) return {nullptr, std::string(kSpeechFailed) + "the offline voice took too long"};
        if (!run.exit_code) return {nullptr, std::string(kSpeechFailed) + "the offline voice (espeak-ng) is not installed"};
        if (*run.exit_code != 0 || !wav || sniff_audio(*wav) != "wav")
          return {nullptr, std::string(kSpeechFailed) + "the offline voice failed"};
        return {json{{"audioBase64", encode_base64(*wav)}, {"mime", "audio/wav"}}, {}};
      },
      std::move(answer));
}

void MediaService::save_sound(const json& args, Answer answer) {
  const std::string name = str_arg(args, "name");
  auto b64 = args.find("base64");
  if (b64 == args.end() || !b64->is_string()) return answer(nullptr, kBadFileData);
  const uint64_t cap = settings_.max_sound_file_bytes;
  // Tested by reference on the encoded text, before it is copied for the worker. The default cap
  // of 20971520 bytes allows 27962028 characters.
  if (b64->get_ref<const std::string&>().size() > (cap + 2) / 3 * 4) return answer(nullptr, kSoundTooLarge);
  // Decoding and checking 20 MB takes a while: off the loop, like the write.
  blocking(
      [this, name, cap, text = b64->get<std::string>()]() -> std::pair<json, std::string> {
        auto bytes = decode_base64(text);
        if (!bytes || bytes->empty()) return {nullptr, kBadFileData};
        // The Base64 length bounds the decoded size only to within two bytes: the bytes decide.
        if (bytes->size() > cap) return {nullptr, kSoundTooLarge};
        auto kind = sniff_audio(*bytes);
        if (!kind) return {nullptr, kNotAudio};
        std::error_code ec;
        fs::create_directories(sounds_, ec);
        // A unique name: the chosen file's stem plus random letters; never the page's path.
        const fs::path target = sounds_ / (safe_stem(name) + "-" + random_hex(4) + "." + *kind);
        if (auto err = platform::write_private_file_atomically(target, *bytes)) return {nullptr, kSaveFailed + *err};
        std::string shown = clean_speech_text(name, 200);
        return {json{{"path", target.string()}, {"name", shown.empty() ? target.filename().string() : shown}}, {}};
      },
      std::move(answer));
}

void MediaService::search(const json& args, Answer answer) {
  std::string q = clean_speech_text(str_arg(args, "q"), 200);
  // Answered before the rate window, so an empty query does not use up a search.
  if (q.empty()) return answer(json{{"ok", true}, {"results", json::array()}}, {});
  // A refusal is normal data with ok false and the error text rate, the same answer a 429 from the
  // catalogue gets below.
  if (!search_rate_.try_take(std::chrono::steady_clock::now()))
    return answer(json{{"ok", false}, {"error", "rate"}, {"results", json::array()}}, {});
  blocking(
      [this, q]() -> std::pair<json, std::string> {
        HttpRequest req;
        req.url = settings_.search_url + "?q=" + url_encode(q) + "&page_size=20";
        req.headers.emplace_back("User-Agent", "TORVEX/1.1 (live helper sound search)");
        req.headers.emplace_back("Accept", "application/json");
        req.max_body = 2u << 20;
        req.total_timeout = std::chrono::milliseconds(settings_.request_timeout_ms);
        HttpResult r = http_->send(req);
        // Failures travel inside the data with ok false, and the Answer's own error stays empty,
        // unlike in the speech calls.
        auto fail = [](std::string why) { return std::pair<json, std::string>{json{{"ok", false}, {"error", std::move(why)}, {"results", json::array()}}, {}}; };
        if (!r.ok()) return fail(r.error_text);
        if (r.status == 429) return fail("rate");
        if (r.status != 200) return fail("the catalogue answered " + std::to_string(r.status));
        // Nesting is checked on the raw text, before the parser builds a tree from it.
        if (!json_depth_ok(r.body)) return fail("the catalogue's answer is not JSON");
        json doc = json::parse(r.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return fail("the catalogue's answer is not JSON");
        return {json{{"ok", true}, {"results", normalise_search_results(doc, settings_.proxy_hosts, 20)}}, {}};
      },
      std::move(answer));
}

}  // namespace tvx::live::media
