// Minisign public keys and signatures as the catalogue carries them (Base64 of the files):
// fields are the key, the signature and the installer bytes.
#include "host/games/installer_signature.h"

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::Fields fields(tvx::fuzz::as_text(data, size));
  auto pubkey = fields.next();
  auto signature = fields.next();
  auto installer = fields.rest();
  if (auto raw = tvx::games::decode_base64(pubkey)) FUZZ_CHECK(raw->size() <= pubkey.size() / 4 * 3);
  auto refusal = tvx::games::verify_installer(installer, pubkey, signature);
  if (refusal) FUZZ_CHECK(!refusal->empty());
  return 0;
}
