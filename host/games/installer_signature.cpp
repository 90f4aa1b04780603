/*
 * Checks an installer against a minisign public key and signature, either chunk by chunk during a
 * download or in one call. start() parses both texts and fixes the mode, update() takes the chunks
 * in file order, and finish() gives the verdict, where nullopt means valid. In the prehashed mode
 * a running hash replaces the file; in the legacy mode update() keeps nothing and finish() needs
 * all the bytes.
 */
#include "host/games/installer_signature.h"

#include <sodium.h>

#include <vector>

#include "host/games/messages.h"

namespace tvx::games {
namespace {

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim_ascii_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

constexpr size_t kKeyIdLen = 8;
// The trailing space belongs to the prefix; the signed comment starts right after it.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

// Returns at most `want` views into `text`, without line ends, and ignores what follows.
// "a\r\nb\n" gives "a" and "b": a final newline adds no empty line.
std::vector<std::string_view> minisign_lines(std::string_view text, size_t want) {
  std::vector<std::string_view> lines;
  while (lines.size() < want && !text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<std::string> decode_base64(std::string_view text) {
  text = trim_ascii_ws(text);
  if (text.size() % 4 != 0) return std::nullopt;
  // An upper bound, cut to the real length below: 100 characters reserve 75 bytes, and one "=" of
  // padding leaves 74.
  std::string out(text.size() / 4 * 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still report success, so
  // the end position is compared too. No characters are ignored, so a line break inside the text
  // is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

struct InstallerVerifier::State {
  std::string key;  // "E" "d"|"D", key id, Ed25519 key
  std::string sig;  // algorithm, key id, signature
  std::string comment;
  std::string global;
  bool prehashed = false;
  crypto_generichash_state hash;

  // Skips the 2 algorithm bytes and the 8 of the key id. Valid only because start() has checked
  // the exact size.
  const unsigned char* pk() const {
    return reinterpret_cast<const unsigned char*>(key.data()) + 2 + kKeyIdLen;
  }
  const unsigned char* ed_sig() const {
    return reinterpret_cast<const unsigned char*>(sig.data()) + 2 + kKeyIdLen;
  }
};

InstallerVerifier::InstallerVerifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because State must be a complete type where the unique_ptr destroys it.
InstallerVerifier::~InstallerVerifier() = default;

std::variant<std::unique_ptr<InstallerVerifier>, std::string> InstallerVerifier::start(
    std::string_view pubkey, std::string_view signature) {
  // Public key: comment line, then Base64 of "E" "d"|"D", key id, Ed25519 key (42 bytes).
  auto key_text = decode_base64(pubkey);
  // Base64 is undone twice: once around the whole key text, then on its second line.
  if (!key_text) return std::string(msg::kBadPublicKey);
  auto key_lines = minisign_lines(*key_text, 2);
  if (key_lines.size() < 2) return std::string(msg::kBadPublicKey);
  auto key = decode_base64(key_lines[1]);
  // The size test comes first, so the two index reads after it stay within the string.
  if (!key || key->size() != 2 + kKeyIdLen + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' ||
      ((*key)[1] != 'd' && (*key)[1] != 'D'))
    return std::string(msg::kBadPublicKey);

  // Signature: comment, Base64 of algorithm + key id + signature (74 bytes), trusted comment,
  // Base64 of the global signature (64 bytes).
  auto sig_text = decode_base64(signature);
  if (!sig_text) return std::string(msg::kBadSignature);
  auto lines = minisign_lines(*sig_text, 4);
  if (lines.size() < 4) return std::string(msg::kBadSignature);
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + kKeyIdLen + crypto_sign_BYTES || (*sig)[0] != 'E' ||
      ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return std::string(msg::kBadSignature);
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return std::string(msg::kBadSignature);
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::string(msg::kBadSignature);

  auto state = std::make_unique<State>();
  state->key = std::move(*key);
  // Read before the move on the next line empties `sig`. The signature's letter alone picks the
  // mode; the key's letter is only checked for form.
  state->prehashed = (*sig)[1] == 'D';
  state->sig = std::move(*sig);
  // Copied, since the lines are views into sig_text, which ends with this function.
  state->comment = std::string(lines[2].substr(kTrusted.size()));
  state->global = std::move(*global);
  // A return of 1 means the library was already initialised, so only negative values are failures.
  if (sodium_init() < 0) return std::string(msg::kSignatureMismatch);
  // Unkeyed, with the 64-byte output length that finish() must ask for again.
  crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  return std::unique_ptr<InstallerVerifier>(new InstallerVerifier(std::move(state)));
}

void InstallerVerifier::update(std::string_view bytes) {
  if (state_->prehashed)
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

bool InstallerVerifier::needs_whole_file() const { return !state_->prehashed; }

std::optional<std::string> InstallerVerifier::finish(std::string_view whole) {
  const State& s = *state_;
  // Compares the key ids, bytes 2 to 9 of both blobs: a signature made with another key is refused
  // before any curve arithmetic.
  if (s.sig.compare(2, kKeyIdLen, s.key, 2, kKeyIdLen) != 0) return msg::kSignatureMismatch;
  int bad = 0;
  if (s.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // Closes the running hash, so call finish() once and send no update() after it.
    crypto_generichash_final(&state_->hash, hash, sizeof hash);
    bad = crypto_sign_verify_detached(s.ed_sig(), hash, sizeof hash, s.pk());
  } else {
    bad = crypto_sign_verify_detached(s.ed_sig(), reinterpret_cast<const unsigned char*>(whole.data()),
                                      whole.size(), s.pk());
  }
  if (bad != 0) return msg::kSignatureMismatch;

  // The second signature covers the 64 signature bytes followed by the comment. Without this check
  // the comment could be changed while the file's own signature still matched.
  std::string global_message(reinterpret_cast<const char*>(s.ed_sig()), crypto_sign_BYTES);
  global_message.append(s.comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.global.data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), s.pk()) != 0)
    return msg::kSignatureMismatch;
  return std::nullopt;
}

// Passes the bytes to both steps, whichever mode applies: update() ignores them in the legacy mode
// and finish() in the prehashed one.
std::optional<std::string> verify_installer(std::string_view installer, std::string_view pubkey,
                                            std::string_view signature) {
  auto started = InstallerVerifier::start(pubkey, signature);
  if (auto* failure = std::get_if<std::string>(&started)) return *failure;
  auto& verifier = *std::get<std::unique_ptr<InstallerVerifier>>(started);
  verifier.update(installer);
  return verifier.finish(installer);
}

}  // namespace tvx::games
