#pragma once
// Pure text work for the speech engines: splitting for the translate endpoint, SSML for the
// neural voices and the frames of their WebSocket protocol.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::live::media {

// Removes control characters and invalid UTF-8, folds white space runs into one space, trims,
// and cuts the text to `max_code_points` (never inside a character).
std::string clean_speech_text(std::string_view text, size_t max_code_points);

// Splits `text` into pieces of at most `max_code_points` characters, cutting after a space or
// punctuation where there is one in the piece (a word boundary), else between characters
// (Thai is written without spaces). Pieces are trimmed; none is empty.
std::vector<std::string> split_for_speech(std::string_view text, size_t max_code_points);

// Escapes XML's five special characters.
std::string escape_ssml(std::string_view text);
// A neural voice name such as "th-TH-PremwadeeNeural" (letters, digits and dashes only).
bool valid_voice_name(std::string_view voice);

struct Prosody {
  int rate = 0;    // percent, -100..200
  int pitch = 0;   // Hz offset, -100..100
  int volume = 0;  // percent, -100..0
};
std::string make_ssml(std::string_view voice, const Prosody& p, std::string_view text);

// The client's two text frames: the output format, then the SSML of one request.
std::string edge_config_frame(std::string_view timestamp);
std::string edge_ssml_frame(std::string_view request_id, std::string_view timestamp, std::string_view ssml);
// A text frame's "Path:" header value ("turn.start", "turn.end", ...), or empty.
std::string edge_text_path(std::string_view frame);
// The X-RequestId of a text frame (its head) or of a binary frame, empty when it has none: the
// service tags every frame of an answer with the id of the request it answers.
std::string edge_text_request_id(std::string_view frame);
std::string edge_audio_request_id(std::string_view frame);
// A binary frame: 2-byte big-endian header length, header lines, then audio. The audio part
// when the header's Path is "audio"; an empty view for other binary frames; nothing when
// malformed.
std::optional<std::string_view> edge_audio_payload(std::string_view frame);
// The service's time-bound client token: SHA-256 of the Windows file time (100 ns ticks since
// 1601) rounded down to five minutes followed by the trusted client token, in upper-case hex.
std::string edge_gec_token(int64_t unix_seconds, std::string_view trusted_client_token);

}  // namespace tvx::live::media
