// The real tvx-live and the real devserver: every speech engine answers audio, failing
// engines answer errors, sounds are saved, searched, served with ranges and proxied, and the
// media endpoint and proxy refuse what is not theirs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/config.h"
#include "net/http_client.h"
#include "live-helper/media/media_checks.h"
#include "live-helper/media/media_service.h"
#include "tests/support/devserver_process.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live::media {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 64 characters long. The helper receives it on its input, and the WebSocket client must then
// present the same one.
const std::string kToken = std::string(40, 'c') + std::string(24, '1');
constexpr uint64_t kProxyCap = 4u << 20;     // the stand-in's 10 MiB file is over it
// 1 MiB, low enough that a test can go over it with a small upload.
constexpr uint64_t kSoundFileCap = 1u << 20;

class VoiceE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new tvx::test::DevServer();
    // Starts from the devserver's own settings, so its addresses stay valid, and changes only the
    // limits. The result goes to a separate file, which leaves the original as it was.
    json cfg = json::parse(tvx::test::read_file(server_->config_file()));
    cfg["voice"]["requestTimeoutMs"] = 3000;  // the stalled stand-ins are given up on soon
    cfg["voice"]["maxProxyBytes"] = kProxyCap;
    cfg["voice"]["maxSoundFileBytes"] = kSoundFileCap;
    config_file_ = new fs::path(server_->data_dir() / "voice-test-config.json");
    tvx::test::write_file(*config_file_, cfg.dump());
    Config c;
    // The devserver's certificate comes from its own authority, which the client has to be given
    // before it can connect over HTTPS.
    c.ca_file = server_->ca_file().string();
    http_ = &HttpClient::shared(c);
  }
  static void TearDownTestSuite() {
    // http_ is not deleted here: it points to a shared client that this suite does not own.
    delete server_;
    delete config_file_;
  }

  void SetUp() override {
    start_helper(*config_file_);
    ASSERT_FALSE(snapshot_.is_null());
    ASSERT_FALSE(snapshot_.value("mediaBase", "").empty());
    ASSERT_FALSE(snapshot_.value("proxyBase", "").empty());
    set_modes({{"edge", "ok"}, {"google", "ok"}, {"search", "ok"}});
  }

  // The real helper (a running one is killed first) on the test's data folder with `config`.
  void start_helper(const fs::path& config) {
    client_.reset();
    helper_ = std::make_unique<test::HelperProcess>(std::vector<std::string>{(dir_.path() / "live").string()}, true,
                                                    std::vector<std::string>{"TORVEX_CONFIG=" + config.string()});
    helper_->write_line("TOKEN|" + kToken);
    auto ready = helper_->read_line();
    ASSERT_TRUE(ready && ready->rfind("READY|", 0) == 0);
    client_ = std::make_unique<test::WsClient>(
        static_cast<uint16_t>(json::parse(ready->substr(6))["ctrl"].get<int>()));
    auto auth = client_->auth(kToken);
    ASSERT_TRUE(auth);
    snapshot_ = (*auth)["d"];
  }

  // The body decides the method: without one this is a GET that reads, with one a POST that
  // changes something.
  static HttpResult admin(const std::string& verb, const std::string& body = {}) {
    HttpRequest req;
    req.method = body.empty() ? "GET" : "POST";
    req.url = server_->origin() + "/speech-admin/" + verb;
    req.body = body;
    // The key file may end in a newline, which must not get into a header value, so it is trimmed
    // below.
    std::string key = tvx::test::read_file(server_->data_dir() / "admin.key");
    while (!key.empty() && key.back() == '\n') key.pop_back();
    req.headers = {{"x-tvx-admin", key}, {"content-type", "application/json"}};
    return http_->send(req);
  }
  static void set_modes(const json& modes) { ASSERT_EQ(admin("mode", modes.dump()).status, 200); }

  // A helper of its own with some `voice` settings changed; `proxy_base` stays empty when it
  // did not start.
  struct OwnHelper {
    std::unique_ptr<test::HelperProcess> process;
    std::unique_ptr<test::WsClient> ws;
    std::string proxy_base;
  };
  OwnHelper own_helper(const std::string& name, const json& voice) {
    json cfg = json::parse(tvx::test::read_file(*config_file_));
    for (const auto& [key, value] : voice.items()) cfg["voice"][key] = value;
    const fs::path config = dir_.path() / (name + "-config.json");
    tvx::test::write_file(config, cfg.dump());
    OwnHelper own;
    own.process = std::make_unique<test::HelperProcess>(std::vector<std::string>{(dir_.path() / name).string()}, true,
                                                        std::vector<std::string>{"TORVEX_CONFIG=" + config.string()});
    own.process->write_line("TOKEN|" + kToken);
    auto ready = own.process->read_line();
    if (!ready || ready->rfind("READY|", 0) != 0) return own;
    own.ws = std::make_unique<test::WsClient>(static_cast<uint16_t>(json::parse(ready->substr(6))["ctrl"].get<int>()));
    if (auto auth = own.ws->auth(kToken)) own.proxy_base = (*auth)["d"].value("proxyBase", "");
    return own;
  }

  // With no answer the test is marked as failed and an empty object comes back; lookups through
  // value() then give their defaults.
  json call(const std::string& cmd, const json& args) {
    auto res = client_->call(cmd, args);
    EXPECT_TRUE(res) << cmd;
    return res ? *res : json::object();
  }
  // Needs an answer that holds "data", since a lookup in a const object does not create it.
  // Missing or invalid base64 gives an empty string, which the callers' checks on the audio then
  // reject.
  static std::string audio_of(const json& res) {
    auto bytes = decode_base64(res["data"].value("audioBase64", ""));
    return bytes ? *bytes : std::string();
  }
  static HttpResult get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest req;
    req.url = url;
    req.headers = std::move(headers);
    return http_->send(req);
  }
  // The path is encoded because it may hold characters that mean something in a query, such as &
  // or %.
  std::string media_url(const std::string& path) { return snapshot_["mediaBase"].get<std::string>() + "?p=" + url_encode(path); }
  std::string proxy_url(const std::string& url) { return snapshot_["proxyBase"].get<std::string>() + "?u=" + url_encode(url); }

  static inline tvx::test::DevServer* server_ = nullptr;
  static inline fs::path* config_file_ = nullptr;
  static inline HttpClient* http_ = nullptr;
  tvx::test::TempDir dir_{"tvx-voice-e2e"};
  std::unique_ptr<test::HelperProcess> helper_;
  std::unique_ptr<test::WsClient> client_;
  json snapshot_;
};

// Some of the PCM samples after the WAV header are not zero: speech, not silence.
bool wav_has_sound(const std::string& wav) {
  // Too short to hold speech, and this also keeps the loop below away from an empty or cut answer.
  if (wav.size() < 1000) return false;
  size_t loud = 0;
  // Skips the 44 bytes of a plain WAV header, then reads 16-bit samples with the low byte first:
  // E9 03 is 1001 and counts as loud, E8 03 is 1000 and does not.
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t s = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8));
    loud += (s > 1000 || s < -1000);
  }
  // More than 100 loud samples are asked for, so a stray click does not pass as speech.
  return loud > 100;
}

TEST_F(VoiceE2E, EveryEngineAnswersAudio) {
  // The numbers go in plain and must come out signed and with units: rate 20 as '+20%', pitch -5
  // as '-5Hz'. The tags in the text must arrive escaped, or they would be read as markup.
  auto edge = call("tts.edge", {{"text", "สวัสดี <b>ครับ</b>"}, {"voice", "th-TH-NiwatNeural"}, {"rate", 20}, {"pitch", -5}, {"volume", -30}});
  ASSERT_TRUE(edge["ok"].get<bool>()) << edge.dump();
  EXPECT_EQ(sniff_audio(audio_of(edge)), "mp3");
  const std::string ssml = json::parse(admin("state").body)["lastSsml"];
  EXPECT_NE(ssml.find("th-TH-NiwatNeural"), std::string::npos);
  EXPECT_NE(ssml.find("pitch='-5Hz' rate='+20%' volume='-30%'"), std::string::npos);
  EXPECT_NE(ssml.find("&lt;b&gt;"), std::string::npos) << ssml;

  std::string long_text;
  // Each word is 5 code points plus its number and a space: 10 words of 7 and 50 of 8, 470 in all.
  // With at most 200 to a piece, that takes at least 3 pieces.
  for (int i = 0; i < 60; ++i) long_text += "คำที่" + std::to_string(i) + " ";
  auto google = call("tts.google", {{"text", long_text}, {"lang", "th"}});
  ASSERT_TRUE(google["ok"].get<bool>()) << google.dump();
  const std::string joined = audio_of(google);
  EXPECT_EQ(sniff_audio(joined), "mp3");
  const json queries = json::parse(admin("state").body)["googleQueries"];
  size_t pieces = 0, one = 0;
  for (const auto& q : queries) {
    const std::string s = q.get<std::string>();
    // The server's list may also hold queries from other tests, so only those with this text's
    // word, at the start or after a space, are counted.
    if (s.rfind("คำที่", 0) != 0 && s.find(" คำที่") == std::string::npos) continue;
    ++pieces;
    size_t cps = 0;
    // Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped, so a Thai letter of three bytes counts once.
    for (unsigned char c : s) cps += (c & 0xC0) != 0x80;
    EXPECT_LE(cps, 200u) << s;
    EXPECT_NE(s.back(), ' ');
  }
  EXPECT_GE(pieces, 3u);
  auto single = call("tts.google", {{"text", "hello"}, {"lang", "en"}});
  one = audio_of(single).size();
  EXPECT_EQ(joined.size(), one * pieces);  // the pieces' audio joined in one answer

  for (const char* lang : {"th", "en"}) {
    // lang is a char pointer; making one side a std::string compares the text and not the
    // addresses.
    auto local = call("tts.local", {{"text", lang == std::string("th") ? "สวัสดีครับ" : "hello there"}, {"lang", lang}, {"gender", "male"}});
    ASSERT_TRUE(local["ok"].get<bool>()) << local.dump();
    EXPECT_EQ(local["data"]["mime"], "audio/wav");
    EXPECT_TRUE(wav_has_sound(audio_of(local))) << lang;
  }
  // Text that looks like an option reaches the offline voice as text, not as an argument.
  auto tricky = call("tts.local", {{"text", "-w /tmp/evil.wav --stdout"}});
  EXPECT_TRUE(tricky["ok"].get<bool>());
  EXPECT_FALSE(fs::exists("/tmp/evil.wav"));
}

// The neural voice service checks the handshake as the real one does: an Edge version below
// its floor, a wrong client token or a wrong Origin get no voice; the helper's defaults do,
// and every frame of the answer carries the request's own id (the helper takes only those).
TEST_F(VoiceE2E, TheNeuralVoiceServiceRefusesOldVersionsAndWrongTokens) {
  const json speak = {{"text", "สวัสดี"}, {"voice", "th-TH-PremwadeeNeural"}, {"rate", 0}, {"pitch", 0}, {"volume", 0}};
  auto ok = call("tts.edge", speak);
  ASSERT_TRUE(ok["ok"].get<bool>()) << ok.dump();
  EXPECT_EQ(sniff_audio(audio_of(ok)), "mp3");

  struct Case {
    const char* name;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"the Edge version the service refused from December 2025", "edgeGecVersion", "1-130.0.2849.68"},
      {"a wrong trusted client token", "edgeClientToken", "00000000000000000000000000000000"},
      {"a wrong Origin", "edgeOrigin", "https://example.com"},
  };
  const int64_t refused_before = json::parse(admin("state").body)["refused"];
  int64_t n = 0;
  for (const auto& c : cases) {
    json cfg = json::parse(tvx::test::read_file(*config_file_));
    cfg["voice"][c.key] = c.value;
    const fs::path file = server_->data_dir() / "voice-case-config.json";
    tvx::test::write_file(file, cfg.dump());
    start_helper(file);
    auto refused = call("tts.edge", speak);
    EXPECT_FALSE(refused["ok"].get<bool>()) << c.name << ": " << refused.dump();
    EXPECT_EQ(json::parse(admin("state").body)["refused"].get<int64_t>(), refused_before + ++n) << c.name;
  }
  // The floor moves up: today's default is refused too.
  ASSERT_EQ(admin("edge", R"({"versionFloor":"150.0.0.0"})").status, 200);
  SetUp();
  EXPECT_FALSE(call("tts.edge", speak)["ok"].get<bool>());
  ASSERT_EQ(admin("edge", R"({"versionFloor":"143.0.0.0"})").status, 200);
  EXPECT_TRUE(call("tts.edge", speak)["ok"].get<bool>());
}

// When the service moves again, the publisher's signed client profile mends the helper: it is
// fetched at a start and used from the next one; the settings keep the last word; a profile
// whose signature does not verify is not used.
TEST_F(VoiceE2E, TheSignedClientProfileOverridesTheBuiltInSpeechVersion) {
  const json speak = {{"text", "สวัสดี"}, {"voice", "th-TH-PremwadeeNeural"}, {"rate", 0}, {"pitch", 0}, {"volume", 0}};
  // The fixture's helper fetches the profile at its start, whenever that fetch gets its turn:
  // it ends first, so that the profile set below can only reach the starts that follow.
  client_.reset();
  helper_.reset();
  ASSERT_EQ(admin("edge", R"({"versionFloor":"150.0.0.0"})").status, 200);
  HttpRequest set;
  set.method = "POST";
  set.url = server_->origin() + "/profile-admin/set";
  set.body = R"({"voice":{"edgeGecVersion":"1-150.0.3700.12","userAgent":"Mozilla/5.0 Edg/150.0.0.0"},"voice2":{"x":1}})";
  std::string key = tvx::test::read_file(server_->data_dir() / "admin.key");
  while (!key.empty() && key.back() == '\n') key.pop_back();
  set.headers = {{"x-tvx-admin", key}};
  ASSERT_EQ(http_->send(set).status, 200);

  // This start still speaks as Edge 143 (refused), and keeps the profile for the next one.
  SetUp();
  EXPECT_FALSE(call("tts.edge", speak)["ok"].get<bool>());
  const fs::path stored = dir_.path() / "live" / "client-profile.json";
  bool kept = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !kept && std::chrono::steady_clock::now() < end;) {
    std::error_code ec;
    kept = fs::exists(stored, ec) && tvx::test::read_file(stored).find("1-150.0.3700.12") != std::string::npos;
  }
  ASSERT_TRUE(kept);
  SetUp();
  auto mended = call("tts.edge", speak);
  EXPECT_TRUE(mended["ok"].get<bool>()) << mended.dump();

  // A setting of its own wins over the profile.
  json cfg = json::parse(tvx::test::read_file(*config_file_));
  cfg["voice"]["edgeGecVersion"] = "1-143.0.3650.96";
  const fs::path own = server_->data_dir() / "voice-own-version.json";
  tvx::test::write_file(own, cfg.dump());
  start_helper(own);
  EXPECT_FALSE(call("tts.edge", speak)["ok"].get<bool>());

  // A kept profile altered after signing is not used: the built-in version again. (The server's
  // copy is put back to the default first, so the start's own fetch cannot mend it meanwhile.)
  set.body = R"({"voice":{"edgeGecVersion":"1-143.0.3650.96"}})";
  ASSERT_EQ(http_->send(set).status, 200);
  client_.reset();
  helper_.reset();
  std::string text = tvx::test::read_file(stored);
  text.replace(text.find("1-150.0.3700.12"), 15, "1-150.0.3700.13");
  tvx::test::write_file(stored, text);
  SetUp();
  EXPECT_FALSE(call("tts.edge", speak)["ok"].get<bool>());
  ASSERT_EQ(admin("edge", R"({"versionFloor":"143.0.0.0"})").status, 200);
}

TEST_F(VoiceE2E, FailingEnginesAnswerErrors) {
  struct Case {
    const char* service;
    const char* mode;
  } cases[] = {{"edge", "fail"}, {"edge", "truncated"}, {"edge", "html"}, {"edge", "empty"}, {"edge", "stall"},
               {"google", "fail"}, {"google", "html"}, {"google", "empty"}, {"google", "truncated"}, {"google", "stall"}};
  for (const auto& c : cases) {
    set_modes({{c.service, c.mode}});
    // The stalled modes end through the 3000 ms request timeout set for the suite, so each of them
    // adds about three seconds.
    auto res = call(std::string("tts.") + c.service, {{"text", "ทดสอบ"}});
    // The default is true, so an answer with no "ok" at all fails the check too.
    EXPECT_FALSE(res.value("ok", true)) << c.service << " " << c.mode;
    EXPECT_EQ(res.value("error", "").rfind("สร้างเสียงพูดไม่สำเร็จ", 0), 0u) << res.dump();
    set_modes({{c.service, "ok"}});
  }
  // A space and a control character leave nothing to speak, which has to be an error and not
  // silent audio.
  auto empty = call("tts.edge", {{"text", " \u0007 "}});
  EXPECT_FALSE(empty["ok"].get<bool>());
  // The voice name ends up inside the speech markup, where a quote or an angle bracket would end
  // its attribute, so such a name must be refused.
  auto bad_voice = call("tts.edge", {{"text", "x"}, {"voice", "a'><x"}});
  EXPECT_FALSE(bad_voice["ok"].get<bool>());
}

TEST_F(VoiceE2E, SearchNormalisesAndLimitsToTwentyAMinute) {
  auto res = call("sounds.search", {{"q", "bell"}});
  ASSERT_TRUE(res["ok"].get<bool>()) << res.dump();
  const json& data = res["data"];
  // There are two flags: the outer one says that the command ran, the inner one that the search
  // itself succeeded.
  ASSERT_TRUE(data["ok"].get<bool>()) << data.dump();
  ASSERT_EQ(data["results"].size(), 3u);  // the row on another host and the broken one are left out
  EXPECT_EQ(data["results"][0]["license"], "CC BY 4.0");
  EXPECT_DOUBLE_EQ(data["results"][0]["duration"].get<double>(), 1.2);
  EXPECT_EQ(data["results"][1]["creator"], "");

  set_modes({{"search", "rate"}});
  EXPECT_EQ(call("sounds.search", {{"q", "x"}})["data"]["error"], "rate");
  set_modes({{"search", "html"}});
  auto html = call("sounds.search", {{"q", "x"}})["data"];
  EXPECT_FALSE(html["ok"].get<bool>());
  // An unreadable answer is a failure of its own and must not be reported as a rate limit.
  EXPECT_NE(html["error"], "rate");
  set_modes({{"search", "ok"}});
  // Three searches were made above, two of them failing, and i from 3 to 19 adds 17, which makes
  // 20. All 20 count towards the limit, so the next one is refused although the service is
  // working.
  for (int i = 3; i < 20; ++i) EXPECT_TRUE(call("sounds.search", {{"q", "a"}})["data"]["ok"].get<bool>()) << i;
  auto limited = call("sounds.search", {{"q", "a"}})["data"];
  EXPECT_FALSE(limited["ok"].get<bool>());
  EXPECT_EQ(limited["error"], "rate");
}

TEST_F(VoiceE2E, SavedSoundsPlayWithRangesAndNothingElseDoes) {
  auto local = call("tts.local", {{"text", "hello"}, {"lang", "en"}});
  const std::string wav = audio_of(local);
  ASSERT_FALSE(wav.empty());
  // The climbing path in the name must not steer where the file goes: it is stored directly in the
  // sounds folder, while the answer still gives the name as it was sent.
  auto saved = call("file.saveSound", {{"name", "../../My <Sound>.wav"}, {"base64", encode_base64(wav)}});
  ASSERT_TRUE(saved["ok"].get<bool>()) << saved.dump();
  const fs::path path = saved["data"]["path"].get<std::string>();
  // Resolved first, since the temporary folder may itself be reached through a link and the parent
  // comparison is by text.
  const fs::path sounds = fs::canonical(dir_.path() / "live" / "sounds");
  EXPECT_EQ(path.parent_path(), sounds);
  EXPECT_EQ(path.extension(), ".wav");
  EXPECT_EQ(saved["data"]["name"], "../../My <Sound>.wav");

  auto whole = get(media_url(path.string()));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.content_type, "audio/wav");
  EXPECT_EQ(whole.body, wav);
  // Both ends of a range are included, so 0-99 is 100 bytes; -10 means the last ten. A range that
  // starts at the file's size lies one past the last byte and cannot be met, hence 416.
  struct RangeCase {
    std::string header;
    long status;
    std::string body;
  } ranges[] = {{"bytes=0-99", 206, wav.substr(0, 100)},
                {"bytes=-10", 206, wav.substr(wav.size() - 10)},
                {"bytes=100-", 206, wav.substr(100)},
                {"bytes=" + std::to_string(wav.size()) + "-", 416, ""}};
  for (const auto& r : ranges) {
    auto res = get(media_url(path.string()), {{"Range", r.header}});
    EXPECT_EQ(res.status, r.status) << r.header;
    EXPECT_EQ(res.body, r.body) << r.header;
  }

  // The extension and the first bytes both look like audio, so only its place outside the sounds
  // folder can get it refused. The word "secret" lets the loop below spot leaked content.
  std::ofstream(dir_.path() / "live" / "secret.mp3") << "ID3 secret";
  // The link lies inside the folder but leads out of it, so comparing the path alone would let it
  // through.
  fs::create_symlink(dir_.path() / "live" / "secret.mp3", sounds / "link.mp3");
  const std::string base = snapshot_["mediaBase"];
  const std::string wrong_secret = base.substr(0, base.rfind('/', base.size() - 7)) + "/0123/media";
  // A missing or undecodable p is a bad request, 400. Every other refusal is the same 404, so the
  // answer does not show whether a file exists outside the folder.
  struct Refused {
    std::string url;
    long status;
  } refused[] = {
      {media_url((dir_.path() / "live" / "secret.mp3").string()), 404},
      {media_url(sounds.string() + "/../secret.mp3"), 404},
      {media_url((sounds / "link.mp3").string()), 404},
      {media_url(path.filename().string()), 404},
      {base, 400},
      {base + "?p=%zz", 400},
      {wrong_secret + "?p=" + url_encode(path.string()), 404},
  };
  for (const auto& r : refused) {
    auto res = get(r.url);
    EXPECT_EQ(res.status, r.status) << r.url;
    EXPECT_EQ(res.body.find("secret"), std::string::npos);
  }

  auto text = call("file.saveSound", {{"name", "notes.mp3"}, {"base64", encode_base64("just some text, not audio")}});
  EXPECT_FALSE(text["ok"].get<bool>());
  // Begins like an MP3 so that the size is what gets it refused: the cap plus 10 is 1,048,586
  // bytes.
  std::string big = "ID3";
  big.resize(kSoundFileCap + 10, 'x');
  auto huge = call("file.saveSound", {{"name", "big.mp3"}, {"base64", encode_base64(big)}});
  EXPECT_FALSE(huge["ok"].get<bool>());
  EXPECT_EQ(huge["error"], "ไฟล์เสียงใหญ่เกินไป (สูงสุด 20 MB)");
  auto garbage = call("file.saveSound", {{"name", "x.mp3"}, {"base64", "!!!!"}});
  EXPECT_FALSE(garbage["ok"].get<bool>());
  size_t files = 0;
  // is_regular_file follows links, so link.mp3 would be counted without the second condition.
  for (const auto& e : fs::directory_iterator(sounds)) files += e.is_regular_file() && !e.is_symlink();
  EXPECT_EQ(files, 1u);  // only the one good sound was written
}

TEST_F(VoiceE2E, ProxyStreamsAllowedAudioOnly) {
  const std::string origin = server_->origin();
  const std::string bell = origin + "/audio-files/bell.mp3";
  // Fetched without the proxy, as the reference that the proxied bodies must equal.
  auto direct = get(bell);
  ASSERT_EQ(direct.status, 200);
  auto proxied = get(proxy_url(bell));
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(proxied.content_type, "audio/mpeg");
  EXPECT_EQ(proxied.body, direct.body);
  // A redirect that stays on an allowed address is followed; the table below holds one that leaves
  // it and must be refused.
  auto redirected = get(proxy_url(origin + "/audio-redirect?to=" + url_encode(bell)));
  EXPECT_EQ(redirected.status, 200);
  EXPECT_EQ(redirected.body, direct.body);

  // 403 is for addresses that are not allowed, whether given directly or reached by a redirect.
  // The others come from allowed addresses: 415 for content that is not audio, 413 for a file over
  // the cap and 502 when the source has no such file.
  struct Refused {
    std::string url;
    long status;
  } refused[] = {
      {"https://example.com/a.mp3", 403},
      {"file:///etc/passwd", 403},
      {"https://127.0.0.1:1/a.mp3", 403},  // loopback, but not the allowed port
      {origin + "/audio-redirect?to=" + url_encode("https://example.org/a.mp3"), 403},
      {origin + "/audio-files/not-audio.mp3", 415},
      {origin + "/audio-files/big.mp3", 413},
      {origin + "/audio-files/missing.mp3", 502},
  };
  for (const auto& r : refused) {
    auto res = get(proxy_url(r.url));
    EXPECT_EQ(res.status, r.status) << r.url;
    EXPECT_EQ(sniff_audio(res.body), std::nullopt) << r.url;
  }
  EXPECT_EQ(get(snapshot_["proxyBase"].get<std::string>()).status, 400);
}

// An answer with the headers the range tests look at.
struct Ranged {
  long status = 0;
  std::string body, content_range, accept_ranges;
};
Ranged get_ranged(HttpClient& http, const std::string& url, const std::string& range) {
  HttpRequest req;
  req.url = url;
  req.max_body = 64u << 20;
  if (!range.empty()) req.headers.emplace_back("Range", range);
  Ranged out;
  req.on_header = [&](std::string_view name, std::string_view value) {
    std::string n(name);
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "content-range") out.content_range = std::string(value);
    if (n == "accept-ranges") out.accept_ranges = std::string(value);
  };
  auto r = http.send(req);
  out.status = r.status;
  out.body = std::move(r.body);
  return out;
}

// The page's Range reaches the sound: 206 with the right bytes whether the host answers the
// range itself or sends the whole sound, 416 beyond its end; without a Range, the whole sound
// and the news that ranges work.
TEST_F(VoiceE2E, ProxyAnswersRangesWhetherTheHostDoesOrNot) {
  const std::string laugh = server_->origin() + "/audio-files/laugh.mp3";
  const auto direct = get(laugh);
  ASSERT_EQ(direct.status, 200);
  const std::string& whole = direct.body;
  const uint64_t n = whole.size();
  ASSERT_GT(n, 1000u);
  const std::string total = "/" + std::to_string(n);
  struct Case {
    std::string range;
    long status;
    std::string body, content_range;
  } cases[] = {
      {"bytes=0-", 206, whole, "bytes 0-" + std::to_string(n - 1) + total},
      {"bytes=100-199", 206, whole.substr(100, 100), "bytes 100-199" + total},
      {"bytes=500-", 206, whole.substr(500), "bytes 500-" + std::to_string(n - 1) + total},
      {"bytes=-10", 206, whole.substr(n - 10), "bytes " + std::to_string(n - 10) + "-" + std::to_string(n - 1) + total},
      {"bytes=" + std::to_string(n) + "-", 416, "", "bytes */" + std::to_string(n)},
      {"bytes=0-1,5-6", 200, whole, ""},  // several ranges: the whole sound, as a server may
  };
  for (const char* mode : {"ok", "whole"}) {
    set_modes({{"files", mode}});
    for (const auto& c : cases) {
      auto res = get_ranged(*http_, proxy_url(laugh), c.range);
      EXPECT_EQ(res.status, c.status) << mode << " " << c.range;
      EXPECT_TRUE(res.body == c.body) << mode << " " << c.range << ": " << res.body.size() << " bytes";
      EXPECT_EQ(res.content_range, c.content_range) << mode << " " << c.range;
      if (c.status != 416) {
        EXPECT_EQ(res.accept_ranges, "bytes") << mode << " " << c.range;
      }
    }
  }
  set_modes({{"files", "ok"}});
  auto plain = get_ranged(*http_, proxy_url(laugh), "");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.accept_ranges, "bytes");
  EXPECT_TRUE(plain.body == whole);
}

// A page socket that takes nothing: sends the request, then never reads. Its receive buffer is
// small, so the helper's writes stop soon.
class StalledPage {
 public:
  StalledPage(uint16_t port, const std::string& target) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connected_ = connected_ && ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
  }
  ~StalledPage() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Waits, reading nothing (reading would let the stream go on), until the helper resets the
  // connection; false when that did not happen within `cap`.
  bool reset_within(std::chrono::milliseconds cap) {
    const auto until = std::chrono::steady_clock::now() + cap;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLRDHUP, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0 && (p.revents & (POLLERR | POLLHUP))) return true;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Eight proxied sounds to pages that never read hold every stream slot only until the write
// deadline: they are cut, and the next sound plays.
TEST_F(VoiceE2E, StalledPagesAreCutAtTheWriteDeadlineAndTheNextSoundPlays) {
  const auto own = own_helper("live-deadline", {{"maxProxyBytes", 64u << 20}, {"writeTimeoutMs", 3000}});
  ASSERT_FALSE(own.proxy_base.empty());
  const std::string& proxy = own.proxy_base;
  const auto port = static_cast<uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
  const std::string path = proxy.substr(proxy.find('/', std::string("http://").size()));
  const std::string big = server_->origin() + "/audio-files/big.mp3";
  const std::string bell = proxy + "?u=" + url_encode(server_->origin() + "/audio-files/bell.mp3");
  const uint64_t big_size = get(big).body.size();
  ASSERT_GT(big_size, 8u << 20);

  std::vector<std::unique_ptr<StalledPage>> pages;
  for (int i = 0; i < 8; ++i) {
    pages.push_back(std::make_unique<StalledPage>(port, path + "?u=" + url_encode(big)));
    ASSERT_TRUE(pages.back()->connected());
  }
  // Every slot is taken while the stalled pages are fed...
  long answer = 0;
  for (int i = 0; i < 200 && answer != 503; ++i) answer = get(bell).status;
  ASSERT_EQ(answer, 503) << "the stalled sounds never took every slot";
  // ...until the deadline cuts them (a stream that ends whole closes without a reset; these
  // cannot end whole, their pages took 4 KiB of 10 MiB)...
  for (auto& page : pages) EXPECT_TRUE(page->reset_within(30s)) << "a stream to a page that never reads was never ended";
  // ...and the next sound plays.
  EXPECT_EQ(get(bell).status, 200);
}

// The process's peak resident memory (VmHWM), in KiB.
uint64_t peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// A 10 MiB sound reaches a page that reads slowly whole and in order (the fetch waits on the
// page's socket), while the helper holds no more than one read of it.
TEST_F(VoiceE2E, LargeSoundStreamsWholeToASlowReader) {
  const auto own = own_helper("live-large", {{"maxProxyBytes", 64u << 20}});
  ASSERT_FALSE(own.proxy_base.empty());
  const std::string proxy = own.proxy_base + "?u=";
  const std::string big = server_->origin() + "/audio-files/big.mp3";
  const auto direct = get(big);
  ASSERT_EQ(direct.status, 200);
  ASSERT_GT(direct.body.size(), 8u << 20);
  ASSERT_EQ(get(proxy + url_encode(server_->origin() + "/audio-files/bell.mp3")).status, 200);  // TLS and the fetch pool warm
  const uint64_t before = peak_rss_kib(own.process->pid());

  HttpRequest req;
  req.url = proxy + url_encode(big);
  req.max_body = 64u << 20;
  std::string body;
  req.body_sink = [&](std::string_view piece) {
    body.append(piece);
    std::this_thread::sleep_for(1ms);  // a page that reads slower than the helper fetches
    return true;
  };
  const auto res = http_->send(req);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(body.size(), direct.body.size());
  EXPECT_TRUE(body == direct.body);  // compared apart: a 10 MiB failure message helps nobody
  if (!tvx::test::kUnderAddressSanitizer) {  // its quarantine keeps the freed pieces resident
    EXPECT_LT(peak_rss_kib(own.process->pid()), before + 8 * 1024) << "the helper buffered the sound";
  }
}

}  // namespace
}  // namespace tvx::live::media
