// The helper's pure voice and sound checks: text splitting and cleaning, SSML, the voice
// protocol's frames, search normalisation and its rate, sniffing, ranges and path/host checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "live-helper/media/media_checks.h"
#include "live-helper/media/media_service.h"
#include "live-helper/media/media_settings.h"
#include "live-helper/media/sound_search.h"
#include "live-helper/media/speech_text.h"
#include "tests/support/temp_dir.h"

namespace tvx::live::media {
namespace {
namespace fs = std::filesystem;

// Checks the media functions on fixed inputs, without a server or a network; only the sound path
// test touches the disk, in a temporary folder. Most tests walk a table of inputs and expected
// results and print the failing input. The speech tests share a character counter, because their
// limits are in code points, not bytes.
size_t code_points(const std::string& s) {
  size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a character counts once, at
  // its lead byte: a three-byte Thai letter adds 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// "hello world" is exactly 11 characters, yet with a limit of 11 the expected first piece of the
// longer text is "hello", cut at the space inside the window. With a limit of 9, "one, two." stays
// whole up to its full stop. The Thai text has 22 code points and splits 10, 10 and 2, even
// between a consonant and its vowel mark.
TEST(SpeechText, SplitsAtWordBoundariesWithinTheLimit) {
  const std::string thai = "สวัสดีครับยินดีต้อนรับ";  // no spaces: cut between characters
  struct Case {
    std::string text;
    size_t max;
    std::vector<std::string> want;
  } cases[] = {
      {"hello world", 200, {"hello world"}},
      {"hello world again", 11, {"hello", "world again"}},
      {"one, two. three", 9, {"one, two.", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"   ", 5, {}},
      {"", 5, {}},
      {thai, 10, {"สวัสดีครับ", "ยินดีต้อนร", "ับ"}},
  };
  for (const auto& c : cases) {
    auto got = split_for_speech(c.text, c.max);
    EXPECT_EQ(got, c.want) << c.text;
    for (const auto& piece : got) EXPECT_LE(code_points(piece), c.max) << piece;
  }
}

// The words and their spaces come to 850 characters (10 words of 6, 90 of 7, 20 of 8), so pieces
// of at most 200 must number at least five.
TEST(SpeechText, LongTextsJoinBackWithoutLosingWords) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "word" + std::to_string(i) + " ";
  auto pieces = split_for_speech(text, 200);
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (const auto& p : pieces) {
    EXPECT_LE(code_points(p), 200u);
    // Puts back one space per piece, the last included, because the text itself ends in a space.
    // The comparison holds only if the splitter drops exactly the space at each cut and at the
    // end.
    joined += p + " ";
  }
  EXPECT_EQ(joined, text);
}

// Runs of whitespace become one space and the ends are trimmed. Only the escape byte of a terminal
// sequence goes, so its printable rest "[31m" stays. The limit counts code points: two of the
// three Thai letters remain. The emoji joiner U+200D sits right before the dropped U+200E, so a
// filter written as a range must not start one too early.
TEST(SpeechText, CleaningDropsControlsAndBrokenBytesAndCaps) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"  a\tb\n\nc  ", 100, "a b c"},
      {std::string("x\x01\x1b[31my"), 100, "x[31my"},
      {std::string("ok\xff\xfe!"), 100, "ok!"},
      {"ไทย", 2, "ไท"},
      {"abc def", 4, "abc"},  // a cut right after a space drops the space
      {"abc def", 5, "abc d"},
      // Direction controls (a right-to-left override makes "evil\u202Egnp.mp3" show as
      // "evilpng.mp3"...) go; the joiner inside an emoji stays.
      {"evil\u202Egnp.mp3", 100, "evilgnp.mp3"},
      {"a\u202Ab\u202Bc\u202Cd\u202De", 100, "abcde"},
      {"\u2066x\u2067y\u2068z\u2069", 100, "xyz"},
      {"\u200Eleft\u200Fright\u061C", 100, "leftright"},
      {"\U0001F468\u200D\U0001F469", 100, "\U0001F468\u200D\U0001F469"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_speech_text(c.in, c.max), c.want) << c.in;
}

TEST(SpeechText, SsmlEscapesMarkupAndCarriesProsody) {
  EXPECT_EQ(escape_ssml("<b>&'\"</b>"), "&lt;b&gt;&amp;&apos;&quot;&lt;/b&gt;");
  // The three numbers are rate, pitch and volume in that order, while the markup names pitch
  // first. A positive rate needs its plus sign. The spoken text tries to close the prosody element
  // and must arrive escaped.
  const std::string ssml = make_ssml("th-TH-NiwatNeural", {25, -10, -40}, "</prosody><x>");
  EXPECT_NE(ssml.find("<voice name='th-TH-NiwatNeural'>"), std::string::npos);
  EXPECT_NE(ssml.find("pitch='-10Hz' rate='+25%' volume='-40%'"), std::string::npos);
  EXPECT_NE(ssml.find("&lt;/prosody&gt;&lt;x&gt;"), std::string::npos);
  EXPECT_EQ(ssml.find("<x>"), std::string::npos);
  // The voice name goes into a single-quoted attribute, so a quote, a space or an angle bracket in
  // it is refused, as is an empty name.
  for (auto [voice, ok] : std::vector<std::pair<std::string, bool>>{
           {"th-TH-PremwadeeNeural", true}, {"", false}, {"a'b", false}, {"x y", false}, {"th-TH-<x>", false}})
    EXPECT_EQ(valid_voice_name(voice), ok) << voice;
}

TEST(SpeechText, VoiceProtocolFrames) {
  EXPECT_EQ(edge_text_path("X-RequestId:1\r\nPath:turn.end\r\n\r\n{}"), "turn.end");
  // Only the headers before the first blank line count; a Path in the body must not win.
  EXPECT_EQ(edge_text_path("Path:turn.start\r\n\r\nPath:turn.end"), "turn.start");
  const std::string head = "X-RequestId:1\r\nPath:audio\r\n";
  // A binary frame opens with two bytes holding the header length, high byte first. The header
  // here is 27 bytes, so the first byte is 0.
  std::string frame = {static_cast<char>(0), static_cast<char>(head.size())};
  frame += head + "MP3";
  EXPECT_EQ(edge_audio_payload(frame), std::optional<std::string_view>("MP3"));
  // The length 9 covers "Path:meta". A well-formed frame of another kind gives an empty payload,
  // which differs from the nullopt of a malformed one.
  std::string other = {0, 9};
  other += "Path:meta";
  EXPECT_EQ(edge_audio_payload(other), std::optional<std::string_view>(""));
  // The length bytes 01 00 announce a 256-byte header, but only five bytes follow.
  EXPECT_FALSE(edge_audio_payload(std::string("\x01\x00short", 7)));
  EXPECT_FALSE(edge_audio_payload("x"));
  // Every frame names the request it answers; a frame without one, or a broken one, names none.
  EXPECT_EQ(edge_text_request_id("X-RequestId:ab12\r\nPath:turn.end\r\n\r\n{}"), "ab12");
  EXPECT_EQ(edge_text_request_id("Path:turn.end\r\n\r\nX-RequestId:late"), "");
  // The header name must match in full, not just by its beginning.
  EXPECT_EQ(edge_text_request_id("X-RequestIdX:1\r\n\r\n"), "");
  EXPECT_EQ(edge_audio_request_id(frame), "1");
  EXPECT_EQ(edge_audio_request_id(other), "");
  EXPECT_EQ(edge_audio_request_id(std::string("\x01\x00short", 7)), "");
  EXPECT_NE(edge_ssml_frame("id", "now", "<speak/>").find("Path:ssml\r\n\r\n<speak/>"), std::string::npos);
  // The token changes every five minutes only, and is 64 upper-case hex digits.
  const std::string t = edge_gec_token(1'700'000'000, "TOKEN");
  EXPECT_EQ(t.size(), 64u);
  EXPECT_EQ(t.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Counted in multiples of 300, this time is 200 seconds into its window, so 39 more reaches 239
  // and stays inside, while 300 more must land in the next one.
  EXPECT_EQ(t, edge_gec_token(1'700'000'000 + 39, "TOKEN"));  // the same five-minute window
  EXPECT_NE(t, edge_gec_token(1'700'000'000 + 300, "TOKEN"));
}

// The WAV and M4A heads are built with explicit lengths, since a string made from a plain literal
// ends at its first zero byte. MP3 is recognised by an ID3 tag or by a bare frame header: 0xFB is
// 1111 1011 with layer bits 01, while 0xE0 completes the sync bits but has layer bits 00.
TEST(MediaChecks, SniffsAudioByContent) {
  struct Case {
    std::string head;
    std::optional<std::string> want;
  } cases[] = {
      {std::string("RIFF\0\0\0\0WAVEfmt ", 16), "wav"},
      {"OggS\0\x02", "ogg"},
      {"fLaC\0\0", "flac"},
      {std::string("\0\0\0\x20" "ftypM4A ", 12), "m4a"},
      {"ID3\x04\0", "mp3"},
      {"\xff\xf3\x40\xc4", "mp3"},
      {"\xff\xfb\x90\x64", "mp3"},
      {"\xff\xe0", std::nullopt},  // reserved layer
      {"<html>", std::nullopt},
      {"RIFF\0\0\0\0AVI ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_audio(c.head), c.want) << c.head;
}

// Both ends are inclusive, so the last byte of 100 is 99, and "bytes=90-500" is cut to 90-99. A
// suffix counts from the end: -10 starts at 100 - 10 = 90, and -500 is held at 0. A range that
// starts at 100 or asks for zero bytes is unsatisfiable. Malformed, reversed, multiple or
// overflowing ranges count as no range at all, so the whole file is sent.
TEST(MediaChecks, Ranges) {
  struct Case {
    std::string header;
    uint64_t size;
    RangeVerdict verdict;
    uint64_t first, last;
  } cases[] = {
      {"", 100, RangeVerdict::Whole, 0, 0},
      {"bytes=0-9", 100, RangeVerdict::Partial, 0, 9},
      {"bytes=90-", 100, RangeVerdict::Partial, 90, 99},
      {"bytes=90-500", 100, RangeVerdict::Partial, 90, 99},
      {"bytes=-10", 100, RangeVerdict::Partial, 90, 99},
      {"bytes=-500", 100, RangeVerdict::Partial, 0, 99},
      {"bytes=100-", 100, RangeVerdict::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeVerdict::Unsatisfiable, 0, 0},
      {"bytes=5-1", 100, RangeVerdict::Whole, 0, 0},
      {"bytes=0-1,5-6", 100, RangeVerdict::Whole, 0, 0},
      {"items=0-1", 100, RangeVerdict::Whole, 0, 0},
      {"bytes=x-1", 100, RangeVerdict::Whole, 0, 0},
      {"bytes=99999999999999999999-", 100, RangeVerdict::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    EXPECT_EQ(parse_range(c.header, c.size, &r), c.verdict) << c.header;
    // Only a partial verdict has its bounds compared; the zeros in the other rows are not looked
    // at.
    if (c.verdict == RangeVerdict::Partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(MediaChecks, SoundPathsStayInsideTheFolderWithoutLinks) {
  tvx::test::TempDir dir("tvx-media-paths");
  const fs::path root = dir.path() / "sounds";
  fs::create_directories(root / "sub");
  std::ofstream(root / "a.mp3") << "x";
  std::ofstream(root / "sub" / "b.wav") << "x";
  std::ofstream(dir.path() / "secret.txt") << "x";
  fs::create_symlink(dir.path() / "secret.txt", root / "link.mp3");
  // This link leads to the parent folder, so "up/secret.txt" names a real, regular file. Its
  // refusal must come from the link on the way, not from a missing file.
  fs::create_directory_symlink(dir.path(), root / "up");
  // The rows start from the resolved folder, so a temporary directory that is itself reached
  // through a link can't make the good paths fail.
  const std::string r = fs::canonical(root).string();
  // The row with a zero byte keeps all eight characters of its literal. A C file call would stop
  // at the zero and open a.mp3, so the check has to look at the full string.
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {r + "/a.mp3", true},
      {r + "/sub/b.wav", true},
      {r + "/sub/../a.mp3", false},            // ".." refused even when it stays inside
      {r + "/../secret.txt", false},
      {r + "/link.mp3", false},                // a link to a file outside
      {r + "/up/secret.txt", false},           // a linked folder on the way
      {r + "/missing.mp3", false},
      {r + "/sub", false},                     // a folder is not a sound
      {r, false},
      {"a.mp3", false},                        // relative
      {(dir.path() / "secret.txt").string(), false},
      {r + "x/a.mp3", false},                  // a sibling folder whose name starts the same
      {r + std::string("/a.mp3\0x", 8), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_sound_file(root, c.path).has_value(), c.ok) << c.path;
}

TEST(MediaChecks, ProxyHosts) {
  // An entry without a port covers the host and its subdomains on the scheme's usual port. An
  // entry with a port covers that port alone: 8443 passes, while 9999 or no port is refused.
  const std::vector<std::string> allowed = {"freesound.org", "127.0.0.1:8443"};
  // Host names compare without regard to case, and a subdomain must end at a dot:
  // "evilfreesound.org" ends in the listed name but is another host. A user part before "@" is
  // refused even when the host after it is listed.
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://freesound.org/a.mp3", true},
      {"https://cdn.freesound.org/a.mp3?x=1", true},
      {"http://CDN.FreeSound.org:80/a.mp3", true},
      {"https://freesound.org:8080/a.mp3", false},  // another port
      {"https://evilfreesound.org/a.mp3", false},
      {"https://freesound.org.evil.com/a.mp3", false},
      {"https://user@freesound.org/a.mp3", false},
      {"https://evil.com\\@freesound.org/", false},
      {"https://127.0.0.1:8443/audio-files/bell.mp3", true},
      {"https://127.0.0.1/x.mp3", false},
      {"https://127.0.0.1:9999/x.mp3", false},
      {"file:///etc/passwd", false},
      {"ftp://freesound.org/a.mp3", false},
      {"https://", false},
      {"https://free sound.org/", false},
      {"//freesound.org/a.mp3", false},
      {"https://evil.com%2f.freesound.org/", false},              // percent signs in a host
      {"https://evil.com\xE3\x80\x82" "freesound.org/", false},  // an ideographic full stop
      {"https://[::1]:8443/x.mp3", false},
  };
  // proxy_refusal returns a reason when it refuses, so an empty result means the address is
  // allowed.
  for (const auto& c : cases) EXPECT_EQ(!proxy_refusal(c.url, allowed).has_value(), c.ok) << c.url;
}

// A relative name replaces the last path segment once the base's query is gone; otherwise the
// slash in "?q=/1" would be taken for the last one. A location starting with "//" keeps only the
// scheme, so port 8443 does not carry over to c.org. An address inside the query of
// "/z.mp3?next=..." does not make that location absolute.
TEST(MediaChecks, RedirectLocations) {
  struct Case {
    std::string base, location, want;
  } cases[] = {
      {"https://a.org/x/y.mp3?q=1", "https://b.org/z", "https://b.org/z"},
      {"https://a.org/x/y.mp3", "/z.mp3", "https://a.org/z.mp3"},
      {"https://a.org/x/y.mp3?q=/1", "z.mp3", "https://a.org/x/z.mp3"},
      {"https://a.org:8443/x", "//c.org/w", "https://c.org/w"},
      {"https://a.org/x/y.mp3", "/z.mp3?next=https://b.org/", "https://a.org/z.mp3?next=https://b.org/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_location(c.base, c.location), c.want) << c.location;
}

TEST(MediaChecks, QueryValues) {
  EXPECT_EQ(query_value("p=%2Fa%20b%2B.mp3&x=1", "p"), "/a b+.mp3");
  // A bare plus means a space; a literal plus has to arrive as %2B, as in the line above.
  EXPECT_EQ(query_value("x=1&u=a+b", "u"), "a b");
  EXPECT_EQ(query_value("pp=1", "p"), std::nullopt);
  // One broken escape voids the value instead of returning part of it.
  EXPECT_EQ(query_value("p=%zz", "p"), std::nullopt);
  EXPECT_EQ(query_value("p=%2", "p"), std::nullopt);
  // The encoder must escape "&", "=" and "#", or the value would be cut short when read back.
  EXPECT_EQ(query_value(std::string("p=") + url_encode("/ä ?&=#"), "p"), "/ä ?&=#");
}

TEST(SoundSearch, NormalisesRowsAndToleratesMissingFields) {
  const json answer = json::parse(R"({"results": [
    {"title": "Bell", "creator": "Ann", "source": "freesound", "duration": 1234,
     "url": "https://cdn.freesound.org/b.mp3", "license": "by", "license_version": "4.0",
     "license_url": "https://creativecommons.org/licenses/by/4.0/", "attribution": "Bell by Ann",
     "foreign_landing_url": "https://freesound.org/s/1"},
    {"url": "https://freesound.org/c.mp3", "provider": "jamendo", "license": "cc0", "duration": null},
    {"title": "<b>x</b>\u0007", "url": "https://elsewhere.example/d.mp3"},
    {"title": "no url"},
    {"title": "bad url", "url": 5},
    "not a row"
  ]})");
  const json rows = normalise_search_results(answer, {"freesound.org"}, 20);
  // Of six entries two remain: the third is on a host that isn't allowed, two have no text url,
  // and the last is not an object.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "Bell");
  EXPECT_EQ(rows[0]["creator"], "Ann");
  EXPECT_EQ(rows[0]["source"], "freesound");
  // The service sends milliseconds and the row holds seconds to two decimals: 1234 becomes 1.23.
  EXPECT_DOUBLE_EQ(rows[0]["duration"].get<double>(), 1.23);
  EXPECT_EQ(rows[0]["sound"], "https://cdn.freesound.org/b.mp3");
  EXPECT_EQ(rows[0]["license"], "CC BY 4.0");
  EXPECT_EQ(rows[0]["attribution"], "Bell by Ann");
  EXPECT_EQ(rows[1]["name"], "Untitled");
  EXPECT_EQ(rows[1]["creator"], "");
  // This entry has no source, so its provider is used instead.
  EXPECT_EQ(rows[1]["source"], "jamendo");
  EXPECT_TRUE(rows[1]["duration"].is_null());
  EXPECT_EQ(rows[1]["license"], "CC0");
  // Answers of the wrong shape must give an empty list rather than throw.
  for (const json& bad : {json(nullptr), json::array(), json{{"results", "x"}}, json::object()})
    EXPECT_TRUE(normalise_search_results(bad, {"freesound.org"}, 20).empty()) << bad.dump();
  json many = {{"results", json::array()}};
  for (int i = 0; i < 50; ++i) many["results"].push_back({{"url", "https://freesound.org/" + std::to_string(i)}});
  EXPECT_EQ(normalise_search_results(many, {"freesound.org"}, 20).size(), 20u);
}

// Only http(s) addresses cross into the page as the licence's and the sound's page links.
TEST(SoundSearch, LinksOtherThanHttpAreDropped) {
  struct Case {
    const char* link;
    bool kept;
  } cases[] = {
      {"https://creativecommons.org/licenses/by/4.0/", true},
      {"http://freesound.org/s/1", true},
      {"HTTPS://freesound.org/s/1", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(document.domain)//https://x", false},
      {" javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"//evil.example/x", false},
      {"https://user:pw@evil.example/", false},
      {"https://freesound.org/<x>", true},  // a path is text to the page, never markup
      {"https://evil.example/\n<x>", false},
      {"https://a b.example/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The sound's own url is valid in each row, so only the link varies: a refused link blanks its
    // field but keeps the result.
    json answer = {{"results", json::array({{{"url", "https://freesound.org/a.mp3"}, {"license_url", c.link},
                                             {"foreign_landing_url", c.link}}})}};
    const json rows = normalise_search_results(answer, {"freesound.org"}, 20);
    ASSERT_EQ(rows.size(), 1u) << c.link;
    EXPECT_EQ(rows[0]["licenseUrl"], c.kept ? c.link : "") << c.link;
    EXPECT_EQ(rows[0]["page"], c.kept ? c.link : "") << c.link;
  }
  // Links that are not text are treated like refused ones.
  json odd = {{"results", json::array({{{"url", "https://freesound.org/a.mp3"}, {"license_url", 5}, {"foreign_landing_url", nullptr}}})}};
  const json rows = normalise_search_results(odd, {"freesound.org"}, 20);
  EXPECT_EQ(rows[0]["licenseUrl"], "");
  EXPECT_EQ(rows[0]["page"], "");
}

TEST(SoundSearch, TwentyAMinuteOnAFrozenClock) {
  RateWindow rate(20, std::chrono::minutes(1));
  // Times are passed in, so the test never sleeps. Starting an hour after the clock's zero leaves
  // room to look back a minute.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(rate.try_take(t0 + std::chrono::seconds(i))) << i;
  EXPECT_FALSE(rate.try_take(t0 + std::chrono::seconds(30)));
  // The first take, at second 0, is still inside the window by one millisecond.
  EXPECT_FALSE(rate.try_take(t0 + std::chrono::milliseconds(59'999)));
  // At second 60 the takes of seconds 1 to 19 remain, which is 19, so one more fits and fills the
  // window again.
  EXPECT_TRUE(rate.try_take(t0 + std::chrono::seconds(60)));   // the first one left the window
  EXPECT_FALSE(rate.try_take(t0 + std::chrono::seconds(60)));  // refusals are not counted, but this one is full
}

TEST(MediaSettings, ConfigOverridesMemberByMember) {
  const json cfg = json::parse(R"({"caFile": "/ca.pem", "voice": {"googleUrl": "https://x/tts",
    "proxyHosts": ["a.org", 5], "maxProxyBytes": 1000, "requestTimeoutMs": "soon"}})");
  // Each member stands alone: a value of the wrong type, such as "soon" for a number, leaves that
  // default in place while its neighbours still apply.
  MediaSettings s = media_settings_from(cfg);
  EXPECT_EQ(s.ca_file, "/ca.pem");
  EXPECT_EQ(s.google_url, "https://x/tts");
  // The configured list replaces the default hosts instead of adding to them, and the number in it
  // is skipped.
  EXPECT_EQ(s.proxy_hosts, std::vector<std::string>{"a.org"});
  EXPECT_EQ(s.max_proxy_bytes, 1000u);
  EXPECT_EQ(s.request_timeout_ms, MediaSettings{}.request_timeout_ms);
  EXPECT_EQ(s.edge_url, MediaSettings{}.edge_url);
}

TEST(MediaService, Base64BothWays) {
  // Lengths 0 to 3 cover each padding form: "a" encodes with two "=", "ab" with one, "abc" with
  // none. The last string checks that zero and high bytes survive.
  for (std::string s : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(decode_base64(encode_base64(s)), s);
  // Three characters are not a full group of four, and "!" is outside the alphabet; both must fail
  // rather than decode in part.
  EXPECT_FALSE(decode_base64("abc"));
  EXPECT_FALSE(decode_base64("ab!="));
}

}  // namespace
}  // namespace tvx::live::media
