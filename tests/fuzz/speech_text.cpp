// Text on its way to the speech services (chat from viewers) and the neural voice's answer
// frames. Fields: the text, the split length (first byte), a frame.
#include <string>

#include "live-helper/media/speech_text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live::media;

namespace {
// Code points of valid UTF-8, or SIZE_MAX when it is not valid.
size_t code_points(std::string_view s) {
  // Counts once per sequence, while i moves on by the sequence's byte length.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so
    // 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x80 matches none and gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return SIZE_MAX;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return SIZE_MAX;
    i += len;
  }
  return n;
}

std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::Fields f(tvx::fuzz::as_text(data, size));
  const auto text = f.next();
  const auto limit = f.next();
  const auto frame = f.rest();
  // 'A' (65) gives a limit of 66 and a missing field gives 200. NUL separates the fields, so the
  // byte is never 0 and the limit lies between 2 and 256.
  const size_t max_cp = 1 + (limit.empty() ? 199 : static_cast<unsigned char>(limit[0]));

  const std::string clean = clean_speech_text(text, 500);
  // Invalid UTF-8 counts as SIZE_MAX, so this one comparison tests both validity and length.
  FUZZ_CHECK(code_points(clean) <= 500);
  FUZZ_CHECK(clean.empty() || (clean.front() != ' ' && clean.back() != ' '));
  FUZZ_CHECK(clean.find("  ") == std::string::npos);
  // The cast matters where char is signed: bytes of multi-byte characters would be negative and
  // fail the test.
  for (char c : clean) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  std::string joined;
  for (const auto& piece : split_for_speech(clean, max_cp)) {
    FUZZ_CHECK(!piece.empty() && piece.front() != ' ' && piece.back() != ' ');
    FUZZ_CHECK(code_points(piece) <= max_cp);
    joined += piece;
  }
  // Splitting may drop spaces at the cuts, so both sides are compared without them; any other
  // lost, added or reordered character shows up.
  FUZZ_CHECK(without_spaces(joined) == without_spaces(clean));

  const std::string ssml = escape_ssml(clean);
  // "&" is not in the list because the escapes themselves begin with it.
  FUZZ_CHECK(ssml.find_first_of("<>\"'") == std::string::npos);
  if (valid_voice_name(text))
    FUZZ_CHECK(std::string(text).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") ==
               std::string::npos);

  // Compares addresses, not content: the payload must be a view into the frame that reaches
  // exactly to its end.
  if (auto audio = edge_audio_payload(frame); audio && !audio->empty())
    FUZZ_CHECK(audio->data() + audio->size() == frame.data() + frame.size());
  FUZZ_CHECK(edge_text_path(frame).size() <= frame.size());
  return 0;
}
