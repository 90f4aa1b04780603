#include "live-helper/media/speech_text.h"

#include <openssl/sha.h>

#include <cstdio>

namespace tvx::live::media {

namespace {
// Decodes one UTF-8 character at `i`; its length, or 0 when invalid.
size_t utf8_length(std::string_view s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The lead byte's high bits give the length. A stray continuation byte matches no case and gives
  // 0, as does a sequence that would run past the end.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value allowed for each length, which rejects overlong forms: the bytes C0 80 decode
  // to 0, below the 0x80 a two-byte form needs. Surrogates and values above 0x10FFFF are refused
  // too.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// Besides ASCII punctuation these are Thai paiyannoi and mai yamok, and the ideographic comma and
// full stop.
bool is_break(uint32_t cp) {
  return cp == ' ' || cp == ',' || cp == '.' || cp == '!' || cp == '?' || cp == ';' || cp == ':' || cp == 0x0E2F ||
         cp == 0x0E46 || cp == 0x3001 || cp == 0x3002;
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}
}  // namespace

std::string clean_speech_text(std::string_view text, size_t max_code_points) {
  std::string out;
  size_t count = 0;
  bool space = false;
  for (size_t i = 0; i < text.size() && count < max_code_points;) {
    uint32_t cp = 0;
    size_t n = utf8_length(text, i, &cp);
    if (n == 0) {
      ++i;
      continue;
    }
    const bool white = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 || cp == 0x3000;
    // Direction marks, embeddings, overrides and isolates count as controls: in a file name
    // they make the text read other than it is.
    const bool direction = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                           (cp >= 0x2066 && cp <= 0x2069);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || direction;
    if (white) {
      space = !out.empty();
    } else if (!control) {
      if (space) {
        if (count + 1 >= max_code_points) break;  // a cut right after a space would end in one
        out += ' ';
        ++count;
        space = false;
      }
      out.append(text.substr(i, n));
      ++count;
    }
    i += n;
  }
  return out;
}

std::vector<std::string> split_for_speech(std::string_view text, size_t max_cp) {
  std::vector<std::string> pieces;
  // A limit of 0 would make no progress in the loop below, so it gives no pieces.
  if (max_cp == 0) return pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t i = start, count = 0, last_break = std::string_view::npos;
    while (i < text.size() && count < max_cp) {
      uint32_t cp = 0;
      size_t n = utf8_length(text, i, &cp);
      // An invalid byte counts as one character, so the scan still moves forward.
      if (n == 0) n = 1;
      i += n;
      ++count;
      if (is_break(cp)) last_break = i;
    }
    size_t end = i;
    // The break is used only when text remains beyond the window. With a limit of 8, "hello world"
    // is read up to "hello wo", cut back to just after the space, and gives "hello" and then
    // "world". Without a break the cut falls at the window's end.
    if (i < text.size() && last_break != std::string_view::npos && last_break > start) end = last_break;
    std::string piece = trim(std::string(text.substr(start, end - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = end;
  }
  return pieces;
}

std::string escape_ssml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// make_ssml places the voice in a quoted attribute without escaping it, so a name must pass this
// check first. Quotes and angle brackets are not accepted.
bool valid_voice_name(std::string_view voice) {
  if (voice.empty() || voice.size() > 80) return false;
  for (char c : voice)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

namespace {
// Zero and positive values need an explicit plus, giving "+0Hz" or "+20%"; to_string already
// writes the minus of a negative one.
std::string signed_value(int v, const char* unit) { return (v >= 0 ? "+" : "") + std::to_string(v) + unit; }
}  // namespace

std::string make_ssml(std::string_view voice, const Prosody& p, std::string_view text) {
  return "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='en-US'><voice name='" +
         std::string(voice) + "'><prosody pitch='" + signed_value(p.pitch, "Hz") + "' rate='" +
         signed_value(p.rate, "%") + "' volume='" + signed_value(p.volume, "%") + "'>" + escape_ssml(text) +
         "</prosody></voice></speak>";
}

std::string edge_config_frame(std::string_view timestamp) {
  return "X-Timestamp:" + std::string(timestamp) +
         "\r\nContent-Type:application/json; charset=utf-8\r\nPath:speech.config\r\n\r\n"
         R"({"context":{"synthesis":{"audio":{"metadataoptions":{"sentenceBoundaryEnabled":"false",)"
         R"("wordBoundaryEnabled":"false"},"outputFormat":"audio-24khz-48kbitrate-mono-mp3"}}}})";
}

// The "Z" is added after the timestamp here but not in edge_config_frame, so both can be given the
// same string.
std::string edge_ssml_frame(std::string_view request_id, std::string_view timestamp, std::string_view ssml) {
  return "X-RequestId:" + std::string(request_id) + "\r\nContent-Type:application/ssml+xml\r\nX-Timestamp:" +
         std::string(timestamp) + "Z\r\nPath:ssml\r\n\r\n" + std::string(ssml);
}

namespace {
std::string header_value(std::string_view head, std::string_view name) {
  size_t pos = 0;
  while (pos < head.size()) {
    size_t eol = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      line.remove_prefix(name.size() + 1);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return std::string(line);
    }
    if (eol == std::string_view::npos) break;
    pos = eol + 2;
  }
  return {};
}
std::string header_path(std::string_view head) { return header_value(head, "Path"); }
// The head of a binary frame, empty when the frame is malformed.
std::string_view audio_head(std::string_view frame) {
  if (frame.size() < 2) return {};
  size_t head_len = (static_cast<unsigned char>(frame[0]) << 8) | static_cast<unsigned char>(frame[1]);
  if (2 + head_len > frame.size()) return {};
  return frame.substr(2, head_len);
}
}  // namespace

std::string edge_text_request_id(std::string_view frame) {
  return header_value(frame.substr(0, frame.find("\r\n\r\n")), "X-RequestId");
}

std::string edge_audio_request_id(std::string_view frame) { return header_value(audio_head(frame), "X-RequestId"); }

std::string edge_text_path(std::string_view frame) {
  // When there is no blank line, find gives npos and the whole frame is read as headers.
  return header_path(frame.substr(0, frame.find("\r\n\r\n")));
}

std::optional<std::string_view> edge_audio_payload(std::string_view frame) {
  if (frame.size() < 2) return std::nullopt;
  // Bytes 00 80 mean 128 header bytes, so the audio starts at offset 130.
  size_t head_len = (static_cast<unsigned char>(frame[0]) << 8) | static_cast<unsigned char>(frame[1]);
  if (2 + head_len > frame.size()) return std::nullopt;
  if (header_path(frame.substr(2, head_len)) != "audio") return std::string_view{};
  // The view points into `frame`, whose buffer must outlive it.
  return frame.substr(2 + head_len);
}

std::string edge_gec_token(int64_t unix_seconds, std::string_view trusted_client_token) {
  constexpr int64_t kEpochGap = 11644473600;  // seconds from 1601 to 1970
  int64_t secs = unix_seconds + kEpochGap;
  // Unix times 900 to 1199 all round down to the same value, so the token stays the same for five
  // minutes.
  secs -= secs % 300;
  // Appending seven zeros multiplies the seconds by ten million, which turns them into 100 ns
  // ticks.
  std::string input = std::to_string(secs) + "0000000" + std::string(trusted_client_token);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  std::string out;
  char buf[3];
  for (unsigned char d : digest) {
    std::snprintf(buf, sizeof buf, "%02X", d);
    out += buf;
  }
  return out;
}

}  // namespace tvx::live::media
