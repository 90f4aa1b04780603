// The package check works on the hash computed while downloading, against signatures made by
// the real minisign tool.
#include <gtest/gtest.h>

#include "host/games/installer_signature.h"
#include "host/update/package_signature.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx::update {
namespace {

// Runs the package through the incremental hash in steps of `piece` bytes. `substr` clamps at the
// end, so the last step may be shorter. `piece` must not be zero, or `at` would never advance and
// the loop would not end.
std::string hash_in_pieces(const std::string& bytes, size_t piece) {
  PackageHash hash;
  for (size_t at = 0; at < bytes.size(); at += piece) hash.update(std::string_view(bytes).substr(at, piece));
  return hash.finish();
}

// The keys, the folder and the package are made once for the suite and shared by its tests. Tests
// must therefore treat them as read-only: `Refusals` damages copies, and the signatures always
// cover the untouched `pkg.tar`.
class PackageSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir("tvx-pkg-sig");
    key = new test::MinisignKey();
    other = new test::MinisignKey();
    package = std::string(300000, 'p') + "end";
    test::write_file(*dir / "pkg.tar", package);
  }
  static void TearDownTestSuite() {
    delete other;
    delete key;
    delete dir;
  }
  static inline test::TempDir* dir;
  static inline test::MinisignKey* key;
  static inline test::MinisignKey* other;
  static inline std::string package;
};

TEST_F(PackageSignature, PrehashedSignatureVerifiesWhateverThePieceSize) {
  std::string sig = key->sign(*dir / "pkg.tar", false);
  // The package is 300003 bytes, so 4096 and 16384 both leave a short last piece, and 1000000
  // delivers everything in one update. `std::nullopt` means accepted; a refusal carries its
  // message.
  for (size_t piece : {1u, 4096u, 16384u, 1000000u})
    EXPECT_EQ(verify_package_hash(hash_in_pieces(package, piece), key->pubkey(), sig), std::nullopt)
        << piece;
}

TEST_F(PackageSignature, Refusals) {
  std::string sig = key->sign(*dir / "pkg.tar", false);
  std::string good = hash_in_pieces(package, 65536);
  std::string changed = package;
  // Flips one bit, turning a 'p' into 'q', so the length stays the same and only the hash can
  // reveal the change.
  changed[1234] ^= 1;
  std::string text = *games::decode_base64(sig);
  // The leading newline keeps the search from matching inside the "untrusted comment: " line. The
  // pattern is 18 characters long, so `at` lands on the first character of the comment text.
  auto at = text.find("\ntrusted comment: ") + 18;
  text[at] = text[at] == 'x' ? 'y' : 'x';
  const std::string mismatch = "signature verification failed: the package is damaged or not genuine";
  struct Case { const char* why; std::string hash, pubkey, signature, error; };
  for (const auto& c : std::vector<Case>{
           {"changed byte", hash_in_pieces(changed, 65536), key->pubkey(), sig, mismatch},
           {"another key", good, key->pubkey(), other->sign(*dir / "pkg.tar", false),
            "signature verification failed: the package is signed by another key"},
           {"trusted comment edited", good, key->pubkey(), test::base64(text), mismatch},
           {"legacy form", good, key->pubkey(), key->sign(*dir / "pkg.tar", true),
            "the package signature must use the prehashed form (minisign -S)"},
           {"garbage signature", good, key->pubkey(), "bm9wZQ==", "the package signature is invalid"},
           {"garbage key", good, "bm9wZQ==", sig, "the update public key is invalid"},
           {"empty key", good, "", sig, "the update public key is invalid"},
       })
    EXPECT_EQ(verify_package_hash(c.hash, c.pubkey, c.signature), c.error) << c.why;
}

}  // namespace
}  // namespace tvx::update
